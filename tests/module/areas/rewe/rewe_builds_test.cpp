// Each build of the accounting area on an empty and on an already-updated database: the calls
// that reach the update server and the events that reach the host.
#include "rewe_fixture.h"

namespace xemy::rewe_test {
namespace {

using Lines = std::vector<std::string>;

// Checks every carried build from two sides: its task count is readable as the property
// plTasksBuild plus the number, and its gbUpdateBuild method exists; builds that are not carried
// must fail the property read and lack the method.
TEST_F(ReweTest, TaskCountsAndNoOtherBuilds) {
  // Pairs of build and expected task count; build 1 counts 8, the same as the eight "1:" step
  // events in Build1OnEmptyDatabase and the Steps() value in Build1OnUpdatedDatabase.
  const std::pair<int, int> counts[] = {{1, 8}, {2, 2}, {3, 1}, {6, 1}, {21, 1}};
  for (auto [build, count] : counts) {
    EXPECT_EQ(area.ReadProperty("plTasksBuild" + std::to_string(build)), count) << build;
    EXPECT_TRUE(area.HasMethod("gbUpdateBuild" + std::to_string(build))) << build;
  }
  // Builds on both sides of the carried ones, so a gap in the numbering must be reported as
  // missing rather than skipped over.
  for (int build : {4, 5, 7, 20, 22}) {
    try {
      area.ReadProperty("plTasksBuild" + std::to_string(build));
      // Reached only when the read did not throw, which means the build is wrongly carried.
      ADD_FAILURE() << "build " << build << " is not carried";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), kErrMissingMember);
    }
    EXPECT_FALSE(area.HasMethod("gbUpdateBuild" + std::to_string(build)));
  }
}

// With no rules on the server, every check answers so that each task makes its change, which gives
// the longest call list of the build.
TEST_F(ReweTest, Build1OnEmptyDatabase) {
  ASSERT_TRUE(Run(1));
  EXPECT_FALSE(error.has_value());
  // Each task posts a "3:" status text and then one "1:" step; the tKontoauszug task posts its
  // text twice before its single step.
  EXPECT_EQ(Events(), (Lines{
                          "3:Aktualisiere Tabellen - STM_BKtoZusatz", "1:",
                          "3:Aktualisiere Tabellen - Steuersatz", "1:",
                          "3:Aktualisiere Tabellen - Buchungssatz", "1:",
                          "3:Aktualisiere Tabellen - Person_Wirtschaftsjahr", "1:",
                          "3:Aktualisiere Daten - Applikationen", "1:",
                          "3:Aktualisiere Daten - Dokumentvorlagen", "1:",
                          "3:Aktualisiere Tabellen - tKontoauszugRegelBU", "1:",
                          "3:Aktualisiere Tabellen - tKontoauszug",
                          "3:Aktualisiere Tabellen - tKontoauszug", "1:",
                      }));
  const Lines calls = Calls();
  // ASSERT rather than EXPECT, so the ranges and indexes below never reach past the end when the
  // count is wrong.
  ASSERT_EQ(calls.size(), 26u) << ::testing::PrintToString(calls);
  // Each column task asks first and adds only after a no. The Steuersatz task asks about both
  // columns and adds them in one call.
  EXPECT_EQ(Lines(calls.begin(), calls.begin() + 11), (Lines{
                                                          "gbColumnExists:STM_BKtoZusatz|dcImportInfo",
                                                          "gAddColumns:STM_BKtoZusatz|dcImportInfo",
                                                          "gbColumnExists:Steuersatz|dlKtoVStFolgepabz",
                                                          "gbColumnExists:Steuersatz|dlKtoUStFolgepfaellig",
                                                          "gAddColumns:Steuersatz|dlKtoVStFolgepabz,dlKtoUStFolgepfaellig",
                                                          "gbColumnExists:Buchungssatz|ddtLDatum",
                                                          "gAddColumns:Buchungssatz|ddtLDatum",
                                                          "gbColumnExists:Person_Wirtschaftsjahr|dbFibuLeistungsmonat",
                                                          "gAddColumns:Person_Wirtschaftsjahr|dbFibuLeistungsmonat",
                                                          "gbRecordExists:" + kAppCheck,
                                                          "gExecute:" + kAppInsert,
                                                      }));
  // The template (its 51 values are checked on their own) with the register tree row and the link.
  EXPECT_EQ(calls[11], "gbRecordExists:" + kTemplateCheck);
  // The register lookup has no answer here, so the register tree row below gets 0 as its parent.
  EXPECT_EQ(calls[12], "gvGetValue:" + kRegisterQuery);
  // With no max id answered, the new template gets DokV_Id 1, which the tAktentypDV link below
  // reuses as flDokV.
  EXPECT_EQ(calls[13], "glGetMaxId:Dokumentvorlagen|DokV_Id");
  // rfind with position 0 matches only at the start, so this checks just the statement's prefix.
  EXPECT_EQ(calls[14].rfind("gExecute:INSERT INTO Dokumentvorlagen (DokV_Id, Reg_Id, App_Id,", 0), 0u) << calls[14];
  // Calls 15 to 23 hold the register tree row with id 1 and parent 0, the file type 4 link to
  // template 1, the tKontoauszugRegelBU task that asks only about dcBeleg1 yet adds both columns,
  // and the first resize to 255.
  EXPECT_EQ(Lines(calls.begin() + 15, calls.begin() + 24),
            (Lines{
                "gbRecordExists:" + kRegTreeCheck,
                "glGetMaxId:tDokVRegTreeDefault|idDokVRegTreeDefault",
                "gExecute:INSERT INTO tDokVRegTreeDefault (idDokVRegTreeDefault, flIDApp, dlDokVKey, "
                "flParentRegDauerakte, flParentRegJahresakte) VALUES (1, 4109, 1, 0, NULL)",
                "gExecute:INSERT INTO tAktentypDV (flAktentyp, flDokV) VALUES (4, 1)",
                "gbColumnExists:tKontoauszugRegelBU|dcBeleg1",
                "gAddColumns:tKontoauszugRegelBU|dcBeleg1,dcBeleg2",
                "gvGetValue:" + kIndexQuery,  // no index: neither dropped nor created
                "gvGetValue:" + kSizeKontoNr,
                "gSetColumnSize:tKontoauszug|dcBKKontoNr|255",
            }));
  // The resize task asks for and sets the bank code column last, to size 12.
  EXPECT_EQ(calls[24], "gvGetValue:" + kSizeBLZ);
  EXPECT_EQ(calls[25], "gSetColumnSize:tKontoauszug|dcBKBLZ|12");
}

// MakeUpdated answers every check as already done, so no column, record or size change is made,
// but the index exists and is dropped and created again.
TEST_F(ReweTest, Build1OnUpdatedDatabaseChangesNothingButRebuildsTheIndex) {
  MakeUpdated();
  ASSERT_TRUE(Run(1));
  // The step count matches build 1's eight tasks; the 17 events are 7 tasks × 2, plus two texts
  // and one step from the tKontoauszug task.
  EXPECT_EQ(Steps(), 8);
  EXPECT_EQ(Events().size(), 17u);
  // The index drop follows its existence query, and the create comes only after both size queries,
  // so both resizes fall between the drop and the create.
  EXPECT_EQ(Calls(), (Lines{
                         "gbColumnExists:STM_BKtoZusatz|dcImportInfo",
                         "gbColumnExists:Steuersatz|dlKtoVStFolgepabz",
                         "gbColumnExists:Steuersatz|dlKtoUStFolgepfaellig",
                         "gbColumnExists:Buchungssatz|ddtLDatum",
                         "gbColumnExists:Person_Wirtschaftsjahr|dbFibuLeistungsmonat",
                         "gbRecordExists:" + kAppCheck,
                         "gbRecordExists:" + kTemplateCheck,
                         "gbColumnExists:tKontoauszugRegelBU|dcBeleg1",
                         "gvGetValue:" + kIndexQuery,
                         "gExecute:" + kIndexDrop,
                         "gvGetValue:" + kSizeKontoNr,
                         "gvGetValue:" + kSizeBLZ,
                         "gExecute:" + kIndexCreate,
                     }));
}

// Both caption checks find nothing to correct on an empty database, so no update follows them,
// while the missing file type 8 link is inserted.
TEST_F(ReweTest, Build2OnEmptyDatabaseLinksFileType8) {
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:",
                             "3:Aktualisiere Tabellen - tAktenTypDV", "1:"}));
  EXPECT_EQ(Calls(), (Lines{
                         "gbRecordExists:" + kCaptionsDocCheck,
                         "gbRecordExists:" + kCaptionsPropCheck,
                         "gbRecordExists:" + kAktenTypCheck,
                         "gExecute:" + kAktenTypInsert,
                     }));
}

// Only the link check finds its record here, since MakeUpdated answers the two caption checks with
// no; the two steps still count.
TEST_F(ReweTest, Build2OnUpdatedDatabaseOnlyAsks) {
  MakeUpdated();
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(Steps(), 2);
  EXPECT_EQ(Calls(), (Lines{
                         "gbRecordExists:" + kCaptionsDocCheck,
                         "gbRecordExists:" + kCaptionsPropCheck,
                         "gbRecordExists:" + kAktenTypCheck,
                     }));
}

// Each caption column of the template of application 163 is tested and corrected on its own.
TEST_F(ReweTest, Build2CorrectsEachCaptionColumnOnItsOwn) {
  // docHoldsTwo and propHoldsTwo are the answers to the two caption checks; expected is the call
  // list without the final link check.
  struct Case {
    bool docHoldsTwo, propHoldsTwo;
    Lines expected;
  };
  // An update follows a caption check only when that check answers yes, whatever the other check
  // answers.
  const Case cases[] = {
      {true, true,
       {"gbRecordExists:" + kCaptionsDocCheck, "gExecute:" + kCaptionsDocUpdate, "gbRecordExists:" + kCaptionsPropCheck,
        "gExecute:" + kCaptionsPropUpdate}},
      {true, false,
       {"gbRecordExists:" + kCaptionsDocCheck, "gExecute:" + kCaptionsDocUpdate, "gbRecordExists:" + kCaptionsPropCheck}},
      {false, true,
       {"gbRecordExists:" + kCaptionsDocCheck, "gbRecordExists:" + kCaptionsPropCheck,
        "gExecute:" + kCaptionsPropUpdate}},
  };
  for (const auto& c : cases) {
    // A fresh server and area for each case, so neither rules nor recorded calls carry over from
    // one case to the next.
    CMemoryUpdateServer db;
    testing::RecordingSink events;
    CDBUpdate_Rewe rewe;
    rewe.SetStatusSink(&events);
    // Connected in the same order as the fixture's SetUp: the sink first, then the server.
    rewe.fConstructor(db);
    db.AddRule(Answers("gbRecordExists", Exactly(kCaptionsDocCheck), c.docHoldsTwo));
    db.AddRule(Answers("gbRecordExists", Exactly(kCaptionsPropCheck), c.propHoldsTwo));
    // Answering the link check with yes keeps the link insert out, so the check is always the last
    // call.
    db.AddRule(Answers("gbRecordExists", Exactly(kAktenTypCheck), true));
    std::optional<ErrorArray> vParam;
    // vParam receives the error, if there is one.
    ASSERT_TRUE(rewe.CallMethod("gbUpdateBuild2", vParam));
    Lines calls = Rendered(db.Calls());
    calls.pop_back();  // the file type link check
    EXPECT_EQ(calls, c.expected) << c.docHoldsTwo << c.propHoldsTwo;
  }
}

// Each of these builds runs one column task that asks about its first column and, on an empty
// database, adds the columns.
TEST_F(ReweTest, Builds3And6And21OnEmptyDatabase) {
  struct Case {
    int build;
    Lines events;
    Lines calls;
  };
  // Build 6 asks only about dcEinlVJ but adds dcEinlVJ and dcEntnVJ in one call.
  const Case cases[] = {
      {3,
       {"3:Aktualisiere Tabellen - STM_BKtoZusatz", "1:"},
       {"gbColumnExists:STM_BKtoZusatz|dcKundenNrbeiBank", "gAddColumns:STM_BKtoZusatz|dcKundenNrbeiBank"}},
      {6,
       {"3:Aktualisiere Tabellen - tSZFibuSteuern", "1:"},
       {"gbColumnExists:tSZFibuSteuern|dcEinlVJ", "gAddColumns:tSZFibuSteuern|dcEinlVJ,dcEntnVJ"}},
      {21,
       {"3:Aktualisiere Tabellen - Buchungssatz", "1:"},
       {"gbColumnExists:Buchungssatz|ZbrKontrolle", "gAddColumns:Buchungssatz|ZbrKontrolle"}},
  };
  for (const auto& c : cases) {
    // The fixture's server and sink are shared by all cases, so both are cleared to leave only the
    // current build's calls and events.
    server.ClearCalls();
    sink.events.clear();
    ASSERT_TRUE(Run(c.build)) << c.build;
    EXPECT_EQ(Events(), c.events) << c.build;
    EXPECT_EQ(Calls(), c.calls) << c.build;
  }
}

TEST_F(ReweTest, Builds3And6And21OnUpdatedDatabase) {
  MakeUpdated();
  struct Case {
    int build;
    Lines events;
    Lines calls;
  };
  // Builds 3 and 6 post their status text even when the column is already in place.
  const Case cases[] = {
      {3, {"3:Aktualisiere Tabellen - STM_BKtoZusatz", "1:"}, {"gbColumnExists:STM_BKtoZusatz|dcKundenNrbeiBank"}},
      {6, {"3:Aktualisiere Tabellen - tSZFibuSteuern", "1:"}, {"gbColumnExists:tSZFibuSteuern|dcEinlVJ"}},
      // Build 21 checks first: a column in place means no status text, but the step counts.
      {21, {"1:"}, {"gbColumnExists:Buchungssatz|ZbrKontrolle"}},
  };
  for (const auto& c : cases) {
    server.ClearCalls();
    sink.events.clear();
    ASSERT_TRUE(Run(c.build)) << c.build;
    EXPECT_EQ(Events(), c.events) << c.build;
    EXPECT_EQ(Calls(), c.calls) << c.build;
  }
}

// Runs the four builds that add columns on the same empty server, so CapturingServer::added
// collects eight tables in call order: five from build 1 and one each from builds 3, 6 and 21.
TEST_F(ReweTest, ColumnDefinitionsPassedToTheServer) {
  for (int build : {1, 3, 6, 21}) ASSERT_TRUE(Run(build)) << build;
  using F = DBUField;
  // The fields are initialised by position in DBUField's member order; each one is compared member
  // by member below.
  const std::vector<std::pair<std::string, std::vector<DBUField>>> expected = {
      {"STM_BKtoZusatz",
       {F{2, 14, 512, "||||||||||", "Zusatzinformationen für Import aus dem Bankauszug", "dcImportInfo"}}},
      {"Steuersatz",
       {F{1, 7, 0, "0", "Konto für Vorsteuer in Folgeperiode abziehbar", "dlKtoVStFolgepabz"},
        F{1, 7, 0, "0", "Konto für Umsatzsteuer in Folgeperiode fällig 13b(2) USt", "dlKtoUStFolgepfaellig"}}},
      {"Buchungssatz", {F{1, 8, 0, "", "Leistungsdatum", "ddtLDatum"}}},
      {"Person_Wirtschaftsjahr",
       {F{2, 2, 0, "0", "'Fibu Erfassung mit Leistungsmonat'", "dbFibuLeistungsmonat"}}},
      {"tKontoauszugRegelBU",
       {F{1, 14, 64, "", "Beleg 1 (Beleg-Nummer)", "dcBeleg1"}, F{1, 14, 64, "", "Beleg 2 (OP-Nummer)", "dcBeleg2"}}},
      {"STM_BKtoZusatz", {F{0, 14, 20, "", "Kundennummer bei der Bank", "dcKundenNrbeiBank"}}},
      {"tSZFibuSteuern",
       {F{0, 5, 0, "", "Einlagen Vorjahre", "dcEinlVJ"}, F{0, 5, 0, "", "Entnahmen Vorjahre", "dcEntnVJ"}}},
      {"Buchungssatz", {F{1, 2, 0, "", "ZBR Buchung mit schwachem Rating muss kontrolliert werden.", "ZbrKontrolle"}}},
  };
  // ASSERT keeps the index i, and below it k, inside added before any element is read.
  ASSERT_EQ(server.added.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(server.added[i].first, expected[i].first) << i;
    ASSERT_EQ(server.added[i].second.size(), expected[i].second.size()) << i;
    for (std::size_t k = 0; k < expected[i].second.size(); ++k) {
      const DBUField& got = server.added[i].second[k];
      const DBUField& want = expected[i].second[k];
      EXPECT_EQ(got.sName, want.sName);
      EXPECT_EQ(got.lAttributes, want.lAttributes) << want.sName;
      EXPECT_EQ(got.lType, want.lType) << want.sName;
      EXPECT_EQ(got.lSize, want.lSize) << want.sName;
      EXPECT_EQ(got.sDefault, want.sDefault) << want.sName;
      EXPECT_EQ(got.sDescription, want.sDescription) << want.sName;
    }
  }
}

// The Steuersatz task adds both columns as soon as one of them is missing, in either order.
TEST_F(ReweTest, TaxRateTaskAddsBothColumnsWhenOnlyOneExists) {
  server.AddRule(Answers("gbColumnExists", Exactly("Steuersatz|dlKtoVStFolgepabz"), true));
  ASSERT_TRUE(Run(1));
  const Lines calls = Calls();
  // Calls 2 to 4 follow the STM_BKtoZusatz check and add at positions 0 and 1.
  EXPECT_EQ(Lines(calls.begin() + 2, calls.begin() + 5),
            (Lines{"gbColumnExists:Steuersatz|dlKtoVStFolgepabz", "gbColumnExists:Steuersatz|dlKtoUStFolgepfaellig",
                   "gAddColumns:Steuersatz|dlKtoVStFolgepabz,dlKtoUStFolgepfaellig"}));

  // The other way round: the second question is put although the first said no.
  CMemoryUpdateServer db;
  CDBUpdate_Rewe rewe;
  rewe.fConstructor(db);
  db.AddRule(Answers("gbColumnExists", Exactly("Steuersatz|dlKtoVStFolgepabz"), false));
  // The specific rule is added before this catch-all one, the same order MakeUpdated uses for its
  // own specific rules.
  db.AddRule(Answers("gbColumnExists", std::nullopt, true));
  std::optional<ErrorArray> vParam;
  ASSERT_TRUE(rewe.CallMethod("gbUpdateBuild1", vParam));
  Lines steuersatz;
  for (const auto& c : Rendered(db.Calls()))
    if (c.find("Steuersatz") != std::string::npos) steuersatz.push_back(c);
  EXPECT_EQ(steuersatz, (Lines{"gbColumnExists:Steuersatz|dlKtoVStFolgepabz",
                               "gbColumnExists:Steuersatz|dlKtoUStFolgepfaellig",
                               "gAddColumns:Steuersatz|dlKtoVStFolgepabz,dlKtoUStFolgepfaellig"}));
}

// In install mode 1, the application and template tasks post no status text and make no call, but
// they still post their step.
TEST_F(ReweTest, InstallMode1SkipsTheCatalogueTasksButReportsTheirSteps) {
  {
    // The scope puts install mode back to 0 when the block ends, even if the ASSERT inside it
    // returns early.
    InstallModeScope scope(1);
    ASSERT_TRUE(Run(1));
  }
  EXPECT_EQ(plInstallMode(), 0);
  EXPECT_EQ(Events(), (Lines{
                          "3:Aktualisiere Tabellen - STM_BKtoZusatz", "1:",
                          "3:Aktualisiere Tabellen - Steuersatz", "1:",
                          "3:Aktualisiere Tabellen - Buchungssatz", "1:",
                          "3:Aktualisiere Tabellen - Person_Wirtschaftsjahr", "1:",
                          "1:",
                          "1:",
                          "3:Aktualisiere Tabellen - tKontoauszugRegelBU", "1:",
                          "3:Aktualisiere Tabellen - tKontoauszug",
                          "3:Aktualisiere Tabellen - tKontoauszug", "1:",
                      }));
  // No call may touch the tables of the two catalogue tasks.
  for (const auto& c : Calls()) {
    EXPECT_EQ(c.find("Applikationen"), std::string::npos) << c;
    EXPECT_EQ(c.find("Dokumentvorlagen"), std::string::npos) << c;
    EXPECT_EQ(c.find("tAktentypDV"), std::string::npos) << c;
  }
  EXPECT_EQ(Calls().size(), 26u - 10u);  // two application and eight template calls

  // Any other mode runs them.
  for (std::int32_t mode : {0, 2}) {
    // Calls are cleared so that each count covers one run; the events are left to collect because
    // they are not checked here.
    server.ClearCalls();
    InstallModeScope scope(mode);
    ASSERT_TRUE(Run(1));
    EXPECT_EQ(Calls().size(), 26u) << mode;
  }
  EXPECT_EQ(plInstallMode(), 0);
}

}  // namespace
}  // namespace xemy::rewe_test
