/*
 * Checks the SQL update area against an in-memory update server and a recording status sink.
 * plTasksBuild with false splits a build's script into statements without executing anything.
 * gUpdateBuild then sends those prepared statements one by one through gExecute and reports
 * progress to the sink. plTasksBuild with true only tells whether a script exists and leaves
 * nothing to run. The tests read back the recorded calls, the rendered events and the DBUError a
 * failing statement raises.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/memory/memory_server.h"
#include "module/sql/carried_scripts.h"
#include "module/sql/sql_area.h"
#include "tests/support/recording.h"
#include "tests/support/unit_trace.h"

namespace xemy {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingSink;

// Serves scripts from the map by exact name and returns nullopt for any other name. The lambda
// holds its own copy of the map, so the source outlives the argument.
ScriptSource Scripts(std::map<std::string, std::string> scripts) {
  return [scripts](std::string_view name) -> std::optional<std::string> {
    auto it = scripts.find(std::string(name));
    if (it == scripts.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CarriedScripts, TheSixBuildScriptsAreFoundByNameAndNoOther) {
  for (const char* name : {"DBU190201", "DBU190202", "DBU190203", "DBU190204", "DBU190206", "DBU190221"}) {
    auto bytes = FindCarriedScript(name);
    ASSERT_TRUE(bytes.has_value()) << name;
    EXPECT_FALSE(bytes->empty()) << name;
  }
  for (const char* name : {"DBU190205", "DBU190222", "DBU", "", "dbu190201"}) EXPECT_FALSE(FindCarriedScript(name)) << name;
}

TEST(SqlArea, CheckFormOnAnUnconstructedAreaTellsWhetherAScriptIsCarried) {
  CDBUpdate_SQL area;  // the carried scripts, never constructed
  // Builds 190201 to 190299: the check form returns 1 exactly for the six carried builds and 0 for
  // the rest, with no runner ever created.
  for (int build = 1; build <= 99; ++build) {
    const bool carried = build == 1 || build == 2 || build == 3 || build == 4 || build == 6 || build == 21;
    EXPECT_EQ(area.plTasksBuild(std::to_string(190200 + build), true), carried ? 1 : 0) << build;
  }
  EXPECT_EQ(area.Runner(), nullptr);
}

class SqlAreaTest : public ::testing::Test {
 protected:
  // Each call makes a fresh area, so a reconnect starts with nothing counted; the server and its
  // recorded calls are kept across connects.
  void Connect(std::map<std::string, std::string> scripts) {
    area = std::make_unique<CDBUpdate_SQL>(Scripts(std::move(scripts)));
    area->SetStatusSink(&sink);
    area->fConstructor(server);
  }
  // Arguments of the gExecute calls in call order, which are the statements' texts.
  std::vector<std::string> Executed() const {
    std::vector<std::string> out;
    for (const auto& c : server.Calls())
      if (c.op == "gExecute") out.push_back(c.args);
    return out;
  }
  CMemoryUpdateServer server;
  RecordingSink sink;
  std::unique_ptr<CDBUpdate_SQL> area;
};

// Four statements, each closed by a GO line; the third is the one the statistics rules below
// match.
const char* kFourStatements =
    "UPDATE a SET x = 1\r\nGO\r\nUPDATE b SET y = 2\r\nGO\r\nUPDATE STATISTICS c\r\nGO\r\nUPDATE d SET z = 3\r\nGO\r\n";

TEST_F(SqlAreaTest, CountingPreparesTheStatementsAndRunningSendsOneStepEach) {
  Connect({{"DBU190221", kFourStatements}});
  // Counting returns 4, one per GO-separated statement, and must come before gUpdateBuild, which
  // runs only what counting prepared.
  EXPECT_EQ(area->plTasksBuild("190221", false), 4);
  EXPECT_TRUE(server.Calls().empty()) << "counting executes nothing";
  area->gUpdateBuild("190221");
  EXPECT_THAT(Executed(), ElementsAre("UPDATE a SET x = 1\r\n", "UPDATE b SET y = 2\r\n", "UPDATE STATISTICS c\r\n",
                                      "UPDATE d SET z = 3\r\n"));
  // Each statement gives a pair of events: a code-3 event naming it as n of 4, then a code-1 event
  // whose value is empty.
  EXPECT_THAT(sink.Rendered(),
              ElementsAre("3:SQL-Update 190221 (Statement 1 von 4)", "1:", "3:SQL-Update 190221 (Statement 2 von 4)", "1:",
                          "3:SQL-Update 190221 (Statement 3 von 4)", "1:", "3:SQL-Update 190221 (Statement 4 von 4)", "1:"));
  EXPECT_TRUE(sink.events[1].value.IsEmpty());
}

TEST_F(SqlAreaTest, CheckFormLeavesNoCollectionAndRunningThenDoesNothing) {
  Connect({{"DBU190221", kFourStatements}});
  EXPECT_EQ(area->plTasksBuild("190221", false), 4);
  // The check form drops the counted collection, so the later gUpdateBuild sends and reports
  // nothing.
  EXPECT_EQ(area->plTasksBuild("190221", true), 1);
  EXPECT_EQ(area->Runner()->poStatementsCollection(), nullptr);
  area->gUpdateBuild("190221");
  EXPECT_TRUE(server.Calls().empty());
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(SqlAreaTest, NoScriptAndEmptyScript) {
  Connect({{"DBU190203", ""}});
  // An unknown build counts 0. An empty script is found by the check form but splits into 0
  // statements, so running it executes nothing.
  EXPECT_EQ(area->plTasksBuild("190205", false), 0);
  EXPECT_EQ(area->plTasksBuild("190203", true), 1);
  EXPECT_EQ(area->plTasksBuild("190203", false), 0);
  area->gUpdateBuild("190203");
  EXPECT_TRUE(server.Calls().empty());
}

TEST_F(SqlAreaTest, RunningTwiceWithoutRecountingRunsTheSameStatementsAgain) {
  Connect({{"DBU190204", "UPDATE a SET x = 1\r\nGO\r\n"}});
  // The collection survives a run, so a second gUpdateBuild without recounting executes the
  // statement again.
  area->plTasksBuild("190204", false);
  area->gUpdateBuild("190204");
  area->gUpdateBuild("190204");
  EXPECT_EQ(Executed().size(), 2u);
}

TEST_F(SqlAreaTest, FailingStatementEndsTheBuildWith50001AndTheStatement) {
  Connect({{"DBU190221", kFourStatements}});
  // Every gExecute whose text holds "UPDATE b" fails with 547. gUpdateBuild turns this into error
  // 50001, whose description carries the server text, its number and the failing statement.
  server.AddRule(ServerRule{"gExecute", std::string("UPDATE b"), 0, std::nullopt, DBUError(547, "srv", "FK verletzt")});
  area->plTasksBuild("190221", false);
  try {
    area->gUpdateBuild("190221");
    FAIL();
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50001);
    EXPECT_EQ(e.Description(),
              "Fehler bei gUpdateBuild(190221): Fehler: FK verletzt; Fehlernummer: 547\r\n Statement: UPDATE b SET y = 2\r\n");
    EXPECT_EQ(e.Source(), "mImportSQLScripts\r\nXemyDBU1902.CDBUpdate_SQL.gUpdateBuild(190221)");
  }
  // The failing call is still recorded, giving two, but the third and fourth statements never
  // reach the server.
  EXPECT_EQ(Executed().size(), 2u) << "statements after the failing one do not run";
  int updates = 0;
  for (const auto& ev : sink.events)
    if (ev.code == eStatusUpdate) ++updates;
  EXPECT_EQ(updates, 1) << "no step for the failed statement";
}

// Each statement of a script is one unit of work: kept when it went through (a warning
// included), taken back when it failed; the statements before a failing one stay.
TEST_F(SqlAreaTest, EachStatementIsOneUnit) {
  struct Case {
    const char* name;
    std::optional<ServerRule> rule;
    std::vector<std::string> ends;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"all go through", std::nullopt, {"CommitUnit", "CommitUnit", "CommitUnit", "CommitUnit"},
       {"UPDATE a SET x = 1\r\n", "UPDATE b SET y = 2\r\n", "UPDATE STATISTICS c\r\n", "UPDATE d SET z = 3\r\n"}},
      {"the second fails",
       ServerRule{"gExecute", std::string("UPDATE b"), 0, std::nullopt, DBUError(547, "srv", "FK verletzt")},
       {"CommitUnit", "RollBackUnit"}, {"UPDATE a SET x = 1\r\n"}},
      {"a failed statistics update is a warning and kept",
       ServerRule{"gExecute", std::string("STATISTICS"), 0, std::nullopt, DBUError(2706, "srv", "Tabelle fehlt")},
       {"CommitUnit", "CommitUnit", "CommitUnit", "CommitUnit"},
       {"UPDATE a SET x = 1\r\n", "UPDATE b SET y = 2\r\n", "UPDATE STATISTICS c\r\n", "UPDATE d SET z = 3\r\n"}},
  };
  // Rules, calls and the unit trace are reset and the area rebuilt for each case, and fDestructor
  // ends it, so each trace holds only its own case's units.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRules();
    server.ClearCalls();
    server.SetTraceUnits(true);
    if (c.rule) server.AddRule(*c.rule);
    Connect({{"DBU190221", kFourStatements}});
    area->plTasksBuild("190221", false);
    try {
      area->gUpdateBuild("190221");
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), 50001);
    }
    // Each unit must hold exactly one call and end as the case expects, with nothing run outside a
    // unit; when the second fails, only the first is kept.
    const auto trace = testing::ReadUnits(server.Calls());
    EXPECT_TRUE(trace.outside.empty());
    ASSERT_EQ(trace.units.size(), c.ends.size());
    for (std::size_t i = 0; i < trace.units.size(); ++i) {
      EXPECT_EQ(trace.units[i].calls.size(), 1u) << "one statement per unit";
      EXPECT_EQ(trace.units[i].end, c.ends[i]) << i;
    }
    EXPECT_EQ(testing::Executed(trace.kept), c.kept);
    area->fDestructor();
  }
}

TEST_F(SqlAreaTest, FailingStatisticsUpdateIsAWarningAndCountsAsDone) {
  Connect({{"DBU190221", kFourStatements}});
  server.AddRule(ServerRule{"gExecute", std::string("STATISTICS"), 0, std::nullopt, DBUError(2706, "srv", "Tabelle fehlt")});
  area->plTasksBuild("190221", false);
  area->gUpdateBuild("190221");
  EXPECT_EQ(Executed().size(), 4u);
  // Error 2706 on the statistics statement becomes a code-5 warning naming the statement, and the
  // fourth statement still runs.
  EXPECT_THAT(sink.Rendered(),
              ::testing::Contains("5:CDBUpdate_SQL.gUpdateBuild(190221)|#WARNUNG#Fehler: Tabelle fehlt; Fehlernummer: "
                                  "2706; Statement: UPDATE STATISTICS c\r\n|--> WARNUNG"));
}

TEST_F(SqlAreaTest, EmptyCommandFailureIsPassedOver) {
  Connect({{"DBU190221", kFourStatements}});
  // A failure with kErrEmptyCommand raises nothing, and the remaining three statements still run.
  server.AddRule(ServerRule{"gExecute", std::string("UPDATE a"), 0, std::nullopt,
                            DBUError(kErrEmptyCommand, "ADODB", "Befehlstext fehlt")});
  area->plTasksBuild("190221", false);
  EXPECT_NO_THROW(area->gUpdateBuild("190221"));
  EXPECT_EQ(Executed().size(), 4u);
}

TEST_F(SqlAreaTest, OwnerCheckFailureCountsOnlyTheStatementsBeforeIt) {
  Connect({{"DBU190202", "UPDATE a SET x = 1\r\nGO\r\nCREATE PROCEDURE p\r\nAS SELECT 1\r\nGO\r\nUPDATE b SET y = 1\r\nGO\r\n"}});
  // The CREATE PROCEDURE without [dbo] stops the owner check, so only the UPDATE before it is
  // counted and the one after it is lost.
  EXPECT_EQ(area->plTasksBuild("190202", false), 1);
}

TEST_F(SqlAreaTest, ScriptBytesAreWindows1252) {
  Connect({{"DBU190204", "UPDATE t SET s = 'Aufteilung f\xFCr Handels- (0)'\r\nGO\r\n"}});
  area->plTasksBuild("190204", false);
  area->gUpdateBuild("190204");
  // The script's byte 0xFC reaches the server as the UTF-8 ü.
  EXPECT_THAT(Executed(), ElementsAre("UPDATE t SET s = 'Aufteilung für Handels- (0)'\r\n"));
}

}  // namespace
}  // namespace xemy
