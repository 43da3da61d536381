// The office organisation area against the in-memory update server and the real helper
// library: template features, and the matter, activity and fee basis of build 21.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "module/areas/dbupdate_korg.h"
#include "host/dbu_error.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"
#include "tests/support/server_rules.h"

namespace xemy {
namespace {

using Lines = std::vector<std::string>;

// Build 3 and build 21 run the same update and differ only in the dlFeatures value written (2 or
// 34).
const std::string kFeatures3 = "UPDATE Dokumentvorlagen SET Dokumentvorlagen.dlFeatures = 2 where Dokumentvorlagen.App_Id=1850";
const std::string kFeatures21 =
    "UPDATE Dokumentvorlagen SET Dokumentvorlagen.dlFeatures = 34 where Dokumentvorlagen.App_Id=1850";
// Answered with 3 in BaseRows; that value opens the fee schedule row in kGebVOInsert.
const std::string kFeeSchedule =
    "SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = 1";
// Answered with 7; the matter check and insert use it as AufArt_Id, and the order group query
// filters on it.
const std::string kOrderType = "SELECT AufArt_Id FROM dbo.AuftragsArt_v4 WHERE AufArt_Name like 'Lieferung%'";
// Answered with 12, which becomes flAuftragsgruppe, the last value of the matter insert.
const std::string kOrderGroup = "SELECT idAuftragsgruppe FROM  tAuftragsgruppen WHERE flAufArt = 7";
const std::string kMatterCheck = "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = 104 AND AufArt_Id = 7";
const std::string kMatterInsertHead =
    "INSERT INTO Angelegenheit_v4 (Ang_Id , AufArt_Id, Ang_Nr, Ang_P16, Ang_GGWKenner, diAbrechArt, diDarstellArt, "
    "Ang_Name, flGgwBasis, flAuftragsgruppe) VALUES (";
const std::string kGebVOHead =
    "INSERT INTO Angelegenheit_GebVO (GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, "
    "AGV_RgText, AGV_Teiler, AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) VALUES (";
// 31 is the highest Ang_Id (30) plus one, followed by order type 7. The group 12 comes last, after
// NULL for flGgwBasis.
const std::string kMatterInsert =
    kMatterInsertHead + "31, 7, 104, 0, 0, 4, 0, 'NORVEL Quellnet - Digitaler Finanzbericht', NULL, 12)";
// Fee schedule 3 from kFeeSchedule, then the new matter id 31.
const std::string kGebVOInsert = kGebVOHead + "3, 31, NULL, 1, 6, '', 'NORVEL Quellnet - Digitaler Finanzbericht', 0, 0, 0, 0, 0)";
const std::string kActivityCheck = "SELECT idTat FROM tTaetigkeit WHERE dcName = 'Zedez-Servicegebühr'";
// Id 5 is the highest idTat (4) plus one.
const std::string kActivityInsert =
    "INSERT INTO tTaetigkeit (idTat, dcName, dwWert) VALUES ( 5, 'Zedez-Servicegebühr', '6.00')";
// Links matter 31 to activity 5; the activity id changes with an existing activity, as with 77
// below.
const std::string kLinkCheck = "SELECT idAngTat FROM  tAngelegenheitTaetigkeit WHERE fiAng = 31  AND fiTat = 5";
// Id 2 is the highest idAngTat (1) plus one.
const std::string kLinkInsert = "INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( 2, 31, 5)";
const std::string kFeeBasisCheck = "SELECT idGgwBasis FROM  tGgwBasis WHERE dsKenner = '819903'";
// Id 4 is the highest idGgwBasis (3) plus one.
const std::string kFeeBasisInsert =
    "INSERT INTO tGgwBasis (idGgwBasis, dsKenner, dsBezeichnung, dsBerechText,dsRechtsgrundlage, dlType) VALUES ( 4, "
    "'819903', 'Zedez-Servicegebühr', 'Zedez-Servicegebühr', '', 1)";
// Gives the activity the fee basis key '819903'; this runs only after the fee basis row has just
// been inserted.
const std::string kActivityKey = "UPDATE tTaetigkeit SET dlGGWKenner = '819903' WHERE dcName = 'Zedez-Servicegebühr'";

// Log events render as code 5, then procedure|text|marker, as in the frame tests.
const std::string kLogNoOrderType =
    "5:mINSERTAngelegenheit_v4_B21|Die Auftragsart für Lieferungen kann nicht ermittelt werden.|--> INFORMATION";
const std::string kLogMatterExists =
    "5:mINSERTAngelegenheit_v4_B21|Die Angelegenheit 7/104 liegt bereits vor und kann nicht als Angelegenheit "
    "'NORVEL Quellnet - Digitaler Finanzbericht' eingefügt werden.|--> INFORMATION";
const std::string kLogActivityExists =
    "5:mInsertTaetigkeit|Die Tätigkeit : 'Zedez-Servicegebühr' ist bereits angelegt.|--> INFORMATION";

using testing::Answers;
using testing::Exactly;
using testing::Fails;

// Runs the office organisation area against the in-memory server. Rules set per test decide what
// each query answers, and the server's call list and the sink's events are compared with the
// expected order.
class KOrgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area.SetStatusSink(&sink);
    area.fConstructor(server);
  }

  // The error array is reset first so a previous run's failure cannot pass the next check.
  bool Run(int build) {
    error.reset();
    return area.CallMethod("gbUpdateBuild" + std::to_string(build), error);
  }
  // Renders each call as "op:args"; glGetMaxId args appear as "table|column".
  Lines Calls() const {
    Lines out;
    for (const auto& c : server.Calls()) out.push_back(c.op + ":" + c.args);
    return out;
  }
  Lines Events() const { return sink.Rendered(); }

  // The base rows the new entries hang on: fee schedule 3, order type 7 with order group 12,
  // and the highest ids of the tables.
  void BaseRows(bool orderType = true, bool orderGroup = true) {
    // The fee schedule answer is always set; the order type and order group rules can be dropped
    // to test their absence.
    server.AddRule(Answers("gvGetValue", Exactly(kFeeSchedule), std::string("3")));
    if (orderType) {
      server.AddRule(Answers("gbRecordExists", Exactly(kOrderType), true));
      server.AddRule(Answers("gvGetValue", Exactly(kOrderType), std::string("7")));
    }
    if (orderGroup) {
      server.AddRule(Answers("gbRecordExists", Exactly(kOrderGroup), true));
      server.AddRule(Answers("gvGetValue", Exactly(kOrderGroup), std::string("12")));
    }
    // The highest ids make the new ids 31, 5, 2 and 4 used in the expected statements.
    server.AddRule(Answers("glGetMaxId", Exactly("Angelegenheit_v4|Ang_Id"), std::int64_t{30}));
    server.AddRule(Answers("glGetMaxId", Exactly("tTaetigkeit|idTat"), std::int64_t{4}));
    server.AddRule(Answers("glGetMaxId", Exactly("tAngelegenheitTaetigkeit|idAngTat"), std::int64_t{1}));
    server.AddRule(Answers("glGetMaxId", Exactly("tGgwBasis|idGgwBasis"), std::int64_t{3}));
  }
  void MatterExists() { server.AddRule(Answers("gbRecordExists", Exactly(kMatterCheck), true)); }
  void ActivityExists(const std::string& id) {
    server.AddRule(Answers("gbRecordExists", Exactly(kActivityCheck), true));
    // An existing activity also answers its id, which the link then uses instead of a new one.
    server.AddRule(Answers("gvGetValue", Exactly(kActivityCheck), id));
  }
  void FeeBasisExists() { server.AddRule(Answers("gbRecordExists", Exactly(kFeeBasisCheck), true)); }

  CMemoryUpdateServer server;
  testing::RecordingSink sink;
  CDBUpdate_KOrg area;
  std::optional<ErrorArray> error;
};

// Build 1 has no tasks, build 3 one and build 21 two. Builds in between have no property at all,
// and running build 1 touches nothing.
TEST_F(KOrgTest, TaskCountsAndEmptyBuild1) {
  EXPECT_EQ(area.ReadProperty("plTasksBuild1"), 0);
  EXPECT_EQ(area.ReadProperty("plTasksBuild3"), 1);
  EXPECT_EQ(area.ReadProperty("plTasksBuild21"), 2);
  for (int build : {2, 4, 6, 20}) EXPECT_FALSE(area.HasProperty("plTasksBuild" + std::to_string(build))) << build;
  EXPECT_TRUE(Run(1));
  EXPECT_FALSE(error.has_value());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(area.msStatusPrefix().empty());
}

// Build 3 has no existence check, so the same update is sent on every run. The events are the
// caption text and one status update for the task.
TEST_F(KOrgTest, Build3SetsTheFeaturesEveryRun) {
  for (int run = 0; run < 2; ++run) {
    server.ClearCalls();
    sink.events.clear();
    ASSERT_TRUE(Run(3));
    EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:"}));
    EXPECT_EQ(Calls(), (Lines{"gExecute:" + kFeatures3}));
  }
}

// On a fresh database every row is inserted. The first task updates the features. The second reads
// the fee schedule, order type and group, inserts the matter and its fee row, and then inserts the
// activity and the link. It refreshes their tables, then adds the fee basis and sets the
// activity's key. Highest ids are read before each check, but the link's only after its check.
TEST_F(KOrgTest, Build21OnFreshDatabase) {
  BaseRows();
  ASSERT_TRUE(Run(21));
  EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:", "3:Aktualisiere Daten - Angelegenheit_v4",
                             "3:Aktualisiere Daten - tTaetigkeit", "3:Aktualisiere Daten - tGgwBasis", "1:"}));
  EXPECT_EQ(Calls(), (Lines{
                         "gExecute:" + kFeatures21,
                         "gvGetValue:" + kFeeSchedule,
                         "gbRecordExists:" + kOrderType,
                         "gvGetValue:" + kOrderType,
                         "gbRecordExists:" + kOrderGroup,
                         "gvGetValue:" + kOrderGroup,
                         "glGetMaxId:Angelegenheit_v4|Ang_Id",
                         "gbRecordExists:" + kMatterCheck,
                         "gExecute:" + kMatterInsert,
                         "gExecute:" + kGebVOInsert,
                         "glGetMaxId:tTaetigkeit|idTat",
                         "gbRecordExists:" + kActivityCheck,
                         "gExecute:" + kActivityInsert,
                         "gRefreshTable:tTaetigkeit",
                         "gbRecordExists:" + kLinkCheck,
                         "glGetMaxId:tAngelegenheitTaetigkeit|idAngTat",
                         "gExecute:" + kLinkInsert,
                         "gRefreshTable:tAngelegenheitTaetigkeit",
                         "gRefreshTable:Angelegenheit_v4",
                         "gbRecordExists:" + kFeeBasisCheck,
                         "glGetMaxId:tGgwBasis|idGgwBasis",
                         "gExecute:" + kFeeBasisInsert,
                         "gRefreshTable:tGgwBasis",
                         "gExecute:" + kActivityKey,
                     }));
}

// With all rows present, each procedure logs what exists and inserts nothing. The activity's id is
// read, but no link is checked. The fee basis check is the last call, so the activity key is not
// updated.
TEST_F(KOrgTest, Build21OnUpdatedDatabase) {
  BaseRows();
  MatterExists();
  ActivityExists("5");
  FeeBasisExists();
  ASSERT_TRUE(Run(21));
  EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:", "3:Aktualisiere Daten - Angelegenheit_v4",
                             kLogMatterExists, "3:Aktualisiere Daten - tTaetigkeit", kLogActivityExists,
                             "3:Aktualisiere Daten - tGgwBasis", "1:"}));
  EXPECT_EQ(Calls(), (Lines{
                         "gExecute:" + kFeatures21,
                         "gvGetValue:" + kFeeSchedule,
                         "gbRecordExists:" + kOrderType,
                         "gvGetValue:" + kOrderType,
                         "gbRecordExists:" + kOrderGroup,
                         "gvGetValue:" + kOrderGroup,
                         "glGetMaxId:Angelegenheit_v4|Ang_Id",
                         "gbRecordExists:" + kMatterCheck,
                         "glGetMaxId:tTaetigkeit|idTat",
                         "gbRecordExists:" + kActivityCheck,
                         "gvGetValue:" + kActivityCheck,  // no link without a new matter
                         "gRefreshTable:Angelegenheit_v4",
                         "gbRecordExists:" + kFeeBasisCheck,
                     }));
}

// Without an order type the matter procedure logs this and the rest of the task is skipped. The
// build still succeeds, and the final status update still comes.
TEST_F(KOrgTest, WithoutOrderTypeNothingIsInsertedAndTheBuildSucceeds) {
  BaseRows(false, false);
  ASSERT_TRUE(Run(21));
  EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:", "3:Aktualisiere Daten - Angelegenheit_v4",
                             kLogNoOrderType, "1:"}));
  EXPECT_EQ(Calls(), (Lines{"gExecute:" + kFeatures21, "gvGetValue:" + kFeeSchedule, "gbRecordExists:" + kOrderType}));
}

// Calls 0–3 are the features update, the fee schedule and the order type check and value. Without
// a group, no value is read, so the max id call moves up to index 5 and the matter insert gets
// NULL as its group.
TEST_F(KOrgTest, OrderTypeWithoutOrderGroupInsertsNullGroup) {
  BaseRows(true, false);
  ASSERT_TRUE(Run(21));
  const Lines calls = Calls();
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[4], "gbRecordExists:" + kOrderGroup);
  EXPECT_EQ(calls[5], "glGetMaxId:Angelegenheit_v4|Ang_Id");  // no value read for a group that is not there
  EXPECT_EQ(calls[7],
            "gExecute:" + kMatterInsertHead + "31, 7, 104, 0, 0, 4, 0, 'NORVEL Quellnet - Digitaler Finanzbericht', NULL, NULL)");
  EXPECT_EQ(calls[8], "gExecute:" + kGebVOInsert);
}

// Calls 0–7 are the features, fee schedule, order type, group, max id and matter check; the tail
// starts after them. An existing matter gets no fee row and no link, yet the activity, fee basis
// and activity key still follow.
TEST_F(KOrgTest, ExistingMatterGetsNoRowsButTheActivityAndFeeBasisFollow) {
  BaseRows();
  MatterExists();
  ASSERT_TRUE(Run(21));
  EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:", "3:Aktualisiere Daten - Angelegenheit_v4",
                             kLogMatterExists, "3:Aktualisiere Daten - tTaetigkeit", "3:Aktualisiere Daten - tGgwBasis",
                             "1:"}));
  const Lines calls = Calls();
  const Lines tail(calls.begin() + 8, calls.end());
  EXPECT_EQ(tail, (Lines{
                      "glGetMaxId:tTaetigkeit|idTat",
                      "gbRecordExists:" + kActivityCheck,
                      "gExecute:" + kActivityInsert,
                      "gRefreshTable:tTaetigkeit",
                      "gRefreshTable:Angelegenheit_v4",
                      "gbRecordExists:" + kFeeBasisCheck,
                      "glGetMaxId:tGgwBasis|idGgwBasis",
                      "gExecute:" + kFeeBasisInsert,
                      "gRefreshTable:tGgwBasis",
                      "gExecute:" + kActivityKey,
                  }));
  for (const auto& c : calls) {
    EXPECT_EQ(c.find("Angelegenheit_GebVO"), std::string::npos) << c;
    EXPECT_EQ(c.find("INSERT INTO tAngelegenheitTaetigkeit"), std::string::npos) << c;
  }
}

// Calls 0–9 run up to the GebVO insert, so the slice starts at the activity. The existing activity
// is not inserted again, and its id 77 goes into the link check and link insert.
TEST_F(KOrgTest, ExistingActivityKeepsItsValueAndItsIdIsLinked) {
  BaseRows();
  ActivityExists("77");
  ASSERT_TRUE(Run(21));
  const Lines calls = Calls();
  const Lines middle(calls.begin() + 10, calls.begin() + 18);
  EXPECT_EQ(middle, (Lines{
                        "glGetMaxId:tTaetigkeit|idTat",
                        "gbRecordExists:" + kActivityCheck,
                        "gvGetValue:" + kActivityCheck,
                        "gbRecordExists:SELECT idAngTat FROM  tAngelegenheitTaetigkeit WHERE fiAng = 31  AND fiTat = 77",
                        "glGetMaxId:tAngelegenheitTaetigkeit|idAngTat",
                        "gExecute:INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( 2, 31, 77)",
                        "gRefreshTable:tAngelegenheitTaetigkeit",
                        "gRefreshTable:Angelegenheit_v4",
                    }));
  const Lines events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), kLogActivityExists), events.end());
  for (const auto& c : calls) EXPECT_EQ(c.find("INSERT INTO tTaetigkeit"), std::string::npos) << c;
}

// An existing link skips both the insert and the refresh of the link table.
TEST_F(KOrgTest, ExistingLinkIsNotInsertedAgain) {
  BaseRows();
  server.AddRule(Answers("gbRecordExists", Exactly(kLinkCheck), true));
  ASSERT_TRUE(Run(21));
  for (const auto& c : Calls()) {
    EXPECT_EQ(c.find("INSERT INTO tAngelegenheitTaetigkeit"), std::string::npos) << c;
    EXPECT_NE(c, "gRefreshTable:tAngelegenheitTaetigkeit");
  }
}

// The activity is new, but the fee basis exists, so the key update is left out and the fee basis
// check ends the calls.
TEST_F(KOrgTest, ExistingFeeBasisLeavesTheActivityKeyAloneEvenForANewActivity) {
  BaseRows();
  FeeBasisExists();
  ASSERT_TRUE(Run(21));
  const Lines calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "gExecute:" + kActivityInsert), calls.end());
  EXPECT_EQ(calls.back(), "gbRecordExists:" + kFeeBasisCheck);
  for (const auto& c : calls) EXPECT_EQ(c.find("dlGGWKenner"), std::string::npos) << c;
}

// A missing, null or non-numeric fee schedule fails with kErrTypeMismatch before the order type is
// asked. The source starts with "XemyDBU1902" and then the procedure, and the description carries
// the query. The features update from the first task stays in the calls, and no status update
// follows the second caption.
TEST_F(KOrgTest, WithoutFeeScheduleTheBuildFailsAndTheFeatureUpdateStays) {
  struct Case {
    const char* name;
    // With no answer no rule is added, so the query returns no row.
    std::optional<RuleResult> answer;  // nullopt: no row
  };
  const Case cases[] = {{"no row", std::nullopt}, {"null", RowSet({{DbCell()}})}, {"not a number", std::string("x")}};
  for (const auto& c : cases) {
    // Rules, calls and events are cleared so one case's setup cannot reach the next.
    server.ClearRules();
    server.ClearCalls();
    sink.events.clear();
    if (c.answer) server.AddRule(Answers("gvGetValue", Exactly(kFeeSchedule), *c.answer));
    server.AddRule(Answers("gbRecordExists", Exactly(kOrderType), true));
    EXPECT_FALSE(Run(21)) << c.name;
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->number, kErrTypeMismatch) << c.name;
    EXPECT_EQ(error->description, "Typen unverträglich\r\n" + kFeeSchedule) << c.name;
    EXPECT_EQ(error->source, "XemyDBU1902\r\nXemyDBU1902.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B21") << c.name;
    EXPECT_EQ(Calls(), (Lines{"gExecute:" + kFeatures21, "gvGetValue:" + kFeeSchedule})) << c.name;
    EXPECT_EQ(Events(), (Lines{"3:Aktualisiere Tabellen - Dokumentvorlagen", "1:",
                               "3:Aktualisiere Daten - Angelegenheit_v4"}))
        << c.name;
  }
}

// Each failure names the procedures it passed and carries their statements, innermost first.
TEST_F(KOrgTest, FailuresCarryProcedureNamesAndStatements) {
  // Source lines run from the failing procedure outward, and statements are listed the same way.
  // An outer procedure adds the last statement it ran before the failing call: for the activity
  // insert that is the GebVO insert, or the matter check when the matter exists. A refresh failure
  // carries only that outer statement. steps counts the tasks finished first: 0 in build 3, 1 in
  // build 21.
  const std::string matter = "XemyDBU1902.CDBUpdate_KOrg.mINSERTAngelegenheit_v4_B21";
  struct Case {
    const char* name;
    int build;
    ServerRule failure;
    bool matterExists;
    Lines sourceLines;       // after the server's own line
    Lines statements;        // appended to the description, in order
    int steps;
  };
  const Case cases[] = {
      {"build 3 features", 3, Fails("gExecute", "dlFeatures = 2", 50701), false,
       {"XemyDBU1902.CDBUpdate_KOrg.mUPDATEDokumentVorlage_V1902_Build3"}, {kFeatures3}, 0},
      {"build 21 features", 21, Fails("gExecute", "dlFeatures = 34", 50702), false,
       {"XemyDBU1902.CDBUpdate_KOrg.mUPDATEDokumentVorlage_V1902_Build21"}, {kFeatures21}, 0},
      {"order type query", 21, Fails("gbRecordExists", Exactly(kOrderType), 50703), false, {matter}, {kOrderType}, 1},
      {"order group query", 21, Fails("gvGetValue", Exactly(kOrderGroup), 50704), false, {matter}, {kOrderGroup}, 1},
      {"matter check", 21, Fails("gbRecordExists", Exactly(kMatterCheck), 50705), false, {matter}, {kMatterCheck}, 1},
      {"matter insert", 21, Fails("gExecute", Exactly(kMatterInsert), 50706), false, {matter}, {kMatterInsert}, 1},
      {"fee schedule row", 21, Fails("gExecute", Exactly(kGebVOInsert), 50707), false, {matter}, {kGebVOInsert}, 1},
      {"activity insert", 21, Fails("gExecute", Exactly(kActivityInsert), 50708), false,
       {"XemyDBU1902.CDBUpdate_KOrg.mInsertTaetigkeit", matter}, {kActivityInsert, kGebVOInsert}, 1},
      {"link insert", 21, Fails("gExecute", Exactly(kLinkInsert), 50709), false,
       {"XemyDBU1902.CDBUpdate_KOrg.mInsertTaetigkeit", matter}, {kLinkInsert, kGebVOInsert}, 1},
      {"activity of an existing matter", 21, Fails("gExecute", "^INSERT INTO tTaetigkeit", 50710), true,
       {"XemyDBU1902.CDBUpdate_KOrg.mInsertTaetigkeit", matter},
       {"INSERT INTO tTaetigkeit (idTat, dcName, dwWert) VALUES ( 5, 'Zedez-Servicegebühr', '6.00')", kMatterCheck}, 1},
      {"fee basis insert", 21, Fails("gExecute", Exactly(kFeeBasisInsert), 50711), false,
       {"XemyDBU1902.CDBUpdate_KOrg.mINSERTtGGWBasis", matter}, {kFeeBasisInsert, kGebVOInsert}, 1},
      {"activity key", 21, Fails("gExecute", Exactly(kActivityKey), 50712), true,
       {"XemyDBU1902.CDBUpdate_KOrg.mINSERTtGGWBasis", matter}, {kActivityKey, kMatterCheck}, 1},
      {"refresh", 21, Fails("gRefreshTable", "^Angelegenheit_v4$", 50713), false, {matter}, {kGebVOInsert}, 1},
  };
  for (const auto& c : cases) {
    server.ClearRules();
    server.ClearCalls();
    sink.events.clear();
    // Added before BaseRows, which answers some of the same calls (the order type query, for one);
    // each case still expects the failure.
    server.AddRule(c.failure);
    if (c.matterExists) MatterExists();
    BaseRows();
    EXPECT_FALSE(Run(c.build)) << c.name;
    ASSERT_TRUE(error.has_value()) << c.name;
    std::string source = "srvDBU";
    for (const auto& l : c.sourceLines) source += "\r\n" + l;
    // The server's own line from Fails is "srvDBU" in the source and "Serverfehler <number>" in
    // the description; both are rebuilt here from the returned number.
    std::string description = "Serverfehler " + std::to_string(error->number);
    for (const auto& s : c.statements) description += "\r\n" + s;
    EXPECT_EQ(error->source, source) << c.name;
    EXPECT_EQ(error->description, description) << c.name;
    int steps = 0;
    for (const auto& e : sink.events) steps += e.code == eStatusUpdate;
    EXPECT_EQ(steps, c.steps) << c.name;
  }
}

TEST_F(KOrgTest, UsedUpIdRangeFailsInsteadOfWrappingRound) {
  // Added before BaseRows' answer of 30 for the same call, and the overflow below shows this one
  // is used. One more than 2147483647 fails with error 6 instead of wrapping. The description
  // carries the order group query, the last statement sent before the id was computed, and no
  // INSERT reaches the server.
  server.AddRule(Answers("glGetMaxId", Exactly("Angelegenheit_v4|Ang_Id"), std::int64_t{2147483647}));
  BaseRows();
  EXPECT_FALSE(Run(21));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->number, 6);
  EXPECT_EQ(error->description, "Überlauf\r\n" + kOrderGroup);
  for (const auto& c : Calls()) EXPECT_EQ(c.find("INSERT"), std::string::npos) << c;
}

}  // namespace
}  // namespace xemy
