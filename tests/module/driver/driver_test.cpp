#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "module/driver/dbupdate.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"
#include "tests/support/stand_in_area.h"
#include "tests/support/unit_trace.h"

namespace xemy {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingHost;
using testing::StandInArea;
using testing::Executed;
using testing::ReadUnits;
using testing::Rendered;

// Stand-in areas carrying builds 1, 2, 3, 4, 5, 6 and 21 between them, like the release.
struct StandIns {
  // Only build 4 finds a script under this name; its two statements are split at the GO lines, and
  // each reaches the server with its trailing CRLF kept, as the unit test below expects.
  std::map<std::string, std::string> scripts = {
      {"DBU190204", "UPDATE a SET b = 1\r\nGO\r\nUPDATE c SET d = 2\r\nGO\r\n"},
  };
  // The hooks run after the default builds are added, so a test can add builds or give an existing
  // build, such as system build 3, its own tasks.
  std::function<void(StandInArea& system)> customizeSystem;
  std::function<void(StandInArea& rewe)> customizeRewe;

  AreaSet operator()() const {
    AreaSet set;
    auto system = std::make_unique<StandInArea>("CDBUpdate_System");
    // The second argument is the task count: build 1 has 3 system and 2 accounting tasks, which
    // with the build's own step gives the "0:6" expected in the step test. The highest build
    // carried, 21, puts the target at 190221.
    system->AddQuietBuild(1, 3);
    system->AddQuietBuild(2, 1);
    system->AddQuietBuild(3, 2);
    system->AddQuietBuild(5, 1);
    system->AddQuietBuild(21, 2);
    if (customizeSystem) customizeSystem(*system);
    auto rewe = std::make_unique<StandInArea>("CDBUpdate_Rewe");
    rewe->AddQuietBuild(1, 2);
    rewe->AddQuietBuild(6, 1);
    if (customizeRewe) customizeRewe(*rewe);
    auto steuern = std::make_unique<StandInArea>("CDBUpdate_Steuern");
    // The taxes and office organisation areas carry build 1 with no tasks, so they add nothing to
    // any count.
    steuern->AddBuild(1, {});
    auto korg = std::make_unique<StandInArea>("CDBUpdate_KOrg");
    korg->AddBuild(1, {});
    set.system = std::move(system);
    set.rewe = std::move(rewe);
    set.steuern = std::move(steuern);
    set.korg = std::move(korg);
    // The lambda captures a copy, so the lookup does not depend on this StandIns once the AreaSet
    // has been returned.
    auto scriptsCopy = scripts;
    set.sql = std::make_unique<CDBUpdate_SQL>([scriptsCopy](std::string_view name) -> std::optional<std::string> {
      auto it = scriptsCopy.find(std::string(name));
      // Any other name has no script, so no build except 4 runs statements.
      if (it == scriptsCopy.end()) return std::nullopt;
      return it->second;
    });
    return set;
  }
};

class DriverTest : public ::testing::Test {
 protected:
  // SetInstallMode is a free function, so its setting outlives the module; resetting it to 0 keeps
  // the install-mode test from changing the tests that run after it.
  void TearDown() override { SetInstallMode(0); }

  // The module name gives release 19.02, base version 190200; a second gConstructor on the
  // returned object is ignored, as a later test shows.
  std::unique_ptr<CDBUpdate> Make(StandIns setup = {}) {
    auto u = std::make_unique<CDBUpdate>("XemyDBU1902", setup);
    u->gConstructor(host, server);
    return u;
  }

  // Arguments of each gSetDBVersion call in call order, each of the form "19.02.N|2x3".
  std::vector<std::string> RecordedVersions() const {
    std::vector<std::string> out;
    for (const auto& c : server.Calls())
      if (c.op == "gSetDBVersion") out.push_back(c.args);
    return out;
  }

  RecordingHost host;
  CMemoryUpdateServer server;
};

// With base 190200 and builds up to 21, the count is the number of builds above the larger of
// source and base. 190203 gives 21 - 3 = 18; a source below the release (0, 180521) counts from
// the base and gives 21; any source at or above 190221 gives 0.
TEST_F(DriverTest, PlTasksCountsOneStepPerVersionAboveSourceAndBase) {
  struct Case {
    std::int32_t source;
    std::int32_t steps;
  } cases[] = {{190300, 0}, {190299, 0}, {180521, 21}, {0, 21}, {190200, 21},
               {190203, 18}, {190221, 0}, {190230, 0}};
  auto u = Make();
  for (const auto& c : cases) EXPECT_EQ(u->plTasks(c.source), c.steps) << c.source;
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(server.Calls().empty()) << "discovery needs no database";
}

TEST_F(DriverTest, AnAreaWhoseCountIsZeroStillCarriesTheBuild) {
  StandIns setup;
  // An empty task list still adds build 30, so counting from 190200 yields 30 steps even though no
  // area carries builds 22 to 29.
  setup.customizeRewe = [](StandInArea& rewe) { rewe.AddBuild(30, {}); };
  auto u = Make(setup);
  EXPECT_EQ(u->plTasks(190200), 30);
}

// A source in a later release returns at once: no host event and no server call.
TEST_F(DriverTest, NewerReleaseIsLeftAloneWithoutAnyCall) {
  auto u = Make();
  u->gDBU(190300, 190321);
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(server.Calls().empty());
}

// 190221 is the last build and 190299 lies past it within the release; neither leaves a build to
// run, and the host sees a single cleared detail line.
TEST_F(DriverTest, SourceAtTheLastCarriedBuildOnlyClearsTheDetailLine) {
  auto u = Make();
  for (std::int32_t source : {190221, 190299}) {
    host.events.clear();
    u->gDBU(source, 190221);
    EXPECT_THAT(host.Rendered(), ElementsAre("3:")) << source;
  }
  EXPECT_EQ(server.SubscriberCount(), 0u) << "no area was connected";
  EXPECT_TRUE(server.Calls().empty());
}

// Build 7 has no area task, yet it is announced with one step, logged as one task and recorded as
// a version.
TEST_F(DriverTest, BuildThatNobodyCarriesStillStepsAndIsRecorded) {
  auto u = Make();
  u->gDBU(190206, 190221);
  const auto rendered = host.Rendered();
  ASSERT_GE(rendered.size(), 7u);
  // Rendered entries 1 to 6 hold build 7: caption, cleared detail, initialize with 1, cleared
  // detail, the step and the log entry.
  std::vector<std::string> build7(rendered.begin() + 1, rendered.begin() + 7);
  EXPECT_THAT(build7, ElementsAre("2:Aktualisierung auf Build '19.02.7'", "3:", "0:1", "3:", "1:",
                                  "5:Datenbankupdate|Datenbankupdate '19.02.7' abgeschlossen - 1 Aufgabe|--> OK"));
  // The final step of a build is an empty text, the tasks' steps an empty value.
  EXPECT_TRUE(host.events[5].value.IsText());
  // Build 7 is the first version recorded because the run starts at source 190206.
  EXPECT_EQ(RecordedVersions().front(), "19.02.7|2x3");
}

TEST_F(DriverTest, StepsAnnouncedEqualStepsSentInEveryBuild) {
  auto u = Make();
  u->gDBU(190200, 190221);
  int builds = 0;
  std::int32_t announced = -1, sent = 0;
  // Each initialize starts a fresh step count, and the count is checked against the announced
  // value at that build's Datenbankupdate log entry.
  for (const auto& e : host.events) {
    if (e.code == eStatusInitialize) {
      announced = e.value.Long();
      sent = 0;
    } else if (e.code == eStatusUpdate) {
      ++sent;
    } else if (e.code == eStatusLogEntry && e.value.Record()[0] == "Datenbankupdate") {
      EXPECT_EQ(sent, announced) << e.value.Record()[1];
      ++builds;
    }
  }
  // Going from 190200 to 190221 passes builds 1 to 21, whether or not an area carries them.
  EXPECT_EQ(builds, 21);
  // Build 1: 3 system + 0 + 0 + 2 accounting tasks, no script.
  EXPECT_THAT(host.Rendered(), ::testing::Contains("0:6"));
  // Build 4: a script of two statements only.
  EXPECT_THAT(host.Rendered(), ::testing::Contains("3:SQL-Update 190204 (Statement 2 von 2)"));
  EXPECT_THAT(host.Rendered(),
              ::testing::Contains("5:Datenbankupdate|Datenbankupdate '19.02.4' abgeschlossen - 3 Aufgaben|--> OK"));
}

// From 190203 to 190206, builds 4, 5 and 6 run, but only 19.02.4 and 19.02.5 get gSetDBVersion and
// a history row; the target build 6 is not recorded, and each history insert names the module.
TEST_F(DriverTest, VersionsBelowTheTargetAreRecordedInHistoryAndServer) {
  auto u = Make();
  u->gDBU(190203, 190206);
  EXPECT_THAT(RecordedVersions(), ElementsAre("19.02.4|2x3", "19.02.5|2x3"));
  int history = 0;
  for (const auto& c : server.Calls())
    if (c.op == "gExecute" && c.args.find("INSERT INTO tSysDBVersionHistory") == 0) {
      ++history;
      EXPECT_THAT(c.args, HasSubstr("'XemyDBU1902'"));
    }
  EXPECT_EQ(history, 2);
  EXPECT_EQ(server.SubscriberCount(), 0u) << "areas let go at the end";
}

// With install mode 1, the builds still run and log through build 21, but no version and no
// history row is written.
TEST_F(DriverTest, InstallModeOneRecordsNothing) {
  SetInstallMode(1);
  auto u = Make();
  u->gDBU(190200, 190221);
  EXPECT_TRUE(RecordedVersions().empty());
  for (const auto& c : server.Calls()) EXPECT_THAT(c.args, ::testing::Not(HasSubstr("tSysDBVersionHistory")));
  EXPECT_THAT(host.Rendered(),
              ::testing::Contains("5:Datenbankupdate|Datenbankupdate '19.02.21' abgeschlossen - 3 Aufgaben|--> OK"));
}

TEST_F(DriverTest, FailureInABuildKeepsEarlierVersionsAndStopsWithTheFiveLineChain) {
  StandIns setup;
  setup.customizeSystem = [](StandInArea& system) {
    // Build 3 of the system area gets a caption and one task whose guarded insert fails; the
    // expected error shows the Guard name as the area frame and the statement appended to the
    // description.
    system.AddBuild(3, {StandInArea::Caption(kCaptionUpdateData), StandInArea::Task([&system] {
                          std::string statement = "INSERT INTO tEMVTables (idEMVTables, dcName) VALUES (42, 'x')";
                          system.Guard("mChangeDataEMVTablesB1", statement,
                                       [&] { system.DBU().gExecute(statement); });
                        })});
  };
  // Any gExecute whose text matches tEMVTables fails with this number, source "S" and description
  // "D".
  server.AddRule(ServerRule{"gExecute", std::string("tEMVTables"), 0, std::nullopt, DBUError(-2147217900, "S", "D")});
  auto u = Make(setup);
  try {
    u->gDBU(190200, 190221);
    FAIL() << "the update must fail";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), -2147217900);
    // Each level adds to the error: the description gains the statement after a CRLF, and the
    // source gains the area method, the build dispatch, the build loop and gDBU, innermost first.
    EXPECT_EQ(e.Description(), "D\r\nINSERT INTO tEMVTables (idEMVTables, dcName) VALUES (42, 'x')");
    EXPECT_EQ(e.Source(),
              "S\r\n"
              "XemyDBU1902.CDBUpdate_System.mChangeDataEMVTablesB1\r\n"
              "XemyDBU1902.CDBUpdate.mCallByName (gbUpdateBuild3)\r\n"
              "XemyDBU1902.CDBUpdate.mUpdateBuild (3)\r\n"
              "XemyDBU1902.CDBUpdate.gDBU");
  }
  // Builds 1 and 2 were recorded before build 3 failed, and build 4 never started.
  EXPECT_THAT(RecordedVersions(), ElementsAre("19.02.1|2x3", "19.02.2|2x3"));
  EXPECT_THAT(host.Rendered(), ::testing::Not(::testing::Contains("2:Aktualisierung auf Build '19.02.4'")));
  // Five is one subscription for each AreaSet member: system, accounting, taxes, office
  // organisation and sql.
  EXPECT_EQ(server.SubscriberCount(), 5u) << "a failed update does not disconnect its areas";
}

// A failing script statement reaches the host as 50001 with the server's number in its text and
// as a field; a task's failure that wraps one keeps the field through the area's error array.
TEST_F(DriverTest, TheInnerNumberOfAFailureReachesTheHostAsAField) {
  // Each pass uses a fresh failing server, so its rule applies alone; "UPDATE c" matches the
  // second statement of build 4's script. The host gets kErrSqlScript, with the server's number as
  // InnerNumber and inside the description.
  for (const std::int32_t number : {kErrServerNotAnswering, 547}) {
    SCOPED_TRACE(number);
    CMemoryUpdateServer failing;
    failing.AddRule(ServerRule{"gExecute", std::string("UPDATE c"), 0, std::nullopt,
                               DBUError(number, "srvDBU.gExecute", "kaputt")});
    auto u = std::make_unique<CDBUpdate>("XemyDBU1902", StandIns{});
    u->gConstructor(host, failing);
    try {
      u->gDBU(190200, 190221);
      ADD_FAILURE() << "the update must fail";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), kErrSqlScript);
      EXPECT_EQ(e.InnerNumber(), number);
      EXPECT_THAT(e.Description(), HasSubstr("Fehler: kaputt; Fehlernummer: " + std::to_string(number)));
      EXPECT_THAT(e.Source(), HasSubstr("XemyDBU1902.CDBUpdate.gDBU"));
    }
  }
  // An error thrown already wrapped keeps its number and inner number; the driver adds only its
  // own frames to the source.
  StandIns setup;
  setup.customizeRewe = [](StandInArea& rewe) {
    rewe.AddBuild(8, {StandInArea::Task([] { throw DBUError(kErrSqlScript, "x", "y", kErrConnectionLost); })});
  };
  auto u = Make(setup);
  try {
    u->gDBU(190206, 190221);
    FAIL() << "the update must fail";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrSqlScript);
    EXPECT_EQ(e.InnerNumber(), kErrConnectionLost);
    EXPECT_THAT(e.Source(), HasSubstr("XemyDBU1902.CDBUpdate.mCallByName (gbUpdateBuild8)"));
  }
}

TEST_F(DriverTest, MissingMethodOrATaskFailureNumbered438IsNoWork) {
  StandIns setup;
  // A plTasksBuild7 property counts 2 for build 7 with no method to run, so the build announces 1
  // + 2 = 3 steps.
  setup.customizeSystem = [](StandInArea& system) { system.AddProperty("plTasksBuild7", [] { return 2; }); };
  setup.customizeRewe = [](StandInArea& rewe) {
    // A task failing with kErrMissingMember counts as no work: gDBU goes on and build 8 is
    // recorded.
    rewe.AddBuild(8, {StandInArea::Task([] { throw DBUError(kErrMissingMember, "x", "y"); })});
  };
  auto u = Make(setup);
  EXPECT_NO_THROW(u->gDBU(190206, 190221));
  EXPECT_THAT(host.Rendered(), ::testing::Contains("0:3"));  // build 7: 1 + 2 counted
  EXPECT_THAT(RecordedVersions(), ::testing::Contains("19.02.8|2x3"));
}

// All five areas are connected at once; an event of the server reaches the host once, through
// the area whose task caused it.
TEST_F(DriverTest, ServerEventsReachTheHostOnceThroughTheRunningArea) {
  StandIns setup;
  // Through this pointer, the task fires events on the fixture's server while the update runs.
  CMemoryUpdateServer* srv = &server;
  setup.customizeRewe = [srv](StandInArea& rewe) {
    rewe.AddBuild(6, {StandInArea::Task([srv] {
                    srv->FireStatusInformation("Server spricht");
                    srv->FireStatusInitialize(4);
                  })});
  };
  auto u = Make(setup);
  u->gDBU(190205, 190221);
  int info = 0, init4 = 0;
  for (const auto& r : host.Rendered()) {
    if (r == "2:Server spricht") ++info;
    if (r == "0:4") ++init4;
  }
  // Five areas are subscribed, yet each event arrives only once.
  EXPECT_EQ(info, 1);
  EXPECT_EQ(init4, 1);
  host.events.clear();
  server.FireStatusUpdate();
  EXPECT_TRUE(host.events.empty()) << "after the update no area listens any more";
}

// The second gConstructor changes nothing: events and calls still go to the first host and server.
TEST_F(DriverTest, SecondConstructorKeepsTheFirstObjects) {
  auto u = Make();
  RecordingHost other;
  CMemoryUpdateServer otherServer;
  u->gConstructor(other, otherServer);
  u->gDBU(190220, 190221);
  EXPECT_FALSE(host.events.empty());
  EXPECT_TRUE(other.events.empty());
  EXPECT_TRUE(otherServer.Calls().empty());
}

TEST_F(DriverTest, AfterTheDestructorTheUpdateFailsOnTheMissingHost) {
  auto u = Make();
  // gDestructor lets go of the host; the later gConstructor is ignored, so gDBU has no host and
  // fails before any event.
  u->gDestructor();
  u->gConstructor(host, server);  // ignored: the object was constructed once
  try {
    u->gDBU(190200, 190221);
    FAIL() << "gDBU must fail without a host";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrObjectMissing);
    EXPECT_THAT(e.Source(), ::testing::EndsWith("\r\nXemyDBU1902.CDBUpdate.gDBU"));
  }
  EXPECT_TRUE(host.events.empty());
}

// Every call the update makes belongs to a unit of work: a task, a script statement, or a
// version record, which holds exactly the history row and the version.
TEST_F(DriverTest, EveryCallBelongsToAUnitAndEachVersionRecordIsOneUnit) {
  // SetTraceUnits makes the server record unit boundaries among its calls; ReadUnits groups them
  // into units and reports calls outside any unit, along with nested and stray counts.
  server.SetTraceUnits(true);
  auto u = Make();
  u->gDBU(190203, 190206);
  const auto trace = ReadUnits(server.Calls());
  EXPECT_TRUE(Rendered(trace.outside).empty()) << ::testing::PrintToString(Rendered(trace.outside));
  EXPECT_EQ(trace.nested, 0);
  EXPECT_EQ(trace.stray, 0);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> statements;
  for (const auto& unit : trace.units) {
    EXPECT_EQ(unit.end, "CommitUnit");
    bool version = false;
    // A unit holding gSetDBVersion is a version record; every other unit adds its executed SQL.
    for (const auto& c : unit.calls) version |= c.op == "gSetDBVersion";
    if (version) {
      std::vector<std::string> ops;
      for (const auto& c : unit.calls)
        ops.push_back(c.op == "gExecute" ? c.args.substr(0, c.args.find(" VALUES")) + c.args.substr(c.args.find(", '"), 11)
                                         : c.op + "|" + c.args);
      records.push_back(ops);
    } else {
      for (const auto& sql : Executed(unit.calls)) statements.push_back(sql);
    }
  }
  const std::string history =
      "INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion, ddtRecorded, dcModule, dcModuleVersion, dcMachine)";
  EXPECT_THAT(records, ElementsAre(ElementsAre(history + ", '19.02.4'", "gSetDBVersion|19.02.4|2x3"),
                                   ElementsAre(history + ", '19.02.5'", "gSetDBVersion|19.02.5|2x3")));
  // Build 4's script: each statement a unit of its own.
  EXPECT_THAT(statements, ElementsAre("UPDATE a SET b = 1\r\n", "UPDATE c SET d = 2\r\n"));
  // Each script statement runs in a unit with exactly one call.
  std::size_t oneStatementUnits = 0;
  for (const auto& unit : trace.units)
    if (unit.calls.size() == 1 && unit.calls[0].op == "gExecute" && unit.calls[0].args.rfind("UPDATE ", 0) == 0)
      ++oneStatementUnits;
  EXPECT_EQ(oneStatementUnits, 2u);
}

// A task of build 3 fails after its first row: that row goes with it, builds 1 and 2 stay
// recorded, and build 3 records nothing.
TEST_F(DriverTest, AFailingTaskTakesItsRowsBackAndEarlierBuildsStay) {
  // Build 3's task inserts ids 42 and 43 under one guard; the rule's regex, with its parentheses
  // escaped, fails the second insert with 2627.
  server.SetTraceUnits(true);
  StandIns setup;
  setup.customizeSystem = [](StandInArea& system) {
    system.AddBuild(3, {StandInArea::Caption(kCaptionUpdateData), StandInArea::Task([&system] {
                          std::string statement;
                          system.Guard("mChangeDataEMVTablesB1", statement, [&] {
                            for (int id : {42, 43}) {
                              statement = "INSERT INTO tEMVTables (idEMVTables) VALUES (" + std::to_string(id) + ")";
                              system.DBU().gExecute(statement);
                            }
                          });
                        })});
  };
  server.AddRule(ServerRule{"gExecute", std::string("VALUES \\(43\\)"), 0, std::nullopt, DBUError(2627, "S", "D")});
  auto u = Make(setup);
  EXPECT_THROW(u->gDBU(190200, 190221), DBUError);
  const auto trace = ReadUnits(server.Calls());
  std::vector<std::string> kept;
  // History inserts are reduced to a marker, so the check is that only the rows of builds 1 and 2
  // are kept.
  for (const auto& sql : Executed(trace.kept))
    kept.push_back(sql.rfind("INSERT INTO tSysDBVersionHistory", 0) == 0 ? "history" : sql);
  EXPECT_THAT(kept, ElementsAre("history", "history"));
  ASSERT_FALSE(trace.units.empty());
  EXPECT_EQ(Executed(trace.units.back().calls),
            (std::vector<std::string>{"INSERT INTO tEMVTables (idEMVTables) VALUES (42)",
                                      "INSERT INTO tEMVTables (idEMVTables) VALUES (43)"}));
  // The failing unit holds both inserts and is rolled back, so row 42 goes with 43 and the version
  // stays at build 2.
  EXPECT_EQ(trace.units.back().end, "RollBackUnit");
  EXPECT_EQ(server.gsGetDBVersion("2x3"), "19.02.2");
}

// A version record that fails, at the version or at its commit, leaves neither the history row
// nor the version: the database stays at the build before.
TEST_F(DriverTest, AFailedVersionRecordLeavesTheBuildBefore) {
  // Which commit ends the record of 19.02.5, counted on a run that goes through.
  int recordCommit = 0;
  {
    // A run that succeeds on a separate server: counting CommitUnit calls up to the first one
    // after gSetDBVersion 19.02.5 gives the ordinal of the commit that closes that record, which
    // the second case then fails.
    CMemoryUpdateServer probe;
    probe.SetTraceUnits(true);
    auto v = std::make_unique<CDBUpdate>("XemyDBU1902", StandIns{});
    RecordingHost h;
    v->gConstructor(h, probe);
    v->gDBU(190203, 190206);
    int commits = 0;
    bool inRecord = false;
    for (const auto& c : probe.Calls()) {
      if (c.op == "gSetDBVersion" && c.args == "19.02.5|2x3") inRecord = true;
      if (c.op == "CommitUnit") {
        ++commits;
        if (inRecord) {
          recordCommit = commits;
          break;
        }
      }
    }
  }
  ASSERT_GT(recordCommit, 0);
  struct Case {
    const char* name;
    ServerRule rule;
  };
  // One rule fails the version call for 19.02.5 by regex and the other fails the recordCommit-th
  // commit; both must leave version 19.02.4.
  const Case cases[] = {
      {"the version fails", ServerRule{"gSetDBVersion", std::string("^19\\.02\\.5\\|"), 0, std::nullopt,
                                       DBUError(1205, "srv", "Deadlock")}},
      {"its commit fails", ServerRule{"CommitUnit", std::nullopt, recordCommit, std::nullopt,
                                      DBUError(50506, "srv", "Einheit nicht mehr ganz")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMemoryUpdateServer s;
    s.SetTraceUnits(true);
    s.AddRule(c.rule);
    RecordingHost h;
    auto v = std::make_unique<CDBUpdate>("XemyDBU1902", StandIns{});
    v->gConstructor(h, s);
    try {
      v->gDBU(190203, 190206);
      ADD_FAILURE() << "the update must fail";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.rule.error->Number());
      EXPECT_THAT(e.Source(), HasSubstr("XemyDBU1902.CDBUpdate.mUpdateBuild (5)"));
    }
    EXPECT_EQ(s.gsGetDBVersion("2x3"), "19.02.4");
    const auto trace = ReadUnits(s.Calls());
    ASSERT_FALSE(trace.units.empty());
    // The last unit holds only the history insert for 19.02.5.
    EXPECT_THAT(Executed(trace.units.back().calls), ElementsAre(HasSubstr("'19.02.5'")));
  }
}

TEST(VersionModel, VersionTextKeepsTheMinorZeroAndDropsTheBuildZero) {
  struct Case {
    std::int32_t v;
    const char* text;
  } cases[] = {{190201, "19.02.1"}, {190221, "19.02.21"}, {90201, "9.02.1"}, {190200, "19.02.0"}, {200510, "20.05.10"}};
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.v), c.text);
}

TEST(VersionModel, ReleaseComesFromCharactersEightToEleven) {
  struct Case {
    const char* name;
    std::int32_t base;
  } cases[] = {{"XemyDBU1902", 190200}, {"XemyDBU2005", 200500}, {"XemyDBUxx02", 200}, {"XemyDBU19", 190000},
               {"Xemy", 0}};
  for (const auto& c : cases) EXPECT_EQ(ReleaseFromModuleName(c.name).BaseVersion(), c.base) << c.name;
}

}  // namespace
}  // namespace xemy
