// Data of the accounting area, kept as tables so that each row can be compared with the
// suite's data model line by line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "module/areas/area_frame.h"
#include "host/dbu_error.h"

namespace xemy::rewe {

// Columns added by the column tasks, in the order they are passed to gAddColumns.
struct ColumnRow {
  // Name of the column task that owns this row; RunColumnTaskNamed gathers a task's rows by this
  // key.
  std::string_view task;
  // The table the column is added to; all rows of one task name the same table.
  std::string_view table;
  std::string_view sName;
  std::int32_t lAttributes;
  std::int32_t lType;
  // lSize is set only for the memo columns, for example 512 for dcImportInfo and 64 for the two
  // Beleg columns; every account, date, flag and amount column gives 0.
  std::int32_t lSize;
  // The default is given as text, for example "0" for the two tax account columns; several rows
  // leave it empty.
  std::string_view sDefault;
  std::string_view sDescription;
};

// Rows of one task stand together, and a task may own several rows:
// mCHANGETABLE_Steuersatz_V1901_B01 adds two account columns, and
// mCHANGETABLE_tKontoauszugRegelBU_V1902_B01 adds dcBeleg1 and dcBeleg2.
inline constexpr ColumnRow kColumns[] = {
    {"mCHANGETABLE_STM_BKtoZusatz_V1901_B01", "STM_BKtoZusatz", "dcImportInfo", kAttrNotNull, kTypeMemo, 512,
     "||||||||||", "Zusatzinformationen für Import aus dem Bankauszug"},
    {"mCHANGETABLE_Steuersatz_V1901_B01", "Steuersatz", "dlKtoVStFolgepabz", kAttrOptional, kTypeAccount, 0, "0",
     "Konto für Vorsteuer in Folgeperiode abziehbar"},
    {"mCHANGETABLE_Steuersatz_V1901_B01", "Steuersatz", "dlKtoUStFolgepfaellig", kAttrOptional, kTypeAccount, 0, "0",
     "Konto für Umsatzsteuer in Folgeperiode fällig 13b(2) USt"},
    {"mCHANGETABLE_Buchungssatz_V1901_B01", "Buchungssatz", "ddtLDatum", kAttrOptional, kTypeDateTime, 0, "",
     "Leistungsdatum"},
    {"mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01", "Person_Wirtschaftsjahr", "dbFibuLeistungsmonat", kAttrNotNull,
     kTypeFlag, 0, "0", "'Fibu Erfassung mit Leistungsmonat'"},
    {"mCHANGETABLE_tKontoauszugRegelBU_V1902_B01", "tKontoauszugRegelBU", "dcBeleg1", kAttrOptional, kTypeMemo, 64, "",
     "Beleg 1 (Beleg-Nummer)"},
    {"mCHANGETABLE_tKontoauszugRegelBU_V1902_B01", "tKontoauszugRegelBU", "dcBeleg2", kAttrOptional, kTypeMemo, 64, "",
     "Beleg 2 (OP-Nummer)"},
    {"mCHANGETABLE_STM_BKtoZusatz_V1902_Build3", "STM_BKtoZusatz", "dcKundenNrbeiBank", kAttrNone, kTypeMemo, 20, "",
     "Kundennummer bei der Bank"},
    {"mALTER_TABLE_SZ_FIELDS", "tSZFibuSteuern", "dcEinlVJ", kAttrNone, kTypeAmount, 0, "", "Einlagen Vorjahre"},
    {"mALTER_TABLE_SZ_FIELDS", "tSZFibuSteuern", "dcEntnVJ", kAttrNone, kTypeAmount, 0, "", "Entnahmen Vorjahre"},
    {"mCHANGETABLE_Buchungssatz_V1902_Build21", "Buchungssatz", "ZbrKontrolle", kAttrOptional, kTypeFlag, 0, "",
     "ZBR Buchung mit schwachem Rating muss kontrolliert werden."},
};

// How each column task checks and which server numbers it lets pass.
struct ColumnTaskRow {
  // Key that joins this row to the kColumns rows of the same task; each of the eight task names in
  // kColumns occurs once here.
  std::string_view task;
  std::vector<std::string_view> checkColumns;  // every one is asked; all must exist to skip
  // Server error numbers let pass while the task runs.
  // mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01 lets only kErrObjectMissingInDb pass; five tasks
  // use the four kSchemaNumbers.
  std::vector<std::int32_t> tolerated;
  bool tolerateEverything;  // after the status text, every failure is ignored
  // Whether the status text comes before or after the existence check; only the build 21
  // Buchungssatz task checks first.
  ColumnTask::Order order;
};

// The numbers for an existing column, an existing object, an existing table and a missing object
// to drop, shared by five tasks.
inline const std::vector<std::int32_t> kSchemaNumbers = {kErrColumnExists, kErrCreateExists, kErrTableExists,
                                                         kErrDropMissing};

// A check list can be shorter than the task's columns: tKontoauszugRegelBU is judged by dcBeleg1
// alone, so a table that already holds dcBeleg1 counts as done. mALTER_TABLE_SZ_FIELDS lists no
// numbers but sets tolerateEverything.
inline const ColumnTaskRow kColumnTasks[] = {
    {"mCHANGETABLE_STM_BKtoZusatz_V1901_B01", {"dcImportInfo"}, kSchemaNumbers, false,
     ColumnTask::Order::kReportThenCheck},
    {"mCHANGETABLE_Steuersatz_V1901_B01", {"dlKtoVStFolgepabz", "dlKtoUStFolgepfaellig"}, kSchemaNumbers, false,
     ColumnTask::Order::kReportThenCheck},
    {"mCHANGETABLE_Buchungssatz_V1901_B01", {"ddtLDatum"}, kSchemaNumbers, false,
     ColumnTask::Order::kReportThenCheck},
    {"mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01", {"dbFibuLeistungsmonat"}, {kErrObjectMissingInDb}, false,
     ColumnTask::Order::kReportThenCheck},
    {"mCHANGETABLE_tKontoauszugRegelBU_V1902_B01", {"dcBeleg1"}, kSchemaNumbers, false,
     ColumnTask::Order::kReportThenCheck},
    {"mCHANGETABLE_STM_BKtoZusatz_V1902_Build3", {"dcKundenNrbeiBank"}, kSchemaNumbers, false,
     ColumnTask::Order::kReportThenCheck},
    {"mALTER_TABLE_SZ_FIELDS", {"dcEinlVJ"}, {}, true, ColumnTask::Order::kReportThenCheck},
    {"mCHANGETABLE_Buchungssatz_V1902_Build21", {"ZbrKontrolle"}, {kErrObjectMissingInDb, kErrTableExists}, false,
     ColumnTask::Order::kCheckThenReport},
};

// Fixed identifiers of the cost centre structure catalogue entries.
inline constexpr std::int32_t kAppKostAufbau = 4109;
// The template and application rows repeat these values as text: Reg_Id "4100", App_Id "4109" and
// DokV_Key "1". A change here must be made there too.
inline constexpr std::int32_t kRegKostAufbau = 4100;
inline constexpr std::int32_t kDokVKey = 1;
// No row in this header uses this value.
inline constexpr std::int32_t kAktentypKostAufbau = 4;

// Applikationen row of application 4109: column and SQL literal.
inline const std::vector<ColumnValue> kApplicationRow = {
    {"App_Id", "4109"},
    {"App_SingleInst", "0"},
    {"App_Name", "'Stammdaten Kostenstellenaufbauten'"},
    {"App_Class", "'Corvo.UIInterfaceProxy.Adapter.Accounting.KostAufbau'"},
    {"App_Server", "'Tiv.Rewe.Kost.Aufbau.dll'"},
    {"App_WIClass", "'AufbauWorkItem'"},
    {"App_ModuleName", "'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyCorvo'"},
    {"App_Type", "2"},
};

// Properties of the template: name, type code, third value, value.
inline const PropRows kTemplateProperties = {
    {"sOutSecName", 8, "", "Kostenstellenaufbau"},
    {"lOutSecAttr", 8, "", "0"},
    {"lOutSecType", 8, "", "0"},
    {"sOutSecFileFilter", 8, "",
     "Druckvorlagen Kostenstellenaufbau (Kostenstellenaufbau*.rpx)+Kostenstellenaufbau*.rpx+Active Reports "
     "Druckvorlagen (*.rpx)+*.rpx+Alle Druckvorlagen (*.*)+*.*"},
    {"sOutSecFileName", 8, "", "Kostenstellenaufbau_Liste.rpx"},
    {"sOutSecFilePath", 8, "", ""},
};

// Dokumentvorlagen row of the template of application 4109.
inline const std::vector<TemplateColumn> kTemplateRow = {
    {"DokV_Id", "", TemplateValue::kNewId},
    {"Reg_Id", "4100"},
    {"App_Id", "4109"},
    {"DokV_Original", "-1"},
    {"DokV_Titel", "'Kostenstellenaufbauten'"},
    {"DokV_Key", "1"},
    {"DokV_ResID", "107"},
    {"DokV_Einmalig", "0"},
    {"DokV_InArbeit", "0"},
    {"DokV_Aktenbereich", "1"},
    {"DokV_Druckbar", "-1"},
    {"DokV_PropShowOnStart", "0"},
    {"DokV_DocProperties", "0"},
    {"DokV_DocPropTabCaptions", "''"},
    {"DokV_DocPrntOpt", "0"},
    {"DokV_DocPrntOptTabCs", "''"},
    {"DokV_Properties", "0"},
    {"DokV_PropTabCaptions", "''"},
    {"DokV_PropString", "", TemplateValue::kPropString},
    {"DokV_PrntOpt", "0"},
    {"DokV_PrntOptTabCs", "''"},
    {"DokV_PrntOptText", "''"},
    {"DokV_PrntOptGenText", "''"},
    {"DokV_Bilanzbericht", "0"},
    {"DokV_PrntCaps", "NULL"},
    {"DokV_PrntDlgInfo", "''"},
    {"dlDvAktenversion", "4"},
    {"diAEDokumentstufe", "0"},
    {"dlDvAuslagern", "0"},
    {"diCreateNodeOnImport", "0"},
    {"dlDokVListeFunctions", "0"},
    {"diInheritPropsJahresakte", "2"},
    {"dbNoCboZustKanzlei", "0"},
    {"flParentRegDauerakte", "", TemplateValue::kPermanentRegister},
    {"flParentRegJahresakte", "", TemplateValue::kYearlyRegister},
    {"dlNotifyOnAction", "NULL"},
    {"dbDeleted", "0"},
    {"diDokTyp", "0"},
    {"dbPosteingang", "0"},
    {"dbPostausgang", "0"},
    {"dcMatchcode", "NULL"},
    {"dbIntern", "0"},
    {"dlFeatures", "40"},
    {"dlAPIContainer", "0"},
    {"dcDvDatenserver", "''"},
    {"dbDefault", "0"},
    {"dcGUID", "NULL"},
    {"ResxKeyTitle", "'dokument_Kostenstellenaufbauten'"},
    {"ResxNameTitle", "'Tiv.Rewe.Client.Modules.Startup.NavigationResources'"},
    {"ResxKeyImage", "'DokumentVerwendet_Icon'"},
    {"ResxNameImage", "'Tiv.Rewe.Client.Modules.Startup.ReweResources'"},
};

}  // namespace xemy::rewe
