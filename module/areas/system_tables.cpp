/*
 * Supplies the system area updater with its task data as function-local statics: tables to create,
 * columns to add, EMV table registrations, client field blocks, BRFunktion rows, and the
 * application and template inserts. Each accessor builds its object on the first call and returns
 * the same object after that; a few build theirs in a lambda that appends generated, numbered
 * columns. Helpers in the anonymous namespace generate the column lists, and BRFunktionInsert
 * expands a short entry into a full GuardedInsert. The task names inside the descriptions match
 * the CDBUpdate_System methods that use them.
 */
#include "module/areas/system_tables.h"

namespace xemy::system_tables {

namespace {

// Failures for a table or object that already exists. Three create tasks share this list;
// EmvReweBearbStsTable adds kErrDropMissing for its relation drop.
const std::vector<std::int32_t> kCreateTolerated = {kErrCreateExists, kErrTableExists};

}  // namespace

// ---------------------------------------------------------------- build 1, tables

const CreateTableTask& OnlineKontoTable() {
  // idOnlineKonto comes first because RunCreateTableTask checks presence by the first column. On
  // an existing table dcAccount is widened to 255, the size it also gets on creation. flAdresse,
  // flIdPs and flIdZeit get relations to their parent tables, and flIdPs and flIdZeit also get
  // plain indexes.
  static const CreateTableTask t{
      "mCreateTabletOnlineKontoB1",
      "tOnlineKonto",
      "19.02 Onlinekonten, z.B. PayPal (RQ)",
      "System",
      {
          Column("idOnlineKonto", kTypeLong, 0, kAttrKey, "", ""),
          Column("flIdZeit", kTypeLong, 0, kAttrNotNull, "", "Zt_Id aus Tabelle Zeitraum"),
          Column("flIdPs", kTypeLong, 0, kAttrNotNull, "", "Ps_Id aus Tabelle Person_v4"),
          Column("dlKontotyp", kTypeLong, 0, kAttrNotNull, "1", "Kontotyp (Paypal, Amazon, Stripe)"),
          Column("dcAccount", kTypeText, 255, kAttrNone, "", "z.B. die E-Mail Adresse zur Anmeldung im PayPal Account"),
          Column("ddBankkonto", kTypeAccount, 0, kAttrNone, "",
                 "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug"),
          Column("dcAbwInhaber", kTypeText, 50, kAttrNone, "", "abweichender Kontoinhaber"),
          Column("flAdresse", kTypeLong, 0, kAttrNone, "", "ID der Adresse des abweichenden Kontoinhabers"),
          Column("dcAnsprechp", kTypeText, 50, kAttrNone, "", "Ansprechpartner"),
          Column("dcTelefon", kTypeText, 20, kAttrNone, "", "Telefonnummer"),
      },
      {{"idOnlineKonto", kIndexPrimaryKey}, {"flIdZeit", kIndexPlain}, {"flIdPs", kIndexPlain}},
      {
          {"Adresse", "tOnlineKonto", "Adr_Id", "flAdresse", -1},
          {"Person_v4", "tOnlineKonto", "Ps_Id", "flIdPs", 4},
          {"Zeitraum", "tOnlineKonto", "Zt_Id", "flIdZeit", 4},
      },
      std::nullopt,
      ColumnSize{"dcAccount", 255},
      kCreateTolerated,
  };
  // The static is built on the first call, and every later call returns that same object.
  return t;
}

const CreateTableTask& EmvOnlKontenTable() {
  // Built once by a lambda: flPerson comes first, then six columns per account in account order,
  // OKto_Typ_1 to OKto_Tel_1, then OKto_Typ_2 and so on.
  static const CreateTableTask t = [] {
    // Six columns per online account, the account number n = 1..3 at the end of the name.
    struct PerAccount {
      const char* prefix;
      std::int32_t type, size, attributes;
      const char* description;
    };
    // Each entry yields three columns, one per account, named by its prefix joined with the
    // account number.
    static const PerAccount kPerAccount[] = {
        {"OKto_Typ_", 10, 10, 0, "Kontotyp (PayPal, Amazon, Stripe)"},
        {"OKto_Account_", 10, 50, 0, "z.B. die E-Mail Adresse zur Anmeldung im PayPal Account"},
        {"OKto_Bankkto_", 7, 0, 0, "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug"},
        {"OKto_AbwInh_", 10, 50, 0, "abweichender Kontoinhaber"},
        {"OKto_Asp_", 10, 50, 0, "Ansprechpartner"},
        {"OKto_Tel_", 10, 20, 0, "Telefonnummer"},
    };
    // The column list starts with flPerson alone, which serves as both the presence check column
    // and the primary key. The relation makes tEMVMain.idPerson the parent.
    CreateTableTask task{
        "mCreateTabletEMVOnlKontoB1",
        "tEMVOnlKonten",
        "19.02 Temp-Tabelle für das erweiterte Mandatsverzeichnis (RQ)",
        "System",
        {Column("flPerson", kTypeLong, 0, kAttrNotNull, "", "")},
        {{"flPerson", kIndexPrimaryKey}},
        {{"tEMVMain", "tEMVOnlKonten", "idPerson", "flPerson", 4}},
        std::nullopt,
        std::nullopt,
        kCreateTolerated,
    };
    // 3 accounts × 6 entries = 18 columns appended after flPerson, 19 in all.
    for (int n = 1; n <= 3; ++n)
      for (const auto& c : kPerAccount)
        task.columns.push_back(Column(c.prefix + std::to_string(n), c.type, c.size, c.attributes, "", c.description));
    return task;
  }();
  return t;
}

const CreateTableTask& BearbStatusTable() {
  static const CreateTableTask t{
      "mCreateTableBearbeitungsstatusB1",
      "tBearbStatus",
      "19.02 Bearbeitungsstatus Rewe (RQ)",
      "Rechnungswesen",
      {
          Column("idBearbStatus", kTypeLong, 0, kAttrKey, "", ""),
          Column("flIdMitarb", kTypeLong, 0, kAttrNotNull, "", "Mitarbeiter-Id (Person_v4)"),
          Column("flIdWj", kTypeLong, 0, kAttrNotNull, "", "Id des Wirtschaftsjahres (Person_Wirtschaftsjahr)"),
          Column("dlMonat", kTypeLong, 0, kAttrNotNull, "", "Monat"),
          Column("dlStatus", kTypeLong, 0, kAttrNotNull, "0",
                 "Bearbeitungsstatus (1-In Bearbeitung, 2-Wiedervorlage usw. siehe XemConst.REWEBearbeitungsstatus)"),
          Column("dlAktion", kTypeLong, 0, kAttrNotNull, "0",
                 "Aktion, die zur Änderung des Bearbeitungsstatus geführt hat (XemConst.REWEBearbeitungsstatusAktion)"),
          Column("ddtDatum", kTypeDateTime, 0, kAttrNotNull, "", "Datum der Änderung"),
      },
      {{"idBearbStatus", kIndexPrimaryKey}, {"flIdWj", kIndexPlain}},
      {
          {"Person_Wirtschaftsjahr", "tBearbStatus", "WJ_Id", "flIdWj", 4},
          {"Person_v4", "tBearbStatus", "Ps_Id", "flIdMitarb", 4},
      },
      std::nullopt,
      std::nullopt,
      kCreateTolerated,
  };
  return t;
}

const CreateTableTask& EmvReweBearbStsTable() {
  static const CreateTableTask t = [] {
    // Twenty text columns of size 20, appended in this order: twelve Fib columns, four JA columns
    // and four FibLast columns.
    static const std::pair<const char*, const char*> kStatusColumns[] = {
        {"ReweBSts_Fib1", "Status Fibu Januar"},
        {"ReweBSts_Fib2", "Status Fibu Februar"},
        {"ReweBSts_Fib3", "Status Fibu März"},
        {"ReweBSts_Fib4", "Status Fibu April"},
        {"ReweBSts_Fib5", "Status Fibu Mai"},
        {"ReweBSts_Fib6", "Status Fibu Juni"},
        {"ReweBSts_Fib7", "Status Fibu Juli"},
        {"ReweBSts_Fib8", "Status Fibu August"},
        {"ReweBSts_Fib9", "Status Fibu September"},
        {"ReweBSts_Fib10", "Status Fibu Oktober"},
        {"ReweBSts_Fib11", "Status Fibu November"},
        {"ReweBSts_Fib12", "Status Fibu Dezember"},
        {"ReweBSts_JA_1", "Status Jahresabschluss WJ 1"},
        {"ReweBSts_JA_2", "Status Jahresabschluss WJ 2"},
        {"ReweBSts_JA_3", "Status Jahresabschluss WJ 3"},
        {"ReweBSts_JA_4", "Status Jahresabschluss WJ 4"},
        {"ReweBSts_FibLast1", "letzter Monat Fibu in Bearbeitung"},
        {"ReweBSts_FibLast2", "letzter Monat Fibu Wiedervorlage"},
        {"ReweBSts_FibLast3", "letzter Monat Fibu fertiggestellt"},
        {"ReweBSts_FibLast4", "letzter Monat Fibu geprüft"},
    };
    // relations stays empty while dropRelationFirst names the tEMVMain link, so this task removes
    // that foreign key and creates none. kErrDropMissing covers the drop when no such key exists.
    CreateTableTask task{
        "mCreateTabletEMVReweBearbStsB1",
        "tEMVReweBearbSts",
        "19.03 Temp-Tabelle für das erweiterte Mandatsverzeichnis (RQ)",
        "System",
        {Column("flPerson", kTypeLong, 0, kAttrNotNull, "", "")},
        {{"flPerson", kIndexPrimaryKey}},
        {},
        RelationDef{"tEMVMain", "tEMVReweBearbSts", "idPerson", "flPerson", 0},
        std::nullopt,
        {kErrCreateExists, kErrTableExists, kErrDropMissing},
    };
    for (const auto& [name, description] : kStatusColumns)
      task.columns.push_back(Column(name, kTypeText, 20, kAttrNone, "", description));
    return task;
  }();
  return t;
}

namespace {

// For each fiscal year i = 1..4: <prefix>nKass_i, <prefix>nBank_i, then for each account
// j = 1..3 <prefix>nrKass<j>_i and <prefix>nrBank<j>_i; all integers, optional.
std::vector<DBUField> PerFiscalYearColumns(const std::string& prefix, const char* nKass, const char* nBank,
                                           const char* nrKass, const char* nrBank) {
  // Each fiscal year gives 2 + 3 × 2 = 8 columns, 32 for four years. With prefix ReweKt_, year 1
  // gives ReweKt_nKass_1, ReweKt_nBank_1, ReweKt_nrKass1_1, ReweKt_nrBank1_1 and so on up to
  // ReweKt_nrBank3_1, then year 2 follows.
  std::vector<DBUField> out;
  for (int i = 1; i <= 4; ++i) {
    const std::string wj = "_" + std::to_string(i);
    out.push_back(Column(prefix + "nKass" + wj, kTypeLong, 0, kAttrOptional, "", nKass));
    out.push_back(Column(prefix + "nBank" + wj, kTypeLong, 0, kAttrOptional, "", nBank));
    for (int j = 1; j <= 3; ++j) {
      out.push_back(Column(prefix + "nrKass" + std::to_string(j) + wj, kTypeLong, 0, kAttrOptional, "", nrKass));
      out.push_back(Column(prefix + "nrBank" + std::to_string(j) + wj, kTypeLong, 0, kAttrOptional, "", nrBank));
    }
  }
  return out;
}

// Gives the task exactly one check column; the fields not set here keep the ColumnTask defaults.
ColumnTask AddColumns(std::string name, std::string table, std::string check, std::vector<DBUField> columns) {
  ColumnTask t;
  t.name = std::move(name);
  t.table = std::move(table);
  t.checkColumns = {std::move(check)};
  t.columns = std::move(columns);
  return t;
}

// Numbered columns <prefix>1 .. <prefix>count with one definition.
std::vector<DBUField> Numbered(const std::string& prefix, int count, std::int32_t type, std::int32_t size,
                               std::int32_t attributes, const std::string& description) {
  // Numbers run from 1 to count: Numbered("Bk_KdNr_", 5, ...) yields Bk_KdNr_1 to Bk_KdNr_5.
  std::vector<DBUField> out;
  for (int n = 1; n <= count; ++n)
    out.push_back(Column(prefix + std::to_string(n), type, size, attributes, "", description));
  return out;
}

// One shared definition, copied into both the tEMVReWeWJ and the tEMVReWePJ column lists, so both
// tables get the same column, which is also their check column.
const DBUField& FibuLeistMon() {
  static const DBUField f = Column("WJ_FibuLeistMon", kTypeFlagDefault, 0, kAttrNotNull, "0",
                                   "Erfassung mit Leistungsdatum in der Buchungsmaschine");
  return f;
}

}  // namespace

const ColumnTask& EmvReweKontenColumns() {
  // The check column ReweKt_nKass_1 is the first column that PerFiscalYearColumns makes.
  static const ColumnTask t =
      AddColumns("mChangeTabletEMVReweKontenB1", "tEMVReweKonten", "ReweKt_nKass_1",
                 PerFiscalYearColumns("ReweKt_", "Anzahl Kassenkonten im WJ", "Anzahl Bankkonten im WJ",
                                      "Kontonummer Kasse", "Kontonummer Bank"));
  return t;
}

const ColumnTask& EmvReweBuchungenColumns() {
  // The same 32-column pattern with prefix ReweBu_, checked by ReweBu_nKass_1.
  static const ColumnTask t = AddColumns(
      "mChangeTabletEMVReweBuchungenB1", "tEMVReweBuchungen", "ReweBu_nKass_1",
      PerFiscalYearColumns("ReweBu_", "Anzahl Buchungssätze Kasse im WJ", "Anzahl Buchungssätze Bank im WJ",
                           "Anzahl Buchungssätze Kassenkonto n", "Anzahl Buchungssätze Bankkonto n"));
  return t;
}

const ColumnTask& EmvReWeWJColumns() {
  static const ColumnTask t = AddColumns("mChangeTabletEMVReWeWJ", "tEMVReWeWJ", "WJ_FibuLeistMon", {FibuLeistMon()});
  return t;
}

const ColumnTask& EmvReWePJColumns() {
  static const ColumnTask t = AddColumns("mChangeTabletEMVReWePJ", "tEMVReWePJ", "WJ_FibuLeistMon", {FibuLeistMon()});
  return t;
}

// ---------------------------------------------------------------- build 1, data

const EmvTableRow& EmvTableOnlKonten() {
  // Id 42 refers to tEMVOnlKonten, made by EmvOnlKontenTable. The count query keeps a rerun from
  // inserting the row twice.
  static const EmvTableRow r{"mChangeDataEMVTablesB1", "SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 42",
                             "INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (42, 'tEMVOnlKonten')"};
  return r;
}

const EmvTableRow& EmvTableReweBearbSts() {
  // Id 43 refers to tEMVReweBearbSts, the temp table id that ClientFieldsBearbStsB1 fills.
  static const EmvTableRow r{"mChangeDataEMVTablesBearbStatusB1",
                             "SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 43",
                             "INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (43, 'tEMVReweBearbSts')"};
  return r;
}

const std::vector<OnlineKontoField>& OnlineKontoHeading() {
  // A single heading row; mInsertRecordEmvOnlineKontoB1 stores it as mandatory and hidden from the
  // directory.
  static const std::vector<OnlineKontoField> rows = {{"Online Konto", "Online Konto", "X_OnlineKonto"}};
  return rows;
}

const std::vector<OnlineKontoField>& OnlineKontoFields() {
  // Six rows, one for each per-account column prefix of tEMVOnlKonten. Each column name ends in
  // #typ#, where the table's columns end in 1 to 3.
  static const std::vector<OnlineKontoField> rows = {
      {"Online Konto Kontotyp", "Kontotyp", "OKto_Typ_#typ#"},
      {"Online Konto Account", "Account", "OKto_Account_#typ#"},
      {"Online Konto Bankkonto", "Bankkonto", "OKto_Bankkto_#typ#"},
      {"Online Konto abw. Inhaber", "abw. Inhaber", "OKto_AbwInh_#typ#"},
      {"Online Konto Ansprechpartner", "Ansprechp.", "OKto_Asp_#typ#"},
      {"Online Konto Telefon", "Telefon", "OKto_Tel_#typ#"},
  };
  return rows;
}

const std::vector<BRFunktionEntry>& BRFunktionB1() {
  // The entry fields follow BRFunktionInsert's use: task name, function id, title, change flag. Id
  // 84 goes unquoted into both the check and the insert.
  static const std::vector<BRFunktionEntry> e = {
      {"mChangeDataBRFunktionB1", "84", "Bearbeitungsstatus Rechnungswesen", "-1"}};
  return e;
}

const ClientFieldTask& ClientFieldsBearbStsB1() {
  // One block for temp table 43, checked by ReweBSts_Fib1. Every row sets listtype explicitly: the
  // Jahresabschluss row sets 212 and all others set 0. This matters because RunClientFieldTask
  // keeps a row's listtype for the rows after it.
  static const ClientFieldTask t{
      .name = "mChangeDataEMVClientFieldsBearbStsB1",
      .manType = 6,
      .filter = 0,
      .blocks = {{.idTempTable = 43,
                  .checkTemplate = "ReweBSts_Fib1",
                  .page = 555,
                  .listtype = 0,
                  .sortNr = 20,
                  .rows =
                      {
                          {"Status Fibu Januar", "ReweBSts_Fib1", "Fibu Jan.", 0},
                          {"Status Fibu Februar", "ReweBSts_Fib2", "Fibu Feb.", 0},
                          {"Status Fibu März", "ReweBSts_Fib3", "Fibu März", 0},
                          {"Status Fibu April", "ReweBSts_Fib4", "Fibu April", 0},
                          {"Status Fibu Mai", "ReweBSts_Fib5", "Fibu Mai", 0},
                          {"Status Fibu Juni", "ReweBSts_Fib6", "Fibu Juni", 0},
                          {"Status Fibu Juli", "ReweBSts_Fib7", "Fibu Juli", 0},
                          {"Status Fibu August", "ReweBSts_Fib8", "Fibu Aug.", 0},
                          {"Status Fibu September", "ReweBSts_Fib9", "Fibu Sep.", 0},
                          {"Status Fibu Oktober", "ReweBSts_Fib10", "Fibu Okt.", 0},
                          {"Status Fibu November", "ReweBSts_Fib11", "Fibu Nov.", 0},
                          {"Status Fibu Dezember", "ReweBSts_Fib12", "Fibu Dez.", 0},
                          {"Status Jahresabschluss", "ReweBSts_JA#counter#", "JA#WJ#", 212},
                          {"letzter Monat Fibu in Bearbeitung", "ReweBSts_FibLast1", "letzter Mon. in Bearb.", 0},
                          {"letzter Monat Fibu Wiedervorlage", "ReweBSts_FibLast2", "letzter Mon. Wiederv.", 0},
                          {"letzter Monat Fibu fertiggestellt", "ReweBSts_FibLast3", "letzter Mon. fertig", 0},
                          {"letzter Monat Fibu geprüft", "ReweBSts_FibLast4", "letzter Mon. geprüft", 0},
                      }}},
  };
  return t;
}

const ClientFieldTask& ClientFieldsWjB1() {
  // Its single row gives no listtype, so it keeps the block's 10. Among the client field tasks,
  // only this one uses filter 8 and temp table 8.
  static const ClientFieldTask t{
      .name = "mChangeDataEMVClientFieldsWjB1",
      .manType = 6,
      .filter = 8,
      .blocks = {{.idTempTable = 8,
                  .checkTemplate = "WJ_FibuLeistMon_#typ##counter#",
                  .page = 6,
                  .listtype = 10,
                  .sortNr = 3770,
                  .rows = {{"Erfassung mit Leistungsdatum", "WJ_FibuLeistMon_#typ##counter#", "Leistungsdatum",
                            std::nullopt}}}},
  };
  return t;
}

const GuardedInsert& ApplikationENachrichten() {
  // Application 1000033 is inserted only when the check finds no row. The values are SQL literals:
  // quoted texts, bare numbers and NULL. Unlike the BRFunktion inserts, a failed insert does not
  // carry the check statement.
  static const GuardedInsert g{
      .name = "mINSERTApplikation_eNachrichten",
      .statusObject = "Applikationen",
      .checkSql = "SELECT App_Id FROM Applikationen WHERE App_Id = 1000033",
      .table = "Applikationen",
      .record = RecordOf({
          {"App_Id", "1000033"},
          {"App_Name", "'eNachrichten'"},
          {"App_Class", "'Xem.Applications.KOrg.eNachricht.eNachrichtProxy'"},
          {"App_SingleInst", "0"},
          {"App_Server", "'Xem.Applications.KOrg.eNachricht.eNachrichtBL.dll'"},
          {"App_WIClass", "NULL"},
          {"App_ModuleName", "'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyVB'"},
          {"App_Type", "3"},
      }),
      .insertFailureCarriesCheck = false,
  };
  return g;
}

namespace {
// Short names for the markers and options used by the two template descriptions below.
constexpr TemplateValue kNewId = TemplateValue::kNewId;
constexpr TemplateValue kProps = TemplateValue::kPropString;
constexpr TemplateValue kPermanent = TemplateValue::kPermanentRegister;
constexpr TemplateValue kYearly = TemplateValue::kYearlyRegister;
constexpr TemplateInsert::Register kNoRegister = TemplateInsert::Register::kNull;
constexpr TemplateInsert::Register kFromTree = TemplateInsert::Register::kFromTree;
constexpr TemplateInsert::NewId kNewIdLast = TemplateInsert::NewId::kAfterPropString;
}  // namespace

const TemplateInsert& DokumentvorlageENachrichten() {
  // Template key 1 of application 1000033 under register 100. appId, dokvKey and registerId repeat
  // values found in checkSql, registerTreeCheckSql and the row, so they must change together. Both
  // parent registers come from the register tree. Rows marked kNewId, kProps, kPermanent or
  // kYearly give no literal, because the marker decides their value. The template is assigned to
  // fifteen fiIA values in tIADokvorlagen and four flAktentyp values in tAktentypDV.
  static const TemplateInsert t{
      .name = "mINSERTDokumentvorlage_eNachrichten",
      .checkSql = "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000033 AND DokV_Key = 1",
      .registerTreeCheckSql =
          "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1000033 AND dlDokVKey = 1",
      .appId = 1000033,
      .dokvKey = 1,
      .registerId = 100,
      .permanentRegister = kFromTree,
      .yearlyRegister = kFromTree,
      .newId = kNewIdLast,
      .properties = {},
      .row = {
          {"DokV_Id", "", kNewId},
          {"Reg_Id", "100"},
          {"App_Id", "1000033"},
          {"DokV_Original", "-1"},
          {"DokV_Titel", "'eNachrichten'"},
          {"DokV_Key", "1"},
          {"DokV_ResID", "105"},
          {"DokV_Einmalig", "0"},
          {"DokV_InArbeit", "0"},
          {"DokV_Aktenbereich", "3"},
          {"DokV_Druckbar", "0"},
          {"DokV_PropShowOnStart", "0"},
          {"DokV_DocProperties", "0"},
          {"DokV_DocPropTabCaptions", "''"},
          {"DokV_DocPrntOpt", "0"},
          {"DokV_DocPrntOptTabCs", "''"},
          {"DokV_Properties", "0"},
          {"DokV_PropTabCaptions", "''"},
          {"DokV_PropString", "", kProps},
          {"DokV_PrntOpt", "0"},
          {"DokV_PrntOptTabCs", "''"},
          {"DokV_PrntOptText", "''"},
          {"DokV_PrntOptGenText", "''"},
          {"DokV_Bilanzbericht", "0"},
          {"DokV_PrntCaps", "NULL"},
          {"DokV_PrntDlgInfo", "''"},
          {"dlDvAktenversion", "4"},
          {"dcDvDatenserver", "''"},
          {"diAEDokumentstufe", "16"},
          {"dlDvAuslagern", "0"},
          {"diCreateNodeOnImport", "0"},
          {"dlDokVListeFunctions", "0"},
          {"diInheritPropsJahresakte", "0"},
          {"dbNoCboZustKanzlei", "-1"},
          {"flParentRegDauerakte", "", kPermanent},
          {"flParentRegJahresakte", "", kYearly},
          {"diDokTyp", "0"},
          {"dbPosteingang", "0"},
          {"dbPostausgang", "0"},
          {"dbIntern", "0"},
          {"dlFeatures", "32"},
          {"dlAPIContainer", "1"},
          {"dlNotifyOnAction", "NULL"},
      },
      .assignments = {
          {"tIADokvorlagen", "fiIA", "fiDokV",
           {1, 2, 16, 512, 8192, 131072, 262144, 524288, 16777216, 33554432, 67108864, 134217728, 268435456, 536870912,
            1073741824}},
          {"tAktentypDV", "flAktentyp", "flDokV", {1, 2, 4, 8}},
      },
      .treeCheckFailureCarriesCheck = false,
  };
  return t;
}

// ---------------------------------------------------------------- builds 2 to 21

const ColumnTask& EmvReweBankBuchungenColumns() {
  // Adds ReweBu_AnzBsBkausz_1 to _4 to tEMVReweBuchungen, the same table as the build 1 task;
  // type, size and attribute are given as plain numbers, and _1 is the check column.
  static const ColumnTask t =
      AddColumns("mChangeTabletEMVReweBankBuchungenB2", "tEMVReweBuchungen", "ReweBu_AnzBsBkausz_1",
                 Numbered("ReweBu_AnzBsBkausz_", 4, 4, 0, 1, "Anzahl Buchungssätze Bankauszug"));
  return t;
}

const ColumnTask& OnlineKontoColumnsB2() {
  // A single NOT NULL column with default "0", checked by its own name.
  static const ColumnTask t =
      AddColumns("mChangeTabletOnlineKontoB2", "tOnlineKonto", "dlTeilnahmeNQ",
                 {Column("dlTeilnahmeNQ", kTypeLong, 0, kAttrNotNull, "0", "Status der NQ-Freischaltung des Kontos")});
  return t;
}

const ColumnTask& EmvBankColumnsB3() {
  // Adds Bk_KdNr_1 to Bk_KdNr_5 to tEMVBank, each with size 20, checked by the first of them.
  static const ColumnTask t = AddColumns("mChangeTabletEMVBankB3", "tEMVBank", "Bk_KdNr_1",
                                         Numbered("Bk_KdNr_", 5, 10, 20, 1, "Kundennummer bei der Bank"));
  return t;
}

const ClientFieldTask& ClientFieldsKasseB2() {
  // Two blocks, for temp tables 24 and 25, each with its own check, so one can be written while
  // the other is skipped. No row sets a listtype, so the block values 207 and 13 hold for every
  // row. Each block's check template equals its first row's column.
  static const ClientFieldTask t{
      .name = "mChangeDataEMVClientFieldsKasseB2",
      .manType = 7,
      .filter = 0,
      .blocks =
          {
              {.idTempTable = 24,
               .checkTemplate = "ReweKt_nKass#counter#",
               .page = 510,
               .listtype = 207,
               .sortNr = 1880,
               .rows =
                   {
                       {"Anzahl Kassenkonten", "ReweKt_nKass#counter#", "Anz. Kasse Kto.#WJ#", std::nullopt},
                       {"Kontonummer Kasse 1", "ReweKt_nrKass1#counter#", "Kto. Nr. Kasse 1#WJ#", std::nullopt},
                       {"Kontonummer Kasse 2", "ReweKt_nrKass2#counter#", "Kto. Nr. Kasse 2#WJ#", std::nullopt},
                       {"Kontonummer Kasse 3", "ReweKt_nrKass3#counter#", "Kto. Nr. Kasse 3#WJ#", std::nullopt},
                       {"Anzahl Bankkonten", "ReweKt_nBank#counter#", "Anz. Bank Kto.#WJ#", std::nullopt},
                       {"Kontonummer Bank 1", "ReweKt_nrBank1#counter#", "Kto. Nr. Bank 1#WJ#", std::nullopt},
                       {"Kontonummer Bank 2", "ReweKt_nrBank2#counter#", "Kto. Nr. Bank 2#WJ#", std::nullopt},
                       {"Kontonummer Bank 3", "ReweKt_nrBank3#counter#", "Kto. Nr. Bank 3#WJ#", std::nullopt},
                   }},
              {.idTempTable = 25,
               .checkTemplate = "ReweBu_nKass#counter#",
               .page = 515,
               .listtype = 13,
               .sortNr = 2160,
               .rows =
                   {
                       {"Anzahl Buchungssätze Kasse gesamt", "ReweBu_nKass#counter#", "Anz. Bs. Kasse ges.#WJ#",
                        std::nullopt},
                       {"Anzahl Buchungssätze Kasse 1", "ReweBu_nrKass1#counter#", "Anz. Bs. Kasse 1#WJ#",
                        std::nullopt},
                       {"Anzahl Buchungssätze Kasse 2", "ReweBu_nrKass2#counter#", "Anz. Bs. Kasse 2#WJ#",
                        std::nullopt},
                       {"Anzahl Buchungssätze Kasse 3", "ReweBu_nrKass3#counter#", "Anz. Bs. Kasse 3#WJ#",
                        std::nullopt},
                       {"Anzahl Buchungssätze Bank gesamt", "ReweBu_nBank#counter#", "Anz. Bs. Bank ges.#WJ#",
                        std::nullopt},
                       {"Anzahl Buchungssätze Bank 1", "ReweBu_nrBank1#counter#", "Anz. Bs. Bank 1#WJ#", std::nullopt},
                       {"Anzahl Buchungssätze Bank 2", "ReweBu_nrBank2#counter#", "Anz. Bs. Bank 2#WJ#", std::nullopt},
                       {"Anzahl Buchungssätze Bank 3", "ReweBu_nrBank3#counter#", "Anz. Bs. Bank 3#WJ#", std::nullopt},
                   }},
          },
  };
  return t;
}

const ClientFieldTask& ClientFieldsBankBuchungenB2() {
  // A single-row block on temp table 25 and page 515, the same table and page as the second Kasse
  // block, starting at sort number 2320.
  static const ClientFieldTask t{
      .name = "mChangeDataEMVClientFieldsBankBuchungenB2",
      .manType = 7,
      .filter = 0,
      .blocks = {{.idTempTable = 25,
                  .checkTemplate = "ReweBu_AnzBsBkausz#counter#",
                  .page = 515,
                  .listtype = 13,
                  .sortNr = 2320,
                  .rows = {{"Anzahl Buchungssätze Bankauszug", "ReweBu_AnzBsBkausz#counter#", "Anz. Bs. Bankauszug#WJ#",
                            std::nullopt}}}},
  };
  return t;
}

const ClientFieldTask& ClientFieldsBankB3() {
  // A single row for temp table 7, checked and filled through Bk_KdNr#counter#.
  static const ClientFieldTask t{
      .name = "mChangeDataEMVClientFieldsBankB3",
      .manType = 7,
      .filter = 0,
      .blocks = {{.idTempTable = 7,
                  .checkTemplate = "Bk_KdNr#counter#",
                  .page = 5,
                  .listtype = 4,
                  .sortNr = 2285,
                  .rows = {{"Kundennummer", "Bk_KdNr#counter#", "Kd-Nr", std::nullopt}}}},
  };
  return t;
}

const std::vector<BRFunktionEntry>& BRFunktionB3() {
  // Function 85, with change flag "0" where build 1 gives "-1".
  static const std::vector<BRFunktionEntry> e = {
      {"mChangeDataBRFunktionB3", "85", "Elsterauftrag generieren aus eEinspruch", "0"}};
  return e;
}

const TemplateInsert& DokumentvorlageUnterlagenB21() {
  // Inserted with the title 'Unterlagen'; mKorrUnterlageSteuern_B21, which runs right after it in
  // build 21, renames it to 'Unterlage'. Unlike the eNachrichten template, its permanent register
  // is kNull, only the yearly register comes from the tree, and eight properties are given. It is
  // assigned to fifteen fiIA values and to no Aktentyp.
  static const TemplateInsert t{
      .name = "mINSERTDokumentvorlage_Unterlagen_B21",
      .checkSql = "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130",
      .registerTreeCheckSql =
          "SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1060 AND dlDokVKey = 9130",
      .appId = 1060,
      .dokvKey = 9130,
      .registerId = 7198,
      .permanentRegister = kNoRegister,
      .yearlyRegister = kFromTree,
      .newId = kNewIdLast,
      .properties = {
          {"lDocType", 3, "0", "7"},
          {"lPostausgangBeimDrucken", 3, "0", "0"},
          {"bPosteingang", 11, "0", "-1"},
          {"lErstellerTypEingang", 3, "0", "4"},
          {"lAbsendertyp", 3, "0", "4"},
          {"bPostausgang", 11, "0", "0"},
          {"lErstellerTypAusgang", 3, "0", "0"},
          {"lEmpfaengertyp1", 3, "0", "0"},
      },
      .row = {
          {"DokV_Id", "", kNewId},
          {"Reg_Id", "7198"},
          {"App_Id", "1060"},
          {"DokV_Original", "-1"},
          {"DokV_Titel", "'Unterlagen'"},
          {"DokV_Key", "9130"},
          {"DokV_ResID", "117"},
          {"DokV_Einmalig", "0"},
          {"DokV_InArbeit", "0"},
          {"DokV_Aktenbereich", "2"},
          {"DokV_Druckbar", "0"},
          {"DokV_PropShowOnStart", "0"},
          {"DokV_DocProperties", "0"},
          {"DokV_DocPropTabCaptions", "''"},
          {"DokV_DocPrntOpt", "0"},
          {"DokV_DocPrntOptTabCs", "''"},
          {"DokV_Properties", "0"},
          {"DokV_PropTabCaptions", "''"},
          {"DokV_PropString", "", kProps},
          {"DokV_PrntOpt", "0"},
          {"DokV_PrntOptTabCs", "''"},
          {"DokV_PrntOptText", "''"},
          {"DokV_PrntOptGenText", "''"},
          {"DokV_Bilanzbericht", "0"},
          {"DokV_PrntCaps", "NULL"},
          {"DokV_PrntDlgInfo", "''"},
          {"dlDvAktenversion", "2"},
          {"dcDvDatenserver", "''"},
          {"diAEDokumentstufe", "0"},
          {"dlDvAuslagern", "0"},
          {"diCreateNodeOnImport", "-1"},
          {"dlDokVListeFunctions", "0"},
          {"diInheritPropsJahresakte", "2"},
          {"dbNoCboZustKanzlei", "-1"},
          {"flParentRegDauerakte", "", kPermanent},
          {"flParentRegJahresakte", "", kYearly},
          {"diDokTyp", "7"},
          {"dbPosteingang", "-1"},
          {"dbPostausgang", "0"},
          {"dbIntern", "0"},
          {"dlFeatures", "0"},
          {"dlAPIContainer", "0"},
          {"dlNotifyOnAction", "NULL"},
      },
      .assignments = {
          {"tIADokvorlagen", "fiIA", "fiDokV",
           {1, 2, 16, 512, 8192, 131072, 262144, 524288, 1048576, 2097152, 4194304, 8388608, 16777216, 33554432,
            67108864}},
      },
      .treeCheckFailureCarriesCheck = false,
  };
  return t;
}

const std::vector<BRFunktionEntry>& BRFunktionB21() {
  // Function 89, with change flag "0".
  static const std::vector<BRFunktionEntry> e = {
      {"mChangeDataBRFunktionB21", "89", "NORVEL Quellnet Kommunikation anzeigen", "0"}};
  return e;
}

// ---------------------------------------------------------------- shared

const std::vector<std::string>& ClientFieldColumns() {
  // Column names for the client field records. dlSetupTyp is the twelfth and is not among the
  // eleven values that mInsertRecordEmvOnlineKontoB1 writes.
  static const std::vector<std::string> names = {"flEMVTable", "dlClientType", "dlPageKey", "dlFieldSortnr",
                                                 "dlFilter",   "dlListType",   "dbEMV",     "dbPflicht",
                                                 "dcFieldname", "dcCaption",   "dcTmpTblField", "dlSetupTyp"};
  return names;
}

GuardedInsert BRFunktionInsert(const BRFunktionEntry& e) {
  // The id goes unquoted into the check and into Rf_ID, so it must be numeric text. The title is
  // wrapped in single quotes, and the change flag goes in as given.
  GuardedInsert i;
  i.name = e.name;
  i.statusObject = "BRFunktion";
  i.checkSql = "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = " + e.id;
  i.table = "BRFunktion";
  i.record.Add("Rf_ID", e.id);
  i.record.Add("Rf_Name", "'" + e.title + "'");
  i.record.Add("Rf_Neuanlage", "0");
  i.record.Add("Rf_Aenderung", e.aenderung);
  i.record.Add("Rf_Loeschen", "0");
  i.record.Add("Rf_MandEinschr", "0");
  i.record.Add("Rf_HlpContextID", "0");
  i.record.Add("Rf_Helpfile", "NULL");
  // Whatever fails, the check statement goes with the failure.
  i.insertFailureCarriesCheck = true;
  return i;
}

}  // namespace xemy::system_tables
