// Build 1 of the system area against the in-memory server with the real helper library:
// the whole sequence of server calls and host events, on an empty database and on one that
// holds every change already.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/module/areas/system/system_fixture.h"

namespace xemy::testing {
namespace {

// Columns of tEMVOnlKonten when it is created: flPerson, then six fields for each of the types 1
// to 3, which gives 19 names.
const char* const kOnlKontenColumns =
    "flPerson,"
    "OKto_Typ_1,OKto_Account_1,OKto_Bankkto_1,OKto_AbwInh_1,OKto_Asp_1,OKto_Tel_1,"
    "OKto_Typ_2,OKto_Account_2,OKto_Bankkto_2,OKto_AbwInh_2,OKto_Asp_2,OKto_Tel_2,"
    "OKto_Typ_3,OKto_Account_3,OKto_Bankkto_3,OKto_AbwInh_3,OKto_Asp_3,OKto_Tel_3";

// Columns of tEMVReweBearbSts: flPerson, twelve monthly Fib fields, four JA fields and four
// FibLast fields, which gives 21 names.
const char* const kReweBearbStsColumns =
    "flPerson,ReweBSts_Fib1,ReweBSts_Fib2,ReweBSts_Fib3,ReweBSts_Fib4,ReweBSts_Fib5,ReweBSts_Fib6,ReweBSts_Fib7,"
    "ReweBSts_Fib8,ReweBSts_Fib9,ReweBSts_Fib10,ReweBSts_Fib11,ReweBSts_Fib12,ReweBSts_JA_1,ReweBSts_JA_2,"
    "ReweBSts_JA_3,ReweBSts_JA_4,ReweBSts_FibLast1,ReweBSts_FibLast2,ReweBSts_FibLast3,ReweBSts_FibLast4";

// For each fiscal year 1..4: nKass, nBank, then nrKass<j>, nrBank<j> for j = 1..3.
std::string PerYearColumns(const std::string& prefix) {
  // Yields 4 × (2 + 3 × 2) = 32 names in a fixed order. For example, prefix "ReweKt_" starts
  // "ReweKt_nKass_1,ReweKt_nBank_1,ReweKt_nrKass1_1,ReweKt_nrBank1_1". The first name is also the
  // column the existence check asks for.
  std::vector<std::string> names;
  for (int i = 1; i <= 4; ++i) {
    const std::string wj = "_" + std::to_string(i);
    names.push_back(prefix + "nKass" + wj);
    names.push_back(prefix + "nBank" + wj);
    for (int j = 1; j <= 3; ++j) {
      names.push_back(prefix + "nrKass" + std::to_string(j) + wj);
      names.push_back(prefix + "nrBank" + std::to_string(j) + wj);
    }
  }
  return Joined(names, ",");
}

// Expected insert of one client field of EMV table 42. A heading row flips dbEMV to 0 and
// dbPflicht to 1. Text values get single quotes, numbers stay bare.
std::string OnlineKontoRow(int sortNr, bool heading, const std::string& field, const std::string& caption,
                           const std::string& column) {
  return InsertText("tEMVClientFields", {{"flEMVTable", "42"},
                                         {"dlClientType", "7"},
                                         {"dlPageKey", "27"},
                                         {"dlFieldSortnr", std::to_string(sortNr)},
                                         {"dlFilter", "128"},
                                         {"dlListType", "0"},
                                         {"dbEMV", heading ? "0" : "1"},
                                         {"dbPflicht", heading ? "1" : "0"},
                                         {"dcFieldname", "'" + field + "'"},
                                         {"dcCaption", "'" + caption + "'"},
                                         {"dcTmpTblField", "'" + column + "'"}});
}

// field name, directory column, caption, list type, sort number
struct BearbStsRow {
  const char* field;
  const char* column;
  const char* caption;
  int listType;
  int sortNr;
};
// Expected client fields of table 43 in insert order; sort numbers rise by 20 from 40 to 360. Only
// the JA row uses list type 212 and the #counter#/#WJ# placeholders.
const BearbStsRow kBearbStsRows[] = {
    {"Status Fibu Januar", "ReweBSts_Fib1", "Fibu Jan.", 0, 40},
    {"Status Fibu Februar", "ReweBSts_Fib2", "Fibu Feb.", 0, 60},
    {"Status Fibu März", "ReweBSts_Fib3", "Fibu März", 0, 80},
    {"Status Fibu April", "ReweBSts_Fib4", "Fibu April", 0, 100},
    {"Status Fibu Mai", "ReweBSts_Fib5", "Fibu Mai", 0, 120},
    {"Status Fibu Juni", "ReweBSts_Fib6", "Fibu Juni", 0, 140},
    {"Status Fibu Juli", "ReweBSts_Fib7", "Fibu Juli", 0, 160},
    {"Status Fibu August", "ReweBSts_Fib8", "Fibu Aug.", 0, 180},
    {"Status Fibu September", "ReweBSts_Fib9", "Fibu Sep.", 0, 200},
    {"Status Fibu Oktober", "ReweBSts_Fib10", "Fibu Okt.", 0, 220},
    {"Status Fibu November", "ReweBSts_Fib11", "Fibu Nov.", 0, 240},
    {"Status Fibu Dezember", "ReweBSts_Fib12", "Fibu Dez.", 0, 260},
    {"Status Jahresabschluss", "ReweBSts_JA#counter#", "JA#WJ#", 212, 280},
    {"letzter Monat Fibu in Bearbeitung", "ReweBSts_FibLast1", "letzter Mon. in Bearb.", 0, 300},
    {"letzter Monat Fibu Wiedervorlage", "ReweBSts_FibLast2", "letzter Mon. Wiederv.", 0, 320},
    {"letzter Monat Fibu fertiggestellt", "ReweBSts_FibLast3", "letzter Mon. fertig", 0, 340},
    {"letzter Monat Fibu geprüft", "ReweBSts_FibLast4", "letzter Mon. geprüft", 0, 360},
};

// The template row of eNachrichten; id, properties and registers filled in.
std::string ENachrichtenTemplateInsert(const std::string& id, const std::string& props, const std::string& permanent,
                                       const std::string& yearly) {
  // Only the id, properties and the two parent registers vary; every other column of the
  // eNachrichten template row is fixed, and the title carries its own SQL quotes.
  return TemplateRowInsert({.id = id,
                            .regId = "100",
                            .appId = "1000033",
                            .title = "'eNachrichten'",
                            .key = "1",
                            .resId = "105",
                            .aktenbereich = "3",
                            .props = props,
                            .aktenversion = "4",
                            .dokumentstufe = "16",
                            .createNodeOnImport = "0",
                            .inheritPropsJahresakte = "0",
                            .parentDauerakte = permanent,
                            .parentJahresakte = yearly,
                            .dokTyp = "0",
                            .posteingang = "0",
                            .features = "32",
                            .apiContainer = "1"});
}

// Looks for client fields of EMV table 32 whose field name occurs more than once. It is issued on
// both runs, and neither expected list has a call that follows from its result.
const char* const kElsterSql =
    "SELECT cf.idClientFields, cf.dcTmpTblField FROM tEMVClientFields cf WHERE cf.flEMVTable = 32 AND EXISTS (SELECT "
    "cf1.idClientFields FROM tEMVClientFields cf1 WHERE cf1.flEMVTable = 32 AND cf.dcFieldname = cf1.dcFieldname AND "
    "cf.idClientFields <> cf1.idClientFields) ORDER BY cf.dcTmpTblField";

// One "3:" detail text and one "1:" step per task, 18 tasks in all, matching plTasksBuild1 and the
// step count on later runs.
std::vector<std::string> Build1EventsAllTasks() {
  return {
      "3:Erstelle Tabellen - tOnlineKonto",        "1:", "3:Erstelle Tabellen - tEMVOnlKonten",      "1:",
      "3:Erstelle Tabellen - tBearbStatus",        "1:", "3:Erstelle Tabellen - tEMVReweBearbSts",   "1:",
      "3:Aktualisiere Tabellen - tEMVReweKonten",  "1:", "3:Aktualisiere Tabellen - tEMVReweBuchungen", "1:",
      "3:Aktualisiere Tabellen - tEMVReWeWJ",      "1:", "3:Aktualisiere Tabellen - tEMVReWePJ",     "1:",
      "3:Aktualisiere Daten - tEMVClientFields",   "1:", "3:Aktualisiere Daten - tEMVTables",        "1:",
      "3:Aktualisiere Daten - tEMVClientFields",   "1:", "3:Aktualisiere Daten - BRFunktion",        "1:",
      "3:Aktualisiere Daten - tEMVTables",         "1:", "3:Aktualisiere Daten - tEMVClientFields",  "1:",
      "3:Aktualisiere Daten - tEMVClientFields",   "1:", "3:Aktualisiere Daten - tDokVGueltigkeit",  "1:",
      "3:Aktualisiere Daten - Applikationen",      "1:", "3:Aktualisiere Daten - Dokumentvorlagen",  "1:",
  };
}

// The table and index phases that every run repeats, with the creation or widening given.
std::vector<std::string> CreatePhase(bool empty) {
  // The existence check on each table's first column decides creation. The registration, indexes
  // and foreign keys are issued on every run. On a filled database, tOnlineKonto gets dcAccount
  // widened to 255 in place of the create, and the other three tables get nothing in its place.
  std::vector<std::string> c;
  auto add = [&](std::string s) { c.push_back(std::move(s)); };
  add("gbColumnExists|tOnlineKonto|idOnlineKonto");
  if (empty)
    add("gCreateDbTable|tOnlineKonto|19.02 Onlinekonten, z.B. PayPal (RQ)|idOnlineKonto,flIdZeit,flIdPs,dlKontotyp,"
        "dcAccount,ddBankkonto,dcAbwInhaber,flAdresse,dcAnsprechp,dcTelefon");
  else
    add("gSetColumnSize|tOnlineKonto|dcAccount|255");
  add("gRegisterTable|System|tOnlineKonto|0");
  add("gCreateIndex|tOnlineKonto|idOnlineKonto|2");
  add("gCreateIndex|tOnlineKonto|flIdZeit|0");
  add("gCreateIndex|tOnlineKonto|flIdPs|0");
  add("gCreateForeignKey|Adresse|tOnlineKonto|Adr_Id|flAdresse|-1");
  add("gCreateForeignKey|Person_v4|tOnlineKonto|Ps_Id|flIdPs|4");
  add("gCreateForeignKey|Zeitraum|tOnlineKonto|Zt_Id|flIdZeit|4");

  add("gbColumnExists|tEMVOnlKonten|flPerson");
  if (empty)
    add(std::string("gCreateDbTable|tEMVOnlKonten|19.02 Temp-Tabelle für das erweiterte Mandatsverzeichnis (RQ)|") +
        kOnlKontenColumns);
  add("gRegisterTable|System|tEMVOnlKonten|0");
  add("gCreateIndex|tEMVOnlKonten|flPerson|2");
  add("gCreateForeignKey|tEMVMain|tEMVOnlKonten|idPerson|flPerson|4");

  add("gbColumnExists|tBearbStatus|idBearbStatus");
  if (empty)
    add("gCreateDbTable|tBearbStatus|19.02 Bearbeitungsstatus Rewe (RQ)|idBearbStatus,flIdMitarb,flIdWj,dlMonat,"
        "dlStatus,dlAktion,ddtDatum");
  add("gRegisterTable|Rechnungswesen|tBearbStatus|0");
  add("gCreateIndex|tBearbStatus|idBearbStatus|2");
  add("gCreateIndex|tBearbStatus|flIdWj|0");
  add("gCreateForeignKey|Person_Wirtschaftsjahr|tBearbStatus|WJ_Id|flIdWj|4");
  add("gCreateForeignKey|Person_v4|tBearbStatus|Ps_Id|flIdMitarb|4");

  // The foreign key from tEMVReweBearbSts to tEMVMain is dropped before that table's check, on
  // both runs, and this phase does not create it again.
  add("gDropForeignKey|tEMVMain|tEMVReweBearbSts|idPerson|flPerson");
  add("gbColumnExists|tEMVReweBearbSts|flPerson");
  if (empty)
    add(std::string("gCreateDbTable|tEMVReweBearbSts|19.03 Temp-Tabelle für das erweiterte Mandatsverzeichnis (RQ)|") +
        kReweBearbStsColumns);
  add("gRegisterTable|System|tEMVReweBearbSts|0");
  add("gCreateIndex|tEMVReweBearbSts|flPerson|2");
  return c;
}

TEST(SystemBuild1, EmptyDatabaseRunsEveryTaskWithTheExactCallsAndEvents) {
  SystemHarness h;
  // On failure, the message prints the error's source and description, so a broken run shows which
  // task stopped.
  ASSERT_TRUE(h.Run(1)) << (h.error ? h.error->source + " / " + h.error->description : "");

  // The expected properties come from the same helper call the run depends on, rather than from a
  // fixed string.
  const std::string props = NewDBUPublics()->gsBuildPropString(100, {});
  std::vector<std::string> expected = CreatePhase(true);
  auto add = [&](std::string s) { expected.push_back(std::move(s)); };
  // Each of the four tables gets one existence check on its first new column, then one add call
  // with all of its columns.
  add("gbColumnExists|tEMVReweKonten|ReweKt_nKass_1");
  add("gAddColumns|tEMVReweKonten|" + PerYearColumns("ReweKt_"));
  add("gbColumnExists|tEMVReweBuchungen|ReweBu_nKass_1");
  add("gAddColumns|tEMVReweBuchungen|" + PerYearColumns("ReweBu_"));
  add("gbColumnExists|tEMVReWeWJ|WJ_FibuLeistMon");
  add("gAddColumns|tEMVReWeWJ|WJ_FibuLeistMon");
  add("gbColumnExists|tEMVReWePJ|WJ_FibuLeistMon");
  add("gAddColumns|tEMVReWePJ|WJ_FibuLeistMon");
  // data
  add(std::string("gvGetRows|") + kElsterSql);
  // The insert of table 42 follows the count only here; the second run issues the count without an
  // insert.
  add("gvGetValue|SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 42");
  add("gExecute|INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (42, 'tEMVOnlKonten')");
  // After the record check come seven rows: a heading and six fields, with the heading and
  // Kontotyp sharing sort number 20.
  add("gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 42");
  add(OnlineKontoRow(20, true, "Online Konto", "Online Konto", "X_OnlineKonto"));
  add(OnlineKontoRow(20, false, "Online Konto Kontotyp", "Kontotyp", "OKto_Typ_#typ#"));
  add(OnlineKontoRow(40, false, "Online Konto Account", "Account", "OKto_Account_#typ#"));
  add(OnlineKontoRow(60, false, "Online Konto Bankkonto", "Bankkonto", "OKto_Bankkto_#typ#"));
  add(OnlineKontoRow(80, false, "Online Konto abw. Inhaber", "abw. Inhaber", "OKto_AbwInh_#typ#"));
  add(OnlineKontoRow(100, false, "Online Konto Ansprechpartner", "Ansprechp.", "OKto_Asp_#typ#"));
  add(OnlineKontoRow(120, false, "Online Konto Telefon", "Telefon", "OKto_Tel_#typ#"));
  add("gbRecordExists|SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 84");
  add("gExecute|INSERT INTO BRFunktion (Rf_ID, Rf_Name, Rf_Neuanlage, Rf_Aenderung, Rf_Loeschen, Rf_MandEinschr, "
      "Rf_HlpContextID, Rf_Helpfile) VALUES (84, 'Bearbeitungsstatus Rechnungswesen', 0, -1, 0, 0, 0, NULL)");
  add("gvGetValue|SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 43");
  add("gExecute|INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (43, 'tEMVReweBearbSts')");
  add("gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 43 AND dcTmpTblField = 'ReweBSts_Fib1'");
  // One insert per kBearbStsRows entry, in table order, all with the same leading arguments 43, 6,
  // 555.
  for (const auto& r : kBearbStsRows)
    add(ClientFieldInsert(43, 6, 555, r.sortNr, 0, r.listType, r.field, r.caption, r.column));
  add("gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 8 AND dcTmpTblField = "
      "'WJ_FibuLeistMon_#typ##counter#'");
  add(ClientFieldInsert(8, 6, 6, 3790, 8, 10, "Erfassung mit Leistungsdatum", "Leistungsdatum",
                        "WJ_FibuLeistMon_#typ##counter#"));
  // This delete is issued on both runs; only the validity rows that follow depend on the database.
  add("gExecute|DELETE FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND dlYearValidUntil = 0");
  add("gbRecordExists|SELECT idDokVGueltigkeit, dlYearValidUntil FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND "
      "dlDokVKey = 2 AND dlYearValidUntil <> 0");
  // Rendered validity rows: app 3513, key 2, until 2019; then app 3520, key 1, from 2020 with no
  // end.
  add("gAddDokVValidity row|3513|2|0|2019");
  add("gAddDokVValidity row|3520|1|2020|0");
  add("gbRecordExists|SELECT App_Id FROM Applikationen WHERE App_Id = 1000033");
  add("gExecute|INSERT INTO Applikationen (App_Id, App_Name, App_Class, App_SingleInst, App_Server, App_WIClass, "
      "App_ModuleName, App_Type) VALUES (1000033, 'eNachrichten', 'Xem.Applications.KOrg.eNachricht.eNachrichtProxy', "
      "0, 'Xem.Applications.KOrg.eNachricht.eNachrichtBL.dll', NULL, 'Tiv.Rewe.Shared.Core.ServiceInterface.LegacyVB', "
      "3)");
  add("gbRecordExists|SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000033 AND DokV_Key = 1");
  // Register ids for registers 1 and 2 of 100 are asked for; the template row below expects 0 for
  // both parent registers.
  add("glGetRegisterId|100|1");
  add("glGetRegisterId|100|2");
  // The new template's id comes after a max-id query; the expected insert uses id 1, and the later
  // rows link to it.
  add("glGetMaxId|Dokumentvorlagen|DokV_Id");
  add(ENachrichtenTemplateInsert("1", props, "0", "0"));
  add("gbRecordExists|SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1000033 AND dlDokVKey = 1");
  add("glGetMaxId|tDokVRegTreeDefault|idDokVRegTreeDefault");
  add("gExecute|INSERT INTO tDokVRegTreeDefault (idDokVRegTreeDefault, flIDApp, dlDokVKey, flParentRegDauerakte, "
      "flParentRegJahresakte) VALUES (1, 1000033, 1, 0, 0)");
  // Fifteen tIADokvorlagen rows and then four tAktentypDV rows, each linking template 1, in
  // exactly this order.
  for (const char* fiIA : {"1", "2", "16", "512", "8192", "131072", "262144", "524288", "16777216", "33554432",
                           "67108864", "134217728", "268435456", "536870912", "1073741824"})
    add(std::string("gExecute|INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (") + fiIA + ", 1)");
  for (const char* typ : {"1", "2", "4", "8"})
    add(std::string("gExecute|INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (") + typ + ", 1)");

  // Compared as whole lists, so any extra, missing or reordered call fails the test.
  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), Build1EventsAllTasks());
  EXPECT_EQ(h.area.ReadProperty("plTasksBuild1"), 18);
}

// Only existence checks and the always-repeated steps are expected; nothing is created or
// inserted.
TEST(SystemBuild1, SecondRunCreatesNothingButReassertsRegistrationsIndexesAndRelations) {
  SystemHarness h;
  h.EverythingPresent();
  ASSERT_TRUE(h.Run(1));

  std::vector<std::string> expected = CreatePhase(false);
  auto add = [&](std::string s) { expected.push_back(std::move(s)); };
  add("gbColumnExists|tEMVReweKonten|ReweKt_nKass_1");
  add("gbColumnExists|tEMVReweBuchungen|ReweBu_nKass_1");
  add("gbColumnExists|tEMVReWeWJ|WJ_FibuLeistMon");
  add("gbColumnExists|tEMVReWePJ|WJ_FibuLeistMon");
  add(std::string("gvGetRows|") + kElsterSql);
  add("gvGetValue|SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 42");
  add("gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 42");
  add("gbRecordExists|SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 84");
  add("gvGetValue|SELECT COUNT(*) FROM tEMVTables WHERE idEMVTables = 43");
  add("gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 43 AND dcTmpTblField = 'ReweBSts_Fib1'");
  add("gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 8 AND dcTmpTblField = "
      "'WJ_FibuLeistMon_#typ##counter#'");
  add("gExecute|DELETE FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND dlDokVKey = 2 AND dlYearValidUntil = 0");
  add("gbRecordExists|SELECT idDokVGueltigkeit, dlYearValidUntil FROM tDokVGueltigkeit WHERE flIDApp = 3513 AND "
      "dlDokVKey = 2 AND dlYearValidUntil <> 0");
  add("gbRecordExists|SELECT App_Id FROM Applikationen WHERE App_Id = 1000033");
  add("gbRecordExists|SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1000033 AND DokV_Key = 1");

  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), Build1EventsAllTasks());
  EXPECT_TRUE(h.server.columnCalls.empty());
}

// Each index and foreign key creation fails with the create-exists number, using an empty pattern,
// and so does each execute starting with the tSysQuorTables guard. The run still succeeds with all
// 18 steps counted.
TEST(SystemBuild1, RepeatedCreateStepsFailingWithExistsNumbersDoNotStopTheBuild) {
  SystemHarness h;
  h.EverythingPresent();
  h.Fail("gCreateIndex", "", kErrCreateExists);
  h.Fail("gCreateForeignKey", "", kErrCreateExists);
  h.Fail("gExecute", "^IF NOT EXISTS \\(SELECT 1 FROM tSysQuorTables", kErrTableExists);
  ASSERT_TRUE(h.Run(1));
  EXPECT_EQ(h.Steps(), 18);
  // every index and relation was still tried
  const auto calls = h.Calls();
  // CreatePhase holds 3 + 1 + 2 + 1 = 7 index creations and 3 + 1 + 2 = 6 foreign keys, so none
  // was skipped after an earlier failure.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("gCreateIndex|", 0) == 0; }), 7);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("gCreateForeignKey|", 0) == 0; }), 6);
}

}  // namespace
}  // namespace xemy::testing
