// Data of the accounting area, kept as tables so that each row can be compared with the
// suite's data model line by line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "areas/area_frame.h"
#include "errors/dbu_error.h"

namespace xemy::rewe {

// Columns added by the column tasks, in the order they are passed to gAddColumns.
struct ColumnRow {
  // Every task named in this table also has its row in kColumnTasks.
  std::string_view task;
  std::string_view table;
  std::string_view sName;
  std::int32_t lAttributes;
  std::int32_t lType;
  std::int32_t lSize;
  std::string_view sDefault;
  // Kept as written: the Person_Wirtschaftsjahr row carries single quotes inside its own text.
  std::string_view sDescription;
};

// Eleven rows over eight tasks; Steuersatz V1901, tKontoauszugRegelBU and mALTER_TABLE_SZ_FIELDS
// each add two columns.
inline constexpr ColumnRow kColumns[] = {
    {"mCHANGETABLE_STM_BKtoZusatz_V1901_B01", "STM_BKtoZusatz", "dcImportInfo", 2, 14, 512, "||||||||||",
     "Zusatzinformationen für Import aus dem Bankauszug"},
    {"mCHANGETABLE_Steuersatz_V1901_B01", "Steuersatz", "dlKtoVStFolgepabz", 1, 7, 0, "0",
     "Konto für Vorsteuer in Folgeperiode abziehbar"},
    {"mCHANGETABLE_Steuersatz_V1901_B01", "Steuersatz", "dlKtoUStFolgepfaellig", 1, 7, 0, "0",
     "Konto für Umsatzsteuer in Folgeperiode fällig 13b(2) USt"},
    {"mCHANGETABLE_Buchungssatz_V1901_B01", "Buchungssatz", "ddtLDatum", 1, 8, 0, "", "Leistungsdatum"},
    {"mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01", "Person_Wirtschaftsjahr", "dbFibuLeistungsmonat", 2, 2, 0, "0",
     "'Fibu Erfassung mit Leistungsmonat'"},
    {"mCHANGETABLE_tKontoauszugRegelBU_V1902_B01", "tKontoauszugRegelBU", "dcBeleg1", 1, 14, 64, "",
     "Beleg 1 (Beleg-Nummer)"},
    {"mCHANGETABLE_tKontoauszugRegelBU_V1902_B01", "tKontoauszugRegelBU", "dcBeleg2", 1, 14, 64, "",
     "Beleg 2 (OP-Nummer)"},
    {"mCHANGETABLE_STM_BKtoZusatz_V1902_Build3", "STM_BKtoZusatz", "dcKundenNrbeiBank", 0, 14, 20, "",
     "Kundennummer bei der Bank"},
    {"mALTER_TABLE_SZ_FIELDS", "tSZFibuSteuern", "dcEinlVJ", 0, 5, 0, "", "Einlagen Vorjahre"},
    {"mALTER_TABLE_SZ_FIELDS", "tSZFibuSteuern", "dcEntnVJ", 0, 5, 0, "", "Entnahmen Vorjahre"},
    {"mCHANGETABLE_Buchungssatz_V1902_Build21", "Buchungssatz", "ZbrKontrolle", 1, 2, 0, "",
     "ZBR Buchung mit schwachem Rating muss kontrolliert werden."},
};

// How each column task checks and which server numbers it lets pass.
struct ColumnTaskRow {
  std::string_view task;
  // A task may ask for fewer columns than it adds: tKontoauszugRegelBU adds dcBeleg1 and dcBeleg2
  // but asks only for dcBeleg1, so a database holding dcBeleg1 alone skips the whole task.
  std::vector<std::string_view> checkColumns;  // every one is asked; all must exist to skip
  // Server numbers that Tolerating lets pass around both the check and gAddColumns; a tolerated
  // failure of the check ends the task without adding.
  std::vector<std::int32_t> tolerated;
  // When true, tolerated is not consulted: a failed check counts as absent and the add is tried,
  // and any failure of the add is swallowed.
  bool tolerateEverything;  // after the status text, every failure is ignored
  // kReportThenCheck reports the table before asking, so the status shows even when the columns
  // exist; kCheckThenReport reports only when an add follows.
  ColumnTask::Order order;
};

// Shared by the five tasks that tolerate the usual schema numbers.
inline const std::vector<std::int32_t> kSchemaNumbers = {kErrColumnExists, kErrCreateExists, kErrTableExists,
                                                         kErrDropMissing};

// The exceptions to the common shape: Person_Wirtschaftsjahr tolerates only kErrObjectMissingInDb,
// mALTER_TABLE_SZ_FIELDS tolerates everything, and Buchungssatz Build21 alone checks before it
// reports.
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
// The rows below spell these identifiers as literals: Reg_Id 4100, App_Id 4109 in both record
// tables and key 1 in DokV_Key and dlDokVKey, so changing a constant here means changing them
// there too.
inline constexpr std::int32_t kRegKostAufbau = 4100;
inline constexpr std::int32_t kDokVKey = 1;
inline constexpr std::int32_t kAktentypKostAufbau = 4;

// Applikationen row of application 4109: column and SQL literal.
struct Pair {
  // column is the table's column name; value is its SQL literal, strings with their quotes,
  // numbers bare.
  std::string_view column;
  std::string_view value;
};

// App_Id repeats kAppKostAufbau as a literal.
inline constexpr Pair kApplicationRow[] = {
    {"App_Id", "4109"},
    {"App_SingleInst", "0"},
    {"App_Name", "'Stammdaten Kostenstellenaufbauten'"},
    {"App_Class", "'Corvo.UIInterfaceProxy.Adapter.Accounting.KostAufbau'"},
    {"App_Server", "'Tiv.Rewe.Kost.Aufbau.dll'"},
    {"App_WIClass", "'AufbauWorkItem'"},
    {"App_ModuleName", "'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyCorvo'"},
    {"App_Type", "2"},
};

// Template properties (type code 8, empty third value).
struct Property {
  // Plain text, not SQL literals: unlike Pair, the values carry no quotes.
  std::string_view name;
  std::string_view value;
};

inline constexpr Property kTemplateProperties[] = {
    {"sOutSecName", "Kostenstellenaufbau"},
    {"lOutSecAttr", "0"},
    {"lOutSecType", "0"},
    {"sOutSecFileFilter",
     "Druckvorlagen Kostenstellenaufbau (Kostenstellenaufbau*.rpx)+Kostenstellenaufbau*.rpx+Active Reports "
     "Druckvorlagen (*.rpx)+*.rpx+Alle Druckvorlagen (*.*)+*.*"},
    {"sOutSecFileName", "Kostenstellenaufbau_Liste.rpx"},
    {"sOutSecFilePath", ""},
};

// Values of a record that are known only while the task runs.
enum class Slot { kFixed, kNewId, kPropString, kParentDauerakte, kParentJahresakte };

// slot tells where the value comes from; only kFixed rows take value as their SQL literal, the
// others are filled while the task runs. The two parent slots appear in both record tables,
// kPropString only in kTemplateRow.
struct SlotPair {
  std::string_view column;
  Slot slot;
  std::string_view value;  // for kFixed
};

// Dokumentvorlagen row of the template of application 4109.
inline constexpr SlotPair kTemplateRow[] = {
    {"DokV_Id", Slot::kNewId, ""},
    {"Reg_Id", Slot::kFixed, "4100"},
    {"App_Id", Slot::kFixed, "4109"},
    {"DokV_Original", Slot::kFixed, "-1"},
    {"DokV_Titel", Slot::kFixed, "'Kostenstellenaufbauten'"},
    {"DokV_Key", Slot::kFixed, "1"},
    {"DokV_ResID", Slot::kFixed, "107"},
    {"DokV_Einmalig", Slot::kFixed, "0"},
    {"DokV_InArbeit", Slot::kFixed, "0"},
    {"DokV_Aktenbereich", Slot::kFixed, "1"},
    {"DokV_Druckbar", Slot::kFixed, "-1"},
    {"DokV_PropShowOnStart", Slot::kFixed, "0"},
    {"DokV_DocProperties", Slot::kFixed, "0"},
    {"DokV_DocPropTabCaptions", Slot::kFixed, "''"},
    {"DokV_DocPrntOpt", Slot::kFixed, "0"},
    {"DokV_DocPrntOptTabCs", Slot::kFixed, "''"},
    {"DokV_Properties", Slot::kFixed, "0"},
    {"DokV_PropTabCaptions", Slot::kFixed, "''"},
    {"DokV_PropString", Slot::kPropString, ""},
    {"DokV_PrntOpt", Slot::kFixed, "0"},
    {"DokV_PrntOptTabCs", Slot::kFixed, "''"},
    {"DokV_PrntOptText", Slot::kFixed, "''"},
    {"DokV_PrntOptGenText", Slot::kFixed, "''"},
    {"DokV_Bilanzbericht", Slot::kFixed, "0"},
    {"DokV_PrntCaps", Slot::kFixed, "NULL"},
    {"DokV_PrntDlgInfo", Slot::kFixed, "''"},
    {"dlDvAktenversion", Slot::kFixed, "4"},
    {"diAEDokumentstufe", Slot::kFixed, "0"},
    {"dlDvAuslagern", Slot::kFixed, "0"},
    {"diCreateNodeOnImport", Slot::kFixed, "0"},
    {"dlDokVListeFunctions", Slot::kFixed, "0"},
    {"diInheritPropsJahresakte", Slot::kFixed, "2"},
    {"dbNoCboZustKanzlei", Slot::kFixed, "0"},
    {"flParentRegDauerakte", Slot::kParentDauerakte, ""},
    {"flParentRegJahresakte", Slot::kParentJahresakte, ""},
    {"dlNotifyOnAction", Slot::kFixed, "NULL"},
    {"dbDeleted", Slot::kFixed, "0"},
    {"diDokTyp", Slot::kFixed, "0"},
    {"dbPosteingang", Slot::kFixed, "0"},
    {"dbPostausgang", Slot::kFixed, "0"},
    {"dcMatchcode", Slot::kFixed, "NULL"},
    {"dbIntern", Slot::kFixed, "0"},
    {"dlFeatures", Slot::kFixed, "40"},
    {"dlAPIContainer", Slot::kFixed, "0"},
    {"dcDvDatenserver", Slot::kFixed, "''"},
    {"dbDefault", Slot::kFixed, "0"},
    {"dcGUID", Slot::kFixed, "NULL"},
    {"ResxKeyTitle", Slot::kFixed, "'dokument_Kostenstellenaufbauten'"},
    {"ResxNameTitle", Slot::kFixed, "'Tiv.Rewe.Client.Modules.Startup.NavigationResources'"},
    {"ResxKeyImage", Slot::kFixed, "'DokumentVerwendet_Icon'"},
    {"ResxNameImage", Slot::kFixed, "'Tiv.Rewe.Client.Modules.Startup.ReweResources'"},
};

// tDokVRegTreeDefault row of application 4109, key 1.
inline constexpr SlotPair kRegTreeDefaultRow[] = {
    {"idDokVRegTreeDefault", Slot::kNewId, ""},
    {"flIDApp", Slot::kFixed, "4109"},
    {"dlDokVKey", Slot::kFixed, "1"},
    {"flParentRegDauerakte", Slot::kParentDauerakte, ""},
    {"flParentRegJahresakte", Slot::kParentJahresakte, ""},
};

}  // namespace xemy::rewe
