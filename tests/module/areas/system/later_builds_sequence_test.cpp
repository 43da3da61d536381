// Builds 2, 3, 5, 6 and 21 of the system area: the whole sequence of server calls and host
// events on an empty database and on one that holds every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/module/areas/system/system_fixture.h"

namespace xemy::testing {
namespace {

// Runs single builds of the system area through SystemHarness and compares the rendered server
// calls and status events with literal expectations. Each build is run twice: once on an empty
// in-memory server, and once after EverythingPresent makes every existence check succeed. Small
// builders produce the exact insert texts the area should write, so a test fails on any change of
// column order, spacing or quoting. On a complete database only the checks and the statements that
// have no check remain, while the status event list stays the same. The last test pins which build
// numbers the area offers.
std::string BRFunktionInsert(const std::string& id, const std::string& name, const std::string& aenderung) {
  return InsertText("BRFunktion", {{"Rf_ID", id},
                                   {"Rf_Name", "'" + name + "'"},
                                   {"Rf_Neuanlage", "0"},
                                   {"Rf_Aenderung", aenderung},
                                   {"Rf_Loeschen", "0"},
                                   {"Rf_MandEinschr", "0"},
                                   {"Rf_HlpContextID", "0"},
                                   {"Rf_Helpfile", "NULL"}});
}

// Appears in both the empty and the complete expectation of build 2, so this delete runs without
// any preceding check.
const char* const kDeleteMAPlanung = "gExecute|DELETE FROM Einstellungen WHERE Ein_Schluessel = 'Mitarbeiterplanung'";
// Also unconditional in build 2; no RenderCalls pattern matches a DELETE, so it is compared in its
// full "op|args" form.
const char* const kDeleteLicenceDefault =
    "gExecute|DELETE FROM tIADokvorlagen WHERE dbLicenceDefault = -1 AND fiDokV IN (SELECT DokV_Id FROM "
    "Dokumentvorlagen WHERE App_Id IN (1708, 1780) AND DokV_Key = 1)";

// Eight client-field rows for table 24, page 510, list type 207. The struct holds field, column
// and caption, but ClientFieldInsert takes field, caption, column, so the call passes them in that
// order.
std::vector<std::string> KasseBlock1Rows() {
  struct R {
    const char *f, *c, *cap;
  };
  const R rows[] = {
      {"Anzahl Kassenkonten", "ReweKt_nKass#counter#", "Anz. Kasse Kto.#WJ#"},
      {"Kontonummer Kasse 1", "ReweKt_nrKass1#counter#", "Kto. Nr. Kasse 1#WJ#"},
      {"Kontonummer Kasse 2", "ReweKt_nrKass2#counter#", "Kto. Nr. Kasse 2#WJ#"},
      {"Kontonummer Kasse 3", "ReweKt_nrKass3#counter#", "Kto. Nr. Kasse 3#WJ#"},
      {"Anzahl Bankkonten", "ReweKt_nBank#counter#", "Anz. Bank Kto.#WJ#"},
      {"Kontonummer Bank 1", "ReweKt_nrBank1#counter#", "Kto. Nr. Bank 1#WJ#"},
      {"Kontonummer Bank 2", "ReweKt_nrBank2#counter#", "Kto. Nr. Bank 2#WJ#"},
      {"Kontonummer Bank 3", "ReweKt_nrBank3#counter#", "Kto. Nr. Bank 3#WJ#"},
  };
  std::vector<std::string> out;
  // Sort numbers step by 20 from 1900, so the eight rows get 1900, 1920, … 2040.
  int sort = 1900;
  for (const auto& r : rows) {
    out.push_back(ClientFieldInsert(24, 7, 510, sort, 0, 207, r.f, r.cap, r.c));
    sort += 20;
  }
  // After the loop sort is one step past the last row: 1900 + 8 × 20 = 2060, and 2060 - 20 = 2040
  // is the last number used.
  EXPECT_EQ(sort - 20, 2040);
  return out;
}

// Second block of eight rows, for table 25, page 515, list type 13.
std::vector<std::string> KasseBlock2Rows() {
  struct R {
    const char *f, *c, *cap;
  };
  const R rows[] = {
      {"Anzahl Buchungssätze Kasse gesamt", "ReweBu_nKass#counter#", "Anz. Bs. Kasse ges.#WJ#"},
      {"Anzahl Buchungssätze Kasse 1", "ReweBu_nrKass1#counter#", "Anz. Bs. Kasse 1#WJ#"},
      {"Anzahl Buchungssätze Kasse 2", "ReweBu_nrKass2#counter#", "Anz. Bs. Kasse 2#WJ#"},
      {"Anzahl Buchungssätze Kasse 3", "ReweBu_nrKass3#counter#", "Anz. Bs. Kasse 3#WJ#"},
      {"Anzahl Buchungssätze Bank gesamt", "ReweBu_nBank#counter#", "Anz. Bs. Bank ges.#WJ#"},
      {"Anzahl Buchungssätze Bank 1", "ReweBu_nrBank1#counter#", "Anz. Bs. Bank 1#WJ#"},
      {"Anzahl Buchungssätze Bank 2", "ReweBu_nrBank2#counter#", "Anz. Bs. Bank 2#WJ#"},
      {"Anzahl Buchungssätze Bank 3", "ReweBu_nrBank3#counter#", "Anz. Bs. Bank 3#WJ#"},
  };
  std::vector<std::string> out;
  int sort = 2180;
  for (const auto& r : rows) {
    out.push_back(ClientFieldInsert(25, 7, 515, sort, 0, 13, r.f, r.cap, r.c));
    sort += 20;
  }
  // 2180 + 7 × 20 = 2320 is the last number. The single Bankauszug row in build 2 continues at
  // 2340.
  EXPECT_EQ(sort - 20, 2320);
  return out;
}

// Existence check on the first row of block 1. When it finds a row, the whole block of eight
// inserts is skipped, as the third build-2 test shows.
const char* const kCheckKasse1 =
    "gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 24 AND dcTmpTblField = "
    "'ReweKt_nKass#counter#'";
const char* const kCheckKasse2 =
    "gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 25 AND dcTmpTblField = "
    "'ReweBu_nKass#counter#'";
// Guards only the single Bankauszug row, not a block.
const char* const kCheckBankauszug =
    "gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 25 AND dcTmpTblField = "
    "'ReweBu_AnzBsBkausz#counter#'";

// Shared by the empty and the complete test, so the events do not depend on whether any work was
// done. The five "1:" entries match plTasksBuild2 = 5.
const std::vector<std::string> kBuild2Events = {
    "3:Aktualisiere Tabellen - tEMVReweBuchungen", "1:", "3:Aktualisiere Tabellen - tOnlineKonto", "1:",
    "3:Aktualisiere Daten - tEMVClientFields",     "1:", "3:Aktualisiere Daten - tEMVClientFields", "1:",
    "3:Aktualisiere Daten - Einstellungen",        "3:Aktualisiere Daten - tIADokVorlagen",     "1:",
};

// The empty memory server answers every check with false, so each check is followed by the
// statement it guards. Only column _1 is checked, but all four columns are added together.
TEST(SystemBuild2, EmptyDatabase) {
  SystemHarness h;
  ASSERT_TRUE(h.Run(2));
  std::vector<std::string> expected = {
      "gbColumnExists|tEMVReweBuchungen|ReweBu_AnzBsBkausz_1",
      "gAddColumns|tEMVReweBuchungen|ReweBu_AnzBsBkausz_1,ReweBu_AnzBsBkausz_2,ReweBu_AnzBsBkausz_3,"
      "ReweBu_AnzBsBkausz_4",
      "gbColumnExists|tOnlineKonto|dlTeilnahmeNQ",
      "gAddColumns|tOnlineKonto|dlTeilnahmeNQ",
      kCheckKasse1,
  };
  // Block 1 rows follow the first check directly, and block 2 rows follow the second check.
  for (auto& r : KasseBlock1Rows()) expected.push_back(r);
  expected.push_back(kCheckKasse2);
  for (auto& r : KasseBlock2Rows()) expected.push_back(r);
  expected.push_back(kCheckBankauszug);
  expected.push_back(ClientFieldInsert(25, 7, 515, 2340, 0, 13, "Anzahl Buchungssätze Bankauszug",
                                       "Anz. Bs. Bankauszug#WJ#", "ReweBu_AnzBsBkausz#counter#"));
  expected.push_back(kDeleteMAPlanung);
  expected.push_back(kDeleteLicenceDefault);
  // Exact vector equality, so both the order of the calls and the number of calls are checked.
  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), kBuild2Events);
  EXPECT_EQ(h.area.ReadProperty("plTasksBuild2"), 5);
}

// EverythingPresent makes gbColumnExists and gbRecordExists return true, so only the checks and
// the two deletes are left.
TEST(SystemBuild2, CompleteDatabaseOnlyChecksAndRunsTheUnconditionalDeletes) {
  SystemHarness h;
  h.EverythingPresent();
  ASSERT_TRUE(h.Run(2));
  const std::vector<std::string> expected = {
      "gbColumnExists|tEMVReweBuchungen|ReweBu_AnzBsBkausz_1",
      "gbColumnExists|tOnlineKonto|dlTeilnahmeNQ",
      kCheckKasse1,
      kCheckKasse2,
      kCheckBankauszug,
      kDeleteMAPlanung,
      kDeleteLicenceDefault,
  };
  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), kBuild2Events);
}

// The Answer pattern matches only the table-24 check. The table-25 checks still find nothing, so
// block 2 and the Bankauszug row are still written.
TEST(SystemBuild2, ABlockWhoseCheckFindsItsTemplateLeavesTheNextBlockAlone) {
  SystemHarness h;
  h.Answer("gbRecordExists", "flEMVTable = 24 AND dcTmpTblField = 'ReweKt_nKass#counter#'", RuleResult{true});
  ASSERT_TRUE(h.Run(2));
  std::vector<std::string> calls = h.Calls();
  // Takes the slice from the first Kasse check up to, but not including, the Bankauszug check. If
  // either std::find misses, it yields end() and the slice runs to the end of the calls.
  std::vector<std::string> kasse(std::find(calls.begin(), calls.end(), kCheckKasse1),
                                 std::find(calls.begin(), calls.end(), kCheckBankauszug));
  std::vector<std::string> expected = {kCheckKasse1, kCheckKasse2};
  for (auto& r : KasseBlock2Rows()) expected.push_back(r);  // numbered 2180 to 2320 as usual
  EXPECT_EQ(kasse, expected);
}

const std::vector<std::string> kBuild3Events = {
    "3:Aktualisiere Tabellen - tEMVBank", "1:", "3:Aktualisiere Daten - tEMVClientFields", "1:",
    "3:Aktualisiere Daten - BRFunktion",  "1:",
};

// Two scoped harnesses, so the complete case starts with a fresh server and a fresh sink.
TEST(SystemBuild3, EmptyAndCompleteDatabase) {
  {
    SystemHarness h;
    ASSERT_TRUE(h.Run(3));
    // Three checks, each followed by its insert. A single client-field row at sort 2305 is added
    // for table 7.
    const std::vector<std::string> expected = {
        "gbColumnExists|tEMVBank|Bk_KdNr_1",
        "gAddColumns|tEMVBank|Bk_KdNr_1,Bk_KdNr_2,Bk_KdNr_3,Bk_KdNr_4,Bk_KdNr_5",
        "gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 7 AND dcTmpTblField = "
        "'Bk_KdNr#counter#'",
        ClientFieldInsert(7, 7, 5, 2305, 0, 4, "Kundennummer", "Kd-Nr", "Bk_KdNr#counter#"),
        "gbRecordExists|SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 85",
        BRFunktionInsert("85", "Elsterauftrag generieren aus eEinspruch", "0"),
    };
    EXPECT_EQ(h.Calls(), expected);
    EXPECT_EQ(h.Events(), kBuild3Events);
    // Three tasks, one for each "1:" event in kBuild3Events.
    EXPECT_EQ(h.area.ReadProperty("plTasksBuild3"), 3);
  }
  {
    SystemHarness h;
    h.EverythingPresent();
    ASSERT_TRUE(h.Run(3));
    const std::vector<std::string> expected = {
        "gbColumnExists|tEMVBank|Bk_KdNr_1",
        "gbRecordExists|SELECT TOP 1 * FROM tEMVClientFields WHERE flEMVTable = 7 AND dcTmpTblField = "
        "'Bk_KdNr#counter#'",
        "gbRecordExists|SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 85",
    };
    EXPECT_EQ(h.Calls(), expected);
    EXPECT_EQ(h.Events(), kBuild3Events);
  }
}

// Build 5 sends no "3:" text event; only the single "1:" is expected.
TEST(SystemBuild5, RunsTheReplaceWithoutStatusText) {
  SystemHarness h;
  ASSERT_TRUE(h.Run(5));
  const std::vector<std::string> expected = {
      "gExecute|UPDATE Dokumentvorlagen SET DokV_PropString = REPLACE(convert(nvarchar(max),DokV_PropString),"
      "'Latente_Steuern\\LatSt_Einzelgesellschaft_HGB.xltm','Latente_Steuern\\LatSt_Einzelgesellschaft_HGB_20??.xltm') "
      "WHERE DokV_Titel LIKE 'LatSt_Einzelgesellschaft_HGB';"};
  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), std::vector<std::string>{"1:"});
  EXPECT_EQ(h.area.ReadProperty("plTasksBuild5"), 1);
  // one backslash in each path
  EXPECT_EQ(std::count(expected[0].begin(), expected[0].end(), '\\'), 2);
}

// No existence check comes before the drop, so both database states produce the same drop/create
// pair.
TEST(SystemBuild6, DropsAndCreatesTheIndexOnEveryRun) {
  for (bool present : {false, true}) {
    SystemHarness h;
    if (present) h.EverythingPresent();
    ASSERT_TRUE(h.Run(6));
    const std::vector<std::string> expected = {"gDropIndex|Person_Kommunikation|Ps_Id|0",
                                               "gCreateIndex|Person_Kommunikation|Ps_Id|0"};
    EXPECT_EQ(h.Calls(), expected);
    EXPECT_EQ(h.Events(), (std::vector<std::string>{"3:Aktualisiere Tabellen - Person_Kommunikation", "1:"}));
    EXPECT_EQ(h.area.ReadProperty("plTasksBuild6"), 1);
  }
}

// Fixed register 7198, app 1060 and key 9130. Only the property string and the yearly parent vary.
// Values are SQL literal text, which is why the title carries its own quotes.
std::string UnterlagenTemplateInsert(const std::string& id, const std::string& props, const std::string& yearly) {
  return TemplateRowInsert({.id = id,
                            .regId = "7198",
                            .appId = "1060",
                            .title = "'Unterlagen'",
                            .key = "9130",
                            .resId = "117",
                            .aktenbereich = "2",
                            .props = props,
                            .aktenversion = "2",
                            .dokumentstufe = "0",
                            .createNodeOnImport = "-1",
                            .inheritPropsJahresakte = "2",
                            .parentDauerakte = "NULL",
                            .parentJahresakte = yearly,
                            .dokTyp = "7",
                            .posteingang = "-1",
                            .features = "0",
                            .apiContainer = "0"});
}

// The double space before "=" must stay, because expected calls are compared character by
// character.
const char* const kDeleteKeyMinus1 =
    "gExecute|delete from Dokumentvorlagen where App_Id = 1060 and Reg_Id  = 7198 and DokV_Key = -1";
const char* const kRenameUnterlage =
    "gExecute|update Dokumentvorlagen set DokV_Titel = 'Unterlage' where App_Id = 1060 and Reg_Id  = 7198 and "
    "DokV_Key = 9130";
// Same events for both database states. The three "1:" entries match plTasksBuild21 = 3.
const std::vector<std::string> kBuild21Events = {
    "3:Aktualisiere Daten - Dokumentvorlagen", "1:", "3:Aktualisiere Daten - Dokumentvorlagen", "1:",
    "3:Aktualisiere Daten - BRFunktion",       "1:",
};

// The maximum DokV_Id of 4711 makes the new template id 4712, which appears in the row insert and
// in all fifteen tIADokvorlagen rows. The maximum tree id of 90 gives 91. The gvGetValue answer
// 3344 is the register lookup's result and becomes flParentRegJahresakte in both inserts.
TEST(SystemBuild21, EmptyDatabaseInsertsTheTemplateThenRetitlesIt) {
  SystemHarness h;
  // Anchored at both ends with an escaped pipe, so it matches only the args
  // "Dokumentvorlagen|DokV_Id". The next pattern is anchored only at the start.
  h.Answer("glGetMaxId", "^Dokumentvorlagen\\|DokV_Id$", RuleResult{std::int64_t{4711}});
  h.Answer("glGetMaxId", "^tDokVRegTreeDefault\\|", RuleResult{std::int64_t{90}});
  // Matches the register-tree query, which RenderCalls shows as glGetRegisterId|7198|2.
  h.Answer("gvGetValue", "flRegister = 7198 AND dlAktenbereich = 2", RuleResult{std::string("3344")});
  ASSERT_TRUE(h.Run(21));

  // The expected property string comes from gsBuildPropString with register 7198, not from a
  // literal, so it follows whatever that function produces.
  const PropRows props = {
      {"lDocType", 3, "0", "7"},         {"lPostausgangBeimDrucken", 3, "0", "0"}, {"bPosteingang", 11, "0", "-1"},
      {"lErstellerTypEingang", 3, "0", "4"}, {"lAbsendertyp", 3, "0", "4"},      {"bPostausgang", 11, "0", "0"},
      {"lErstellerTypAusgang", 3, "0", "0"}, {"lEmpfaengertyp1", 3, "0", "0"},
  };
  std::vector<std::string> expected = {
      "gbRecordExists|SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130",
      "glGetRegisterId|7198|2",
      "glGetMaxId|Dokumentvorlagen|DokV_Id",
      UnterlagenTemplateInsert("4712", NewDBUPublics()->gsBuildPropString(7198, props), "3344"),
      "gbRecordExists|SELECT idDokVRegTreeDefault FROM tDokVRegTreeDefault WHERE flIDApp = 1060 AND dlDokVKey = 9130",
      "glGetMaxId|tDokVRegTreeDefault|idDokVRegTreeDefault",
      InsertText("tDokVRegTreeDefault", {{"idDokVRegTreeDefault", "91"},
                                         {"flIDApp", "1060"},
                                         {"dlDokVKey", "9130"},
                                         {"flParentRegDauerakte", "NULL"},
                                         {"flParentRegJahresakte", "3344"}}),
  };
  // One tIADokvorlagen row per listed value, in this order, each pointing at template 4712.
  for (const char* fiIA : {"1", "2", "16", "512", "8192", "131072", "262144", "524288", "1048576", "2097152",
                           "4194304", "8388608", "16777216", "33554432", "67108864"})
    expected.push_back(std::string("gExecute|INSERT INTO tIADokvorlagen (fiIA, fiDokV) VALUES (") + fiIA + ", 4712)");
  // The delete of key -1 and the retitling come after the inserts of a new template.
  expected.push_back(kDeleteKeyMinus1);
  expected.push_back(kRenameUnterlage);
  expected.push_back("gbRecordExists|SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 89");
  expected.push_back(BRFunktionInsert("89", "NORVEL Quellnet Kommunikation anzeigen", "0"));
  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), kBuild21Events);
  EXPECT_EQ(h.area.ReadProperty("plTasksBuild21"), 3);
}

// The template check finds a row, so the lookup, the id query and all inserts drop out, but the
// delete and the retitling still run.
TEST(SystemBuild21, CompleteDatabaseStillRunsTheCorrection) {
  SystemHarness h;
  h.EverythingPresent();
  ASSERT_TRUE(h.Run(21));
  const std::vector<std::string> expected = {
      "gbRecordExists|SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = 1060 AND DokV_Key = 9130",
      kDeleteKeyMinus1,
      kRenameUnterlage,
      "gbRecordExists|SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 89",
  };
  EXPECT_EQ(h.Calls(), expected);
  EXPECT_EQ(h.Events(), kBuild21Events);
}

TEST(SystemArea, CarriesExactlyItsSixBuilds) {
  CDBUpdate_System area;
  // Task count per build that the area must expose.
  const std::map<int, int> counts = {{1, 18}, {2, 5}, {3, 3}, {5, 1}, {6, 1}, {21, 3}};
  for (int b = 1; b <= 99; ++b) {
    const std::string n = std::to_string(b);
    if (auto it = counts.find(b); it != counts.end()) {
      // Streaming b into the failure message names the build that failed.
      EXPECT_EQ(area.ReadProperty("plTasksBuild" + n), it->second) << b;
      EXPECT_TRUE(area.HasMethod("gbUpdateBuild" + n)) << b;
    } else {
      EXPECT_FALSE(area.HasProperty("plTasksBuild" + n)) << b;
      EXPECT_FALSE(area.HasMethod("gbUpdateBuild" + n)) << b;
    }
  }
}

}  // namespace
}  // namespace xemy::testing
