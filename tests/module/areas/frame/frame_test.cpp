/*
 * Tests the frame shared by the update areas. An area is connected to an in-memory update server
 * with fConstructor, reached by name through ReadProperty and CallMethod, and released with
 * fDestructor. A build is a list of caption and task steps. Its method runs the tasks in order,
 * reports status to a recording sink, stops at the first server failure and hands that failure
 * back as an ErrorArray. The unit tests read the server's call trace to check that each task is
 * one unit of work, committed or rolled back alone. Further cases pin the column task, the guarded
 * insert, log records and two text-to-number conversions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "module/areas/dbupdate_korg.h"
#include "module/areas/dbupdate_steuern.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"
#include "tests/support/stand_in_area.h"
#include "tests/support/unit_trace.h"

namespace xemy {
namespace {

using ::testing::ElementsAre;
using testing::RecordingSink;
using testing::StandInArea;
using testing::Executed;
using testing::ReadUnits;
using testing::Rendered;

// Both areas have no tasks in build 1. Calling it returns true, leaves the error array empty,
// sends no status and sets no caption. The one shared server must record no call across either
// area's whole connect–run–release cycle.
TEST(AreaFrame, EmptyBuildOneOfTaxesAndOfficeOrganisationSendsNothing) {
  CMemoryUpdateServer server;
  CDBUpdate_Steuern steuern;
  CDBUpdate_KOrg korg;
  // The casts give both elements the same pointer type, so the braced list can be deduced as an
  // initializer_list of CAreaUpdater pointers.
  for (CAreaUpdater* area : {static_cast<CAreaUpdater*>(&steuern), static_cast<CAreaUpdater*>(&korg)}) {
    // A fresh sink per area, so an event from the first area cannot satisfy the second area's
    // empty check.
    RecordingSink sink;
    area->SetStatusSink(&sink);
    area->fConstructor(server);
    std::optional<ErrorArray> vParam;
    EXPECT_EQ(area->ReadProperty("plTasksBuild1"), 0);
    EXPECT_TRUE(area->CallMethod("gbUpdateBuild1", vParam));
    EXPECT_FALSE(vParam.has_value());
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(area->msStatusPrefix(), "") << "no caption set";
    area->fDestructor();
  }
  // Checked after both loops, so this also covers fConstructor and fDestructor themselves.
  EXPECT_TRUE(server.Calls().empty());
}

// An unknown property or method name is thrown as DBUError kErrMissingMember rather than returned
// as a value; FAIL() is reached only if no exception comes. The area is never given a server here.
TEST(AreaFrame, MissingMembersFailWith438) {
  CDBUpdate_Steuern steuern;
  std::optional<ErrorArray> vParam;
  try {
    steuern.ReadProperty("plTasksBuild2");
    FAIL();
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrMissingMember);
  }
  try {
    steuern.CallMethod("gbUpdateBuild21", vParam);
    FAIL();
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrMissingMember);
  }
}

// Five tasks; the fifth fails on the server.
class FailingFifth : public ::testing::Test {
 protected:
  // Builds a caption followed by 18 tasks, each deleting from its own table t1…t18. The server
  // rule refuses only the t5 statement, so every test on this fixture sees four tasks succeed
  // before the run stops.
  void SetUp() override {
    std::vector<StandInArea::Step> steps;
    steps.push_back(StandInArea::Caption(kCaptionCreateTables));
    // The caption is not counted: plTasksBuild1 reads 18, the number of Task steps.
    for (int i = 1; i <= 18; ++i)
      steps.push_back(StandInArea::Task([this, i] {
        ++ran;
        // The statement is built before Guard so Guard can attach it to a failure; the expected
        // description for t5 ends in "DELETE FROM t5".
        std::string statement = "DELETE FROM t" + std::to_string(i);
        // Guard names the procedure "mTask<i>"; on failure that name is appended to the error's
        // source as "XemyDBU1902.CDBUpdate_System.mTask5".
        area.Guard("mTask" + std::to_string(i), statement, [&] {
          // The status text is reported before the statement runs, so the failing task still shows
          // its own text.
          area.ReportStatus("t" + std::to_string(i));
          area.DBU().gExecute(statement);
        });
      }));
    area.AddBuild(1, std::move(steps));
    // The rule matches only the exact t5 statement and makes gExecute throw error 4711 with source
    // "srv" and description "kaputt".
    server.AddRule(ServerRule{"gExecute", std::string("^DELETE FROM t5$"), 0, std::nullopt, DBUError(4711, "srv", "kaputt")});
    area.SetStatusSink(&sink);
    area.fConstructor(server);
  }
  // The server and the sink outlive the area, as the host's objects do.
  CMemoryUpdateServer server;
  RecordingSink sink;
  StandInArea area{"CDBUpdate_System"};
  // Counts task bodies entered, the failing one included, so a stop after t5 gives 5.
  int ran = 0;
};

TEST_F(FailingFifth, StopsReturnsFalseAndHandsBackTheErrorArray) {
  std::optional<ErrorArray> vParam;
  EXPECT_EQ(area.ReadProperty("plTasksBuild1"), 18);
  // The false return and the filled error array together signal the failure. Tasks 6 to 18 never
  // start.
  EXPECT_FALSE(area.CallMethod("gbUpdateBuild1", vParam));
  EXPECT_EQ(ran, 5);
  int updates = 0;
  for (const auto& e : sink.events)
    if (e.code == eStatusUpdate) ++updates;
  // One status update per finished task: t1 to t4 give 4, and the failing t5 gives none.
  EXPECT_EQ(updates, 4);
  ASSERT_TRUE(vParam.has_value());
  // The error array keeps the server's number and joins text with "\r\n": the source gets the
  // qualified procedure name after "srv", and the description gets the failing statement after
  // "kaputt".
  EXPECT_EQ(*vParam, (ErrorArray{4711, "srv\r\nXemyDBU1902.CDBUpdate_System.mTask5", "kaputt\r\nDELETE FROM t5"}));
}

// A second fConstructor with another server is ignored. The five statements t1 to t5 all reach the
// first server, the refused one included.
TEST_F(FailingFifth, SecondConstructorKeepsTheFirstServer) {
  CMemoryUpdateServer other;
  area.fConstructor(other);
  std::optional<ErrorArray> vParam;
  area.CallMethod("gbUpdateBuild1", vParam);
  EXPECT_TRUE(other.Calls().empty());
  EXPECT_EQ(server.Calls().size(), 5u);
}

// Every area is connected to the one server for the whole update: a server event goes to the
// host through the area whose task caused it, once, and not through the others.
TEST_F(FailingFifth, RelaysServerEventsOnlyWhileItsTasksRun) {
  // A second area on the same server that runs nothing; it must not pass on events caused by the
  // first area's tasks.
  StandInArea bystander{"CDBUpdate_Rewe"};
  RecordingSink bystanderSink;
  bystander.SetStatusSink(&bystanderSink);
  bystander.fConstructor(server);
  // The server events fire from inside the t1 call, so they arrive while that task is running.
  server.SetCallObserver([this](const ServerCall& call) {
    if (call.args != "DELETE FROM t1") return;
    server.FireStatusInitialize(7);
    server.FireStatusUpdate();
    server.FireStatusInformation("Info");
    server.FireStatusDetailInformation("Detail");
  });
  // Fired before any build runs, so no area is inside a task to relay it.
  server.FireStatusInformation("zwischen den Builds");
  EXPECT_TRUE(sink.events.empty()) << "no task runs: nobody relays";

  std::optional<ErrorArray> vParam;
  area.CallMethod("gbUpdateBuild1", vParam);
  const auto rendered = sink.Rendered();
  // Guards the five-element slice below from running past the end.
  ASSERT_GE(rendered.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(rendered.begin(), rendered.begin() + 5),
              ElementsAre("3:Erstelle Tabellen - t1", "0:7", "1:", "2:Info", "3:Detail"));
  // The relayed update event carries no value.
  EXPECT_TRUE(sink.events[2].value.IsEmpty());
  EXPECT_TRUE(bystanderSink.events.empty()) << "the area that runs nothing relays nothing";

  const std::size_t seen = sink.events.size();
  server.FireStatusInformation("nach dem Build");
  EXPECT_EQ(sink.events.size(), seen) << "after the run nothing is relayed";
  area.fDestructor();
  // The bystander keeps its subscription, so only one remains once this area lets go.
  EXPECT_EQ(server.SubscriberCount(), 1u) << "fDestructor lets go of the server";
}

// Each task runs as one unit of work, from its check to its last row; a caption opens none.
// A task that fails takes its own rows back with it, the tasks before it stay.
TEST(AreaFrameUnits, EachTaskIsOneUnitAndAFailingTaskTakesOnlyItsOwnRowsBack) {
  // Each case gives the insert the server refuses (as a regex), the expected units with their
  // calls, how each unit ended, and the inserts left in committed units.
  struct Case {
    const char* name;
    std::optional<std::string> failing;  // the insert the server refuses
    std::vector<std::vector<std::string>> units;
    std::vector<std::string> ends;
    std::vector<std::string> kept;
  };
  // Each list is one task's calls: its existence check, then one insert per row.
  const std::vector<std::string> a = {"gbRecordExists|SELECT 1 FROM a", "gExecute|INSERT INTO a VALUES (1)",
                                      "gExecute|INSERT INTO a VALUES (2)"};
  const std::vector<std::string> b = {"gbRecordExists|SELECT 1 FROM b", "gExecute|INSERT INTO b VALUES (1)",
                                      "gExecute|INSERT INTO b VALUES (2)", "gExecute|INSERT INTO b VALUES (3)"};
  const std::vector<std::string> c = {"gbRecordExists|SELECT 1 FROM c", "gExecute|INSERT INTO c VALUES (1)"};
  const std::vector<Case> cases = {
      {"all go through", std::nullopt, {a, b, c}, {"CommitUnit", "CommitUnit", "CommitUnit"},
       {"INSERT INTO a VALUES (1)", "INSERT INTO a VALUES (2)", "INSERT INTO b VALUES (1)", "INSERT INTO b VALUES (2)",
        "INSERT INTO b VALUES (3)", "INSERT INTO c VALUES (1)"}},
      {"the last row of the second task fails", std::string("INSERT INTO b VALUES \\(3\\)"), {a, b},
       {"CommitUnit", "RollBackUnit"}, {"INSERT INTO a VALUES (1)", "INSERT INTO a VALUES (2)"}},
      {"the first row of the first task fails", std::string("INSERT INTO a VALUES \\(1\\)"),
       {{a[0], a[1]}}, {"RollBackUnit"}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CMemoryUpdateServer server;
    server.SetTraceUnits(true);
    // 2627 is the number the case checks on the returned error array.
    if (k.failing) server.AddRule(ServerRule{"gExecute", *k.failing, 0, std::nullopt, DBUError(2627, "srv", "doppelt")});
    StandInArea area("CDBUpdate_System");
    // Makes a task that checks its table and inserts rows 1…rows. table and rows are copied into
    // the task, and area is held by reference.
    auto task = [&area](std::string table, int rows) {
      return StandInArea::Task([&area, table, rows] {
        std::string statement = "SELECT 1 FROM " + table;
        area.Guard("mInsert_" + table, statement, [&] {
          // With no rule for gbRecordExists the check finds nothing, so every case reaches the
          // inserts.
          if (area.DBU().gbRecordExists(statement)) return;
          for (int i = 1; i <= rows; ++i) {
            statement = "INSERT INTO " + table + " VALUES (" + std::to_string(i) + ")";
            area.DBU().gExecute(statement);
          }
        });
      });
    };
    // The caption step opens no unit, so the unit count equals the number of tasks that ran.
    area.AddBuild(1, {StandInArea::Caption(kCaptionUpdateData), task("a", 2), task("b", 3), task("c", 1)});
    area.fConstructor(server);
    std::optional<ErrorArray> vParam;
    // The build succeeds exactly when no insert is refused.
    EXPECT_EQ(area.CallMethod("gbUpdateBuild1", vParam), !k.failing);
    EXPECT_EQ(vParam.has_value(), k.failing.has_value());
    if (vParam) EXPECT_EQ(vParam->number, 2627);

    // ReadUnits groups the traced calls by their unit brackets; kept holds the calls of units that
    // were committed.
    const auto trace = ReadUnits(server.Calls());
    EXPECT_TRUE(trace.outside.empty()) << "every call of a task belongs to its unit";
    EXPECT_EQ(trace.nested, 0);
    EXPECT_EQ(trace.stray, 0);
    ASSERT_EQ(trace.units.size(), k.units.size());
    for (std::size_t i = 0; i < k.units.size(); ++i) {
      EXPECT_EQ(Rendered(trace.units[i].calls), k.units[i]) << "unit " << i;
      EXPECT_EQ(trace.units[i].end, k.ends[i]) << "unit " << i;
    }
    // Executed yields the executed statements only, so the checks of committed units do not appear
    // in the list.
    EXPECT_EQ(Executed(trace.kept), k.kept);
    area.fDestructor();
  }
}

// A task that tolerates a failure of its own has gone through: its unit is kept.
TEST(AreaFrameUnits, AFailureTheTaskToleratesKeepsItsUnit) {
  // Every gAddColumns call fails with 50500, which the column task below lists as tolerated.
  CMemoryUpdateServer server;
  server.SetTraceUnits(true);
  server.AddRule(ServerRule{"gAddColumns", std::nullopt, 0, std::nullopt, DBUError(50500, "srv", "Spalte vorhanden")});
  StandInArea area("CDBUpdate_Rewe");
  // The 50500 in the tolerated list matches the rule's error, so the add failure ends the task
  // without an error.
  ColumnTask columns{"mTask", "T", {"a"}, {DBUField{0, 4, 0, "", "", "a"}}, {50500},
                     ColumnTask::Order::kReportThenCheck, false};
  area.AddBuild(1, {StandInArea::Task([&] { area.RunColumnTask(columns); }),
                    StandInArea::Task([&] { area.DBU().gExecute("UPDATE T SET a = 1"); })});
  area.fConstructor(server);
  std::optional<ErrorArray> vParam;
  EXPECT_TRUE(area.CallMethod("gbUpdateBuild1", vParam));
  const auto trace = ReadUnits(server.Calls());
  ASSERT_EQ(trace.units.size(), 2u);
  // The unit still contains the refused add, and it is committed rather than rolled back, so the
  // second task runs and commits as well.
  EXPECT_EQ(Rendered(trace.units[0].calls), (std::vector<std::string>{"gbColumnExists|T|a", "gAddColumns|T|a"}));
  EXPECT_EQ(trace.units[0].end, "CommitUnit");
  EXPECT_EQ(trace.units[1].end, "CommitUnit");
  area.fDestructor();
}

// A log record is one event with code 5. Its value joins procedure name, text and the rendered
// marker with '|'. No server is connected.
TEST(AreaFrame, LogRecordIsOneEventOfThreeTexts) {
  StandInArea area("CDBUpdate_KOrg");
  RecordingSink sink;
  area.SetStatusSink(&sink);
  area.mWriteLogFile("mInsertTaetigkeit", "Die Tätigkeit : 'X' ist bereits angelegt.", kMarkerInformation);
  EXPECT_THAT(sink.Rendered(), ElementsAre("5:mInsertTaetigkeit|Die Tätigkeit : 'X' ist bereits angelegt.|--> INFORMATION"));
}

// The shared column task: what it asks and adds, by case.
TEST(ColumnTaskShape, ChecksTolerancesAndOrder) {
  // Each case sets the check order, whether every failure is tolerated, the tolerated numbers and
  // the server rules. It expects the calls made, whether the task throws and whether any status is
  // sent.
  struct Case {
    const char* name;
    ColumnTask::Order order;
    bool everything;
    std::vector<std::int32_t> tolerated;
    std::vector<ServerRule> rules;
    std::vector<std::string> expectCalls;  // op|args
    bool expectFailure;
    bool expectStatus;
  };
  // All columns are asked one at a time. If any is missing, every listed column is added in one
  // call ("a,b"), even one that already exists. A tolerated check failure ends the task after the
  // first check. With everything tolerated, a failed check counts as missing and the add follows.
  // Check-first order sends status only when something must be added.
  const std::vector<Case> cases = {
      {"missing columns are added", ColumnTask::Order::kReportThenCheck, false, {}, {},
       {"gbColumnExists|T|a", "gbColumnExists|T|b", "gAddColumns|T|a,b"}, false, true},
      {"both present: nothing added", ColumnTask::Order::kReportThenCheck, false, {},
       {ServerRule{"gbColumnExists", std::nullopt, 0, RuleResult(true), std::nullopt}},
       {"gbColumnExists|T|a", "gbColumnExists|T|b"}, false, true},
      {"one present: both asked, both passed", ColumnTask::Order::kReportThenCheck, false, {},
       {ServerRule{"gbColumnExists", std::string("\\|a$"), 0, RuleResult(true), std::nullopt}},
       {"gbColumnExists|T|a", "gbColumnExists|T|b", "gAddColumns|T|a,b"}, false, true},
      {"tolerated add failure ends quietly", ColumnTask::Order::kReportThenCheck, false, {50500},
       {ServerRule{"gAddColumns", std::nullopt, 0, std::nullopt, DBUError(50500, "s", "d")}},
       {"gbColumnExists|T|a", "gbColumnExists|T|b", "gAddColumns|T|a,b"}, false, true},
      {"other add failure fails", ColumnTask::Order::kReportThenCheck, false, {50500},
       {ServerRule{"gAddColumns", std::nullopt, 0, std::nullopt, DBUError(50016, "s", "d")}},
       {"gbColumnExists|T|a", "gbColumnExists|T|b", "gAddColumns|T|a,b"}, true, true},
      {"tolerated check failure ends without change", ColumnTask::Order::kReportThenCheck, false, {50502},
       {ServerRule{"gbColumnExists", std::nullopt, 0, std::nullopt, DBUError(50502, "s", "d")}},
       {"gbColumnExists|T|a"}, false, true},
      {"everything tolerated: failed check goes on to add", ColumnTask::Order::kReportThenCheck, true, {},
       {ServerRule{"*", std::nullopt, 0, std::nullopt, DBUError(1, "s", "d")}},
       {"gbColumnExists|T|a", "gAddColumns|T|a,b"}, false, true},
      {"check first: present means no status text", ColumnTask::Order::kCheckThenReport, false, {},
       {ServerRule{"gbColumnExists", std::nullopt, 0, RuleResult(true), std::nullopt}},
       {"gbColumnExists|T|a", "gbColumnExists|T|b"}, false, false},
      {"check first: missing reports then adds", ColumnTask::Order::kCheckThenReport, false, {}, {},
       {"gbColumnExists|T|a", "gbColumnExists|T|b", "gAddColumns|T|a,b"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMemoryUpdateServer server;
    for (const auto& r : c.rules) server.AddRule(r);
    StandInArea area("CDBUpdate_Rewe");
    RecordingSink sink;
    area.SetStatusSink(&sink);
    area.fConstructor(server);
    // Two columns, a and b, of table T; the tolerances, order and everything flag come from the
    // case.
    ColumnTask task{"mTask", "T", {"a", "b"}, {DBUField{0, 4, 0, "", "", "a"}, DBUField{0, 4, 0, "", "", "b"}},
                    c.tolerated, c.order, c.everything};
    bool failed = false;
    try {
      area.RunColumnTask(task);
    } catch (const DBUError& e) {
      failed = true;
      // The server's source comes first, so only the tail, the qualified procedure name, is fixed.
      EXPECT_THAT(e.Source(), ::testing::EndsWith("XemyDBU1902.CDBUpdate_Rewe.mTask"));
    }
    EXPECT_EQ(failed, c.expectFailure);
    std::vector<std::string> calls;
    for (const auto& call : server.Calls()) calls.push_back(call.op + "|" + call.args);
    EXPECT_EQ(calls, c.expectCalls);
    EXPECT_EQ(!sink.events.empty(), c.expectStatus);
  }
}

// The check query runs first. A found row leaves it as the only call; otherwise one insert
// follows, built from the record's field names and values, with 84 written unquoted.
TEST(GuardedInsertShape, InsertsOnlyWhenTheQueryFindsNothing) {
  for (bool present : {false, true}) {
    CMemoryUpdateServer server;
    // Without this rule the check finds nothing, so the present=false pass inserts.
    if (present) server.AddRule(ServerRule{"gbRecordExists", std::nullopt, 0, RuleResult(true), std::nullopt});
    StandInArea area("CDBUpdate_System");
    RecordingSink sink;
    area.SetStatusSink(&sink);
    area.fConstructor(server);
    RecordData r;
    r.Add("Rf_ID", "84");
    area.RunGuardedInsert(GuardedInsert{"mChangeDataBRFunktionB1", "BRFunktion", "SELECT Rf_ID FROM BRFunktion WHERE Rf_ID = 84",
                                        "BRFunktion", r, true});
    // One call when the row exists, two when the insert follows.
    EXPECT_EQ(server.Calls().size(), present ? 1u : 2u);
    if (!present) EXPECT_EQ(server.Calls()[1].args, "INSERT INTO BRFunktion (Rf_ID) VALUES (84)");
  }
}

// The last GuardedInsert field decides the failure text. When true, the check query, not the
// insert, is appended to the server's description after "\r\n". When false, the description stays
// "dup".
TEST(GuardedInsertShape, InsertFailureCarriesTheStatementAsConfigured) {
  for (bool carriesCheck : {false, true}) {
    CMemoryUpdateServer server;
    server.AddRule(ServerRule{"gExecute", std::nullopt, 0, std::nullopt, DBUError(2627, "srv", "dup")});
    StandInArea area("CDBUpdate_System");
    area.fConstructor(server);
    RecordData r;
    r.Add("App_Id", "1000033");
    try {
      area.RunGuardedInsert(GuardedInsert{"mINSERTApplikation_eNachrichten", "Applikationen",
                                          "SELECT App_Id FROM Applikationen WHERE App_Id = 1000033", "Applikationen", r,
                                          carriesCheck});
      // Every gExecute is refused, and the check finds nothing, so the insert must throw.
      FAIL();
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Description(), carriesCheck ? "dup\r\nSELECT App_Id FROM Applikationen WHERE App_Id = 1000033" : "dup");
    }
  }
}

// ValOf returns 0 for empty or non-numeric text and ignores surrounding spaces. CLngOf also
// accepts a sign and rounds fractions, but throws DBUError for empty text, letters, trailing junk
// or a number as large as 99999999999.
TEST(Conversions, ValAndCLng) {
  EXPECT_EQ(ValOf(""), 0);
  EXPECT_EQ(ValOf("255"), 255);
  EXPECT_EQ(ValOf(" 12 "), 12);
  EXPECT_EQ(ValOf("abc"), 0);
  EXPECT_EQ(CLngOf("42"), 42);
  EXPECT_EQ(CLngOf(" -3 "), -3);
  EXPECT_EQ(CLngOf("2.5"), 2);  // rounds half to even
  for (const char* bad : {"", "abc", "12x", "99999999999"}) EXPECT_THROW(CLngOf(bad), DBUError) << bad;
}

}  // namespace
}  // namespace xemy
