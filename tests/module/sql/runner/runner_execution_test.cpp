// Executing, collecting and running single statements, and how failures leave the runner.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "host/dbu_error.h"
#include "host/error_chain.h"
#include "fake_server.h"
#include "module/sql/script_runner.h"

namespace xemy {
namespace {

using testing::RecordingServer;
using Statements = std::vector<std::string>;

// Three statements split by GO lines; the last has no line end after it.
const std::string kThree = "SELECT 1\r\nGO\r\nSELECT 2\r\nGO\r\nSELECT 3";

// In check-only mode the script is split at GO lines and collected, but nothing reaches the server
// and the message is left alone. Each statement keeps its own line end; GO lines are not kept.
TEST(RunnerGbStart, CheckOnlyExecutesNothingButCollects) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message = "untouched";
  EXPECT_TRUE(runner.gbStart(kThree, true, message));
  EXPECT_TRUE(server.attempted.empty());
  EXPECT_EQ(message, "untouched");
  ASSERT_NE(runner.poStatementsCollection(), nullptr);
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"SELECT 1\r\n", "SELECT 2\r\n", "SELECT 3"}));
}

// poDBU is never set, which is fine because check-only mode never calls the server.
TEST(RunnerGbStart, CheckOnlyNeedsNoServer) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  EXPECT_TRUE(runner.gbStart(kThree, true, message));
  EXPECT_EQ(runner.poStatementsCollection()->size(), 3u);
}

// The owner check still runs in check-only mode. It stops at the CREATE VIEW statement, returns
// false and writes the offending line into the message. Only the statements before it are
// collected.
TEST(RunnerGbStart, CheckOnlyStillRunsTheOwnerCheck) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message = "keep";
  EXPECT_FALSE(runner.gbStart("SELECT 1\r\nGO\r\nCREATE VIEW v AS SELECT 1\r\nGO\r\nSELECT 2", true, message));
  EXPECT_EQ(message, "In der Zeile \r\nCREATE VIEW v AS SELECT 1\r\nfehlt die DBO-Angabe!\r\n");
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"SELECT 1\r\n"}));
  EXPECT_TRUE(server.attempted.empty());
}

// Without collect mode no collection is ever created, so poStatementsCollection stays null.
TEST(RunnerGbStart, ExecutesInOrderWithoutCollecting) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  std::string message;
  EXPECT_TRUE(runner.gbStart(kThree, false, message));
  EXPECT_EQ(server.executed, (Statements{"SELECT 1\r\n", "SELECT 2\r\n", "SELECT 3"}));
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);
}

// In collect mode each executed statement is also collected, with the same text.
TEST(RunnerGbStart, ExecutesAndCollects) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart(kThree, false, message);
  EXPECT_EQ(server.executed, *runner.poStatementsCollection());
  EXPECT_EQ(server.executed.size(), 3u);
}

// SELECT 2 shares its statement with the CREATE PROCEDURE line. The check fails on that statement
// before it is executed, so only SELECT 1 runs.
TEST(RunnerGbStart, OwnerCheckStopsExecutionAtTheLine) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  std::string message;
  EXPECT_FALSE(runner.gbStart("SELECT 1\r\nGO\r\nSELECT 2\r\nCREATE PROCEDURE p\r\nGO\r\nSELECT 3", false, message));
  EXPECT_EQ(server.executed, (Statements{"SELECT 1\r\n"}));
  EXPECT_EQ(message, "In der Zeile \r\nCREATE PROCEDURE p\r\nfehlt die DBO-Angabe!\r\n");
}

// In collect mode even a script with no statements creates an empty collection.
TEST(RunnerGbStart, EmptyScriptCreatesAnEmptyCollection) {
  CScriptRunner runner;
  std::string message;
  runner.gbStart("", true, message);
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);  // collect mode off: nothing created
  runner.pbSaveStatementsInCollection(true);
  runner.gbStart("", true, message);
  ASSERT_NE(runner.poStatementsCollection(), nullptr);
  EXPECT_TRUE(runner.poStatementsCollection()->empty());
}

// Each later gbStart appends to the existing collection. gResetStatementsCollection drops it to
// null, and the next start begins a new one.
TEST(RunnerGbStart, LaterStartAppendsUntilReset) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart("A\r\nGO\r\nB", true, message);
  runner.gbStart("C", true, message);
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"A\r\n", "B", "C"}));
  runner.gResetStatementsCollection();
  EXPECT_EQ(runner.poStatementsCollection(), nullptr);
  runner.gbStart("D", true, message);
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"D"}));
}

// Short texts sit inside their string object; the statements must stay readable however
// many scripts are collected after them.
TEST(RunnerGbStart, ManyLaterStartsKeepEarlierStatementsIntact) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  Statements expected;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    // Traced: the blank line and the -- line are dropped and the tab becomes one space, giving
    // "Sn\r\n" and " Tn". The comment-only script adds nothing, so 300 rounds give 600 statements.
    runner.gbStart("S" + n + "\r\nGO\r\n\r\n-- c\r\n\tT" + n, true, message);
    runner.gbStart("-- nothing but a comment", true, message);
    expected.push_back("S" + n + "\r\n");
    expected.push_back(" T" + n);
  }
  EXPECT_EQ(*runner.poStatementsCollection(), expected);
}

// The kept text is compacted inside the script: lines left out, tabs and no-break spaces
// made single spaces, and the following lines moved up behind them.
TEST(RunnerGbStart, ExecutedAndCollectedTextAfterLinesLeftOut) {
  // Traced: the tab and each of the two no-break spaces each become one space, giving " A  B". The
  // blank line, the -- line and both block-comment lines go. The no-break space before D gives "
  // D". After GO, the -- e line and the blank line go, leaving "E\r\nF".
  const std::string script =
      "\tA\xC2\xA0\xC2\xA0" "B\r\n\r\n-- c\r\n/* x\r\n*/\r\nC\r\n\xC2\xA0" "D\r\nGO\r\n-- e\r\nE\r\n\r\nF";
  const Statements expected{" A  B\r\nC\r\n D\r\n", "E\r\nF"};
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  std::string message;
  EXPECT_TRUE(runner.gbStart(script, false, message));
  EXPECT_EQ(server.executed, expected);
  runner.pbSaveStatementsInCollection(true);
  EXPECT_TRUE(runner.gbStart(script, true, message));
  EXPECT_EQ(*runner.poStatementsCollection(), expected);
}

TEST(RunnerGbStart, BlockCommentStateDoesNotCarryOverToTheNextScript) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart("A\r\n/* never closed", true, message);
  runner.gbStart("B\r\nGO", true, message);
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"A\r\n", "B\r\n"}));
}

// The failure is raised again with its number and description unchanged. The source gets a stamp
// prefix and the gbStart line appended. SELECT 3 is never attempted, and the message keeps its old
// text.
TEST(RunnerGbStart, FailedExecuteIsPassedOnWithStampedSourceAndGbStartLine) {
  RecordingServer server;
  server.FailOn("SELECT 2", 208, "Microsoft OLE DB Provider for SQL Server", "Ungültiger Objektname 'x'.");
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message = "keep";
  try {
    runner.gbStart(kThree, false, message);
    FAIL() << "gbStart must raise the failure of gExecute";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 208);
    EXPECT_EQ(e.Description(), "Ungültiger Objektname 'x'.");  // no statement text appended
    EXPECT_EQ(e.Source(),
              "001900020021|XemyDBU1902|Microsoft OLE DB Provider for SQL Server\r\nXemyDBU1902.CScriptRunner.gbStart");
    EXPECT_TRUE(IsStamped(e.Source()));
  }
  EXPECT_EQ(message, "keep");
  EXPECT_EQ(server.attempted, (Statements{"SELECT 1\r\n", "SELECT 2\r\n"}));
  // Collected before the failure stays; the failing one and the rest are not collected.
  EXPECT_EQ(*runner.poStatementsCollection(), (Statements{"SELECT 1\r\n"}));
}

// A source that already carries a stamp only gets the gbStart line appended.
TEST(RunnerGbStart, SourceStampedElsewhereIsNotStampedAgain) {
  RecordingServer server;
  const std::string stamped = "000100020003|OtherComponent|\r\nOtherComponent.CThing.gRun";
  server.FailOn("SELECT", 50500, stamped, "Spalte existiert");
  CScriptRunner runner;
  runner.poDBU(&server);
  std::string message;
  try {
    runner.gbStart("SELECT 1", false, message);
    FAIL() << "expected a raised failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50500);
    EXPECT_EQ(e.Source(), stamped + "\r\n" + ModuleName() + ".CScriptRunner.gbStart");
  }
}

// Executing without a server raises kErrObjectMissing with a stamped source. The collection exists
// but stays empty, because the first statement fails before it is collected.
TEST(RunnerGbStart, MissingServerWhenExecutingIsRaised) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  try {
    runner.gbStart("SELECT 1\r\nGO\r\nSELECT 2", false, message);
    FAIL() << "expected a raised failure";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrObjectMissing);
    const std::string tail = "\r\n" + ModuleName() + ".CScriptRunner.gbStart";
    ASSERT_GE(e.Source().size(), tail.size());
    EXPECT_EQ(e.Source().substr(e.Source().size() - tail.size()), tail);
    EXPECT_TRUE(IsStamped(e.Source()));
  }
  EXPECT_TRUE(runner.poStatementsCollection()->empty());
}

// A script with only blank and comment lines has no statement to execute, so a missing server is
// never noticed.
TEST(RunnerGbStart, EmptyScriptWithoutServerRaisesNothing) {
  CScriptRunner runner;
  std::string message;
  EXPECT_NO_THROW(runner.gbStart("\r\n-- only a comment\r\n", false, message));
}

// gbStartSingleScriptFromCollection

struct SingleCase {
  // Used by PrintTo and as the generated test name.
  const char* name;
  std::string statement;  // the one script statement in the collection
  std::int32_t number;    // 0 when gExecute succeeds
  std::string description;
  // Expected return of gbStartSingleScriptFromCollection.
  bool result;
  // Expected message; empty means no failure is reported.
  std::string message;
};
// Test listings show the case by name.
inline void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.name; }


class SingleStatementTest : public ::testing::TestWithParam<SingleCase> {};

// Each case collects its one statement in check-only mode and then runs statement 1; numbering
// starts at one. FailOn with an empty trigger fails every gExecute. The message is set to "stale"
// first to show every outcome overwrites it.
TEST_P(SingleStatementTest, ResultAndMessage) {
  const SingleCase& c = GetParam();
  RecordingServer server;
  if (c.number != 0) server.FailOn("", c.number, "SQL Server", c.description);
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart(c.statement, true, message);
  ASSERT_EQ(runner.poStatementsCollection()->size(), 1u);
  const Statements before = runner.poStatementsCollection()->ToVector();

  message = "stale";
  EXPECT_EQ(runner.gbStartSingleScriptFromCollection(1, message), c.result);
  EXPECT_EQ(message, c.message);
  // The number the message names is also there as a number.
  EXPECT_EQ(runner.LastFailureNumber(), c.message.empty() ? std::nullopt : std::optional<std::int32_t>(c.number));
  EXPECT_EQ(server.attempted, before);
  EXPECT_EQ(*runner.poStatementsCollection(), before);  // never changed by running
}

// The empty-command number counts as success with no message, even for a statistics statement. A
// failing statement containing UPDATE STATISTICS, in any letter case and with one space, returns
// true but reports the statement with leading blanks removed and its line ends kept. Negative
// numbers print in decimal, and two spaces between the words do not count as statistics.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SingleStatementTest,
    ::testing::Values(
        SingleCase{"Success", "SELECT 1\r\nGO", 0, "", true, ""},
        SingleCase{"EmptyCommandIgnored", "  \r\nGO", -2147217908, "Kein Befehlstext", true, ""},
        SingleCase{"EmptyCommandIgnoredEvenForStatistics", "UPDATE STATISTICS t", -2147217908, "x", true, ""},
        SingleCase{"OrdinaryFailure", "INSERT INTO t VALUES (1)\r\nGO", 547, "Konflikt mit FOREIGN KEY", false,
                   "Fehler: Konflikt mit FOREIGN KEY; Fehlernummer: 547"},
        SingleCase{"NegativeNumberInDecimal", "SELECT 1", -2147217900, "Syntaxfehler", false,
                   "Fehler: Syntaxfehler; Fehlernummer: -2147217900"},
        SingleCase{"StatisticsFailureTolerated", "  update statistics dbo.tBuchung  ", 1205, "Deadlock", true,
                   "Fehler: Deadlock; Fehlernummer: 1205; Statement: update statistics dbo.tBuchung"},
        SingleCase{"StatisticsStatementKeepsItsLineEnds", "\tUPDATE STATISTICS t\r\n  WITH FULLSCAN \r\nGO", 1205,
                   "Deadlock", true,
                   "Fehler: Deadlock; Fehlernummer: 1205; Statement: UPDATE STATISTICS t\r\n  WITH FULLSCAN \r\n"},
        SingleCase{"StatisticsAnywhereInStatement", "SELECT 1\r\nExec('Update Statistics t')", 50000, "x", true,
                   "Fehler: x; Fehlernummer: 50000; Statement: SELECT 1\r\nExec('Update Statistics t')"},
        SingleCase{"TwoSpacesAreNoStatistics", "UPDATE  STATISTICS t", 1205, "Deadlock", false,
                   "Fehler: Deadlock; Fehlernummer: 1205"},
        SingleCase{"UmlautsInDescription", "SELECT 1", 2627, "Verletzung der Einschränkung", false,
                   "Fehler: Verletzung der Einschränkung; Fehlernummer: 2627"}),
    [](const auto& info) { return std::string(info.param.name); });

// LastFailureNumber tracks only the latest call. A failure sets it, a success clears it, and a
// failed lookup for number 0 sets kErrSubscriptOutOfRange.
TEST(RunnerSingleStatement, TheFailureNumberIsTheLastStatementsOnly) {
  RecordingServer server;
  server.FailOn("SELECT 2", kErrServerNotAnswering, "srvDBU.gExecute", "keine Antwort");
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart(kThree, true, message);
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(2, message));
  EXPECT_EQ(runner.LastFailureNumber(), kErrServerNotAnswering);
  EXPECT_TRUE(runner.gbStartSingleScriptFromCollection(3, message));
  EXPECT_EQ(runner.LastFailureNumber(), std::nullopt) << "left over from the statement before";
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(0, message));
  EXPECT_EQ(runner.LastFailureNumber(), kErrSubscriptOutOfRange);
}

// Statements run by their one-based position, in any order the caller asks.
TEST(RunnerSingleStatement, RunsTheNumberedStatementOnly) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart(kThree, true, message);
  EXPECT_TRUE(runner.gbStartSingleScriptFromCollection(3, message));
  EXPECT_TRUE(runner.gbStartSingleScriptFromCollection(1, message));
  EXPECT_EQ(server.executed, (Statements{"SELECT 3", "SELECT 1\r\n"}));
}

// A number past the count, or no collection at all, returns false with an empty message, and
// nothing is sent to the server.
TEST(RunnerSingleStatement, NumberBeyondCountOrNoCollectionIsFalseWithEmptyMessage) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  std::string message = "stale";
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(1, message));  // no collection yet
  EXPECT_EQ(message, "");

  runner.pbSaveStatementsInCollection(true);
  runner.gbStart(kThree, true, message);
  message = "stale";
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(4, message));
  EXPECT_EQ(message, "");
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(INT32_MAX, message));
  EXPECT_EQ(message, "");
  EXPECT_TRUE(server.attempted.empty());

  runner.gResetStatementsCollection();
  message = "stale";
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(1, message));
  EXPECT_EQ(message, "");
}

// A number below one is treated as a failed lookup, not as past the count. The message uses the
// short format with no statement part, even though the only statement is a statistics one.
TEST(RunnerSingleStatement, NumberBelowOneFailsTheLookupInShortFormat) {
  RecordingServer server;
  CScriptRunner runner;
  runner.poDBU(&server);
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart("UPDATE STATISTICS t", true, message);
  for (const std::int32_t n : {0, -1, INT32_MIN}) {
    message.clear();
    EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(n, message)) << n;
    EXPECT_EQ(message.rfind("Fehler: ", 0), 0u) << message;
    const std::string tail = "; Fehlernummer: " + std::to_string(kErrSubscriptOutOfRange);
    ASSERT_GT(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
  }
  EXPECT_TRUE(server.attempted.empty());
}

// With an empty collection, 0 still reaches the failed lookup and its numbered message, while 1 is
// past the count and leaves the message empty.
TEST(RunnerSingleStatement, EmptyCollectionAndNumberBelowOneStillFailsTheLookup) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart("", true, message);
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(0, message));
  EXPECT_NE(message.find("; Fehlernummer: 9"), std::string::npos);
  message = "stale";
  EXPECT_FALSE(runner.gbStartSingleScriptFromCollection(1, message));
  EXPECT_EQ(message, "");
}

// Unlike gbStart, a missing server here does not raise. It returns false with a failure message
// carrying a number.
TEST(RunnerSingleStatement, MissingServerIsAFailureNotARaise) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart("SELECT 1", true, message);
  bool result = true;
  EXPECT_NO_THROW(result = runner.gbStartSingleScriptFromCollection(1, message));
  EXPECT_FALSE(result);
  EXPECT_EQ(message.rfind("Fehler: ", 0), 0u);
  EXPECT_NE(message.find("; Fehlernummer: 91"), std::string::npos);
}

}  // namespace
}  // namespace xemy
