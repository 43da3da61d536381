// One update at a time: the update command against the in-memory server with a faked lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <sstream>

#include "app/single/answers.h"
#include "app/single/commands.h"
#include "host/dbu_error.h"
#include "host/update_server_base.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Shared record between a test and its FakeLock. The test presets held and holder to play another
// update, and reads back what the command did with the lock.
struct LockLog {
  // When true, TryAcquire refuses and records nothing, so a refused lock leaves both acquired and
  // released empty.
  bool held = false;              // someone else holds the lock
  // Returned as the holder with a refused attempt; the command is expected to name it in its
  // error.
  std::string holder;
  // One entry per call, so comparing with a one-element vector proves the lock was taken, or let
  // go, exactly once.
  std::vector<std::string> acquired, released;
  // Number of server calls made when the lock was taken or let go. SIZE_MAX means it never
  // happened, so a test that expects 0 fails if the lock was never taken.
  std::size_t callsAtAcquire = SIZE_MAX, callsAtRelease = SIZE_MAX;
};

// Lock that takes no real resource. It only logs its use and takes a snapshot of how far the
// server's call list had grown, so tests can place the lock among the calls.
class FakeLock : public IUpdateLock {
 public:
  // Keeps only references: the LockLog and the server must outlive the lock. Fixture owns both and
  // builds the lock inside Run.
  FakeLock(LockLog& log, const CMemoryUpdateServer& server) : log_(log), server_(server) {}
  // A refused attempt returns the preset holder. A granted one records the resource and the call
  // count; with nothing read yet, that count is 0.
  LockAttempt TryAcquire(const std::string& resource) override {
    if (log_.held) return {false, log_.holder};
    log_.acquired.push_back(resource);
    log_.callsAtAcquire = server_.Calls().size();
    return {true, {}};
  }
  // Records every Release, acquired or not; tests check that it happens once and that no server
  // call follows it.
  void Release(const std::string& resource) override {
    log_.released.push_back(resource);
    // If this equals the final size of Calls(), no server call came after the lock was let go.
    log_.callsAtRelease = server_.Calls().size();
  }

 private:
  // Not owned.
  LockLog& log_;
  // Read only for the size of its call list.
  const CMemoryUpdateServer& server_;
};

// The command owns the session it opens; this hands every call on to a server the test
// keeps, so the calls can be read afterwards.
class Forward : public UpdateServerBase {
 public:
  // s_ is a reference: the server handed in must outlive every session that wraps it.
  explicit Forward(IUpdateServer& s) : s_(s) {}
  // Every method passes its arguments on unchanged and returns the wrapped server's result, so
  // whatever the command sends lands in the call list the test reads.
  void gExecute(const std::string& a) override { s_.gExecute(a); }
  void gCreateDbTable(const std::string& a, const std::string& b, const std::vector<DBUField>& f) override {
    s_.gCreateDbTable(a, b, f);
  }
  void gAddColumns(const std::string& a, const std::vector<DBUField>& f) override { s_.gAddColumns(a, f); }
  void gCreateIndex(const std::string& a, const std::vector<DBUIndexField>& c, std::int32_t t) override {
    s_.gCreateIndex(a, c, t);
  }
  void gDropIndex(const std::string& a, const std::vector<DBUIndexField>& c, std::int32_t t) override {
    s_.gDropIndex(a, c, t);
  }
  void gCreateForeignKey(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                         std::int32_t r) override {
    s_.gCreateForeignKey(a, b, c, d, r);
  }
  void gDropForeignKey(const std::string& a, const std::string& b, const std::string& c,
                       const std::string& d) override {
    s_.gDropForeignKey(a, b, c, d);
  }
  // Queries are forwarded too, so their answers come from the rules loaded into the wrapped
  // server.
  bool gbRecordExists(const std::string& a) override { return s_.gbRecordExists(a); }
  std::string gvGetValue(const std::string& a) override { return s_.gvGetValue(a); }
  RowSet gvGetRows(const std::string& a) override { return s_.gvGetRows(a); }
  bool gbColumnExists(const std::string& a, const std::string& b) override { return s_.gbColumnExists(a, b); }
  std::int32_t glGetMaxId(const std::string& a, const std::string& b) override { return s_.glGetMaxId(a, b); }
  void gRefreshTable(const std::string& a) override { s_.gRefreshTable(a); }
  void gSetColumnSize(const std::string& a, const std::string& b, std::int32_t n) override {
    s_.gSetColumnSize(a, b, n);
  }
  void gSetDBVersion(const std::string& a, const std::string& b) override { s_.gSetDBVersion(a, b); }
  std::string gsGetDBVersion(const std::string& a) override { return s_.gsGetDBVersion(a); }

 private:
  // Not owned; the command can destroy the Forward without touching the server.
  IUpdateServer& s_;
};


// Setup for one run of the update command. Tests change the public fields first, then call Run
// once, then read lock, server, out and err.
struct Fixture {
  LockLog lock;
  CMemoryUpdateServer server;
  // Stored as the database's version before the run; tests set other spellings and unreadable
  // values here.
  std::string version = "19.02.0";
  // JSON rule sets added after the standard answers, used mainly to make one gExecute fail with a
  // chosen error.
  std::vector<std::string> extraAnswers;
  std::ostringstream out, err;
  // The command writes to these two streams, and the tests read them back.
  Console console{out, err, false, 80};
  // Who else the server shows; when set, the session can list them.
  std::optional<OtherSessions> others;
  // When set, it replaces whatever list others chose, so a failing list can be injected.
  ISessionList* sessionList = nullptr;  // another list than the server's (one that fails)

  // Loads the rules, sets the stored version under key "2x3", forces the test module, and fills in
  // a connection string if none was given.
  int Run(UpdateOptions o = {}) {
    // Standard answers go in first, then the extra ones, in the order they were pushed.
    for (auto& r : LoadAnswers(apptest::kAnswers)) server.AddRule(std::move(r));
    for (const auto& json : extraAnswers)
      for (auto& r : ParseAnswers(json)) server.AddRule(std::move(r));
    server.SetStoredVersion("2x3", version);
    o.modulePath = apptest::kModule;
    // The default connection string carries the password geheim1, which the password test then
    // searches the output for.
    if (!o.connection) o.connection = "Driver=FreeTDS;Server=db;UID=sa;PWD=geheim1";
    // The session factory ignores its string argument. Each call builds a fresh session around a
    // Forward, so the command owns that wrapper while the calls stay in the fixture's server.
    return RunUpdate(o, console, [this](const std::string&) {
      DatabaseSession db;
      db.server = std::make_unique<Forward>(server);
      db.lock = std::make_unique<FakeLock>(lock, server);
      // Trial control goes straight to the memory server, so BeginTrial and RollBackTrial show up
      // in its call list, where Trace finds them.
      db.trial = &server;
      // Only with others set does the server know other sessions and act as the session list. A
      // non-null sessionList then wins over it.
      if (others) server.SetOtherSessions(*others);
      if (others) db.sessions = &server;
      if (sessionList) db.sessions = sessionList;
      return db;
    });
  }
  CMemoryUpdateServer& Server() { return server; }
};

// Counts the calls with this op; the bool comparison adds 0 or 1 per call.
std::size_t CountOp(const CMemoryUpdateServer& s, const std::string& op) {
  std::size_t n = 0;
  for (const auto& c : s.Calls()) n += c.op == op;
  return n;
}

// A full run from 19.02.0. The plan expects 190221 - 190200 = 21 steps, and the stored version
// ends at 19.02.21.
TEST(UpdateLock, TakenBeforeTheFirstCallAndReleasedAfterTheLast) {
  Fixture f;
  UpdateOptions o;
  o.json = true;
  EXPECT_EQ(f.Run(o), kExitOk) << f.err.str();
  ASSERT_EQ(f.lock.acquired, std::vector<std::string>{kUpdateLockResource});
  EXPECT_EQ(f.lock.released, std::vector<std::string>{kUpdateLockResource});
  EXPECT_EQ(f.lock.callsAtAcquire, 0u) << "the lock comes before anything is read or changed";
  // Equal to the total means nothing was sent after Release.
  EXPECT_EQ(f.lock.callsAtRelease, f.Server().Calls().size()) << "released only after the last call";
  // More than 100 statements shows the update really ran, not just the version record.
  EXPECT_GT(CountOp(f.Server(), "gExecute"), 100u);
  EXPECT_EQ(f.Server().gsGetDBVersion("2x3"), "19.02.21");
  EXPECT_THAT(f.out.str(), HasSubstr(R"({"type":"plan","from":190200,"to":190221,"steps":21})"));
}

// A lock held elsewhere must stop the command before its first server call.
TEST(UpdateLock, HeldByAnotherUpdateStopsAtOnceNamingTheHolder) {
  Fixture f;
  f.lock.held = true;
  f.lock.holder = "Rechner BUERO-7, Programm xemydbu, Anmeldung sa (Sitzung 53)";
  UpdateOptions o;
  o.json = true;
  // The JSON result carries exit 2, which is the same value the test expects from kExitUsage.
  EXPECT_EQ(f.Run(o), kExitUsage);
  // Nothing ran: the stream holds only the result line, which says so.
  const std::string stream = f.out.str();
  // Exactly one newline: the stream is the single result line, with no plan line before it.
  ASSERT_EQ(std::count(stream.begin(), stream.end(), '\n'), 1) << stream;
  EXPECT_EQ(nlohmann::json::parse(stream),
            nlohmann::json::parse(R"({"type":"result","ok":false,"exit":2,"error":"another update is running on this )"
                                  R"(database (held by Rechner BUERO-7, Programm xemydbu, Anmeldung sa (Sitzung 53)). )"
                                  R"(Nothing was changed; wait until it has finished and run the update again.","reason":"locked"})"));
  EXPECT_THAT(f.err.str(), HasSubstr("another update is running on this database"));
  EXPECT_THAT(f.err.str(), HasSubstr("Rechner BUERO-7, Programm xemydbu"));
  EXPECT_THAT(f.err.str(), HasSubstr("run the update again"));
  // Empty call list: the lock is asked for before even the database version is read.
  EXPECT_TRUE(f.Server().Calls().empty()) << "not even the version was read";
  // A lock that was never granted is never released.
  EXPECT_TRUE(f.lock.released.empty());
}

// A rule makes the statement naming tOnlineKonto fail with error 50999, so the update stops
// partway through.
TEST(UpdateLock, ReleasedWhenTheUpdateFails) {
  Fixture f;
  f.extraAnswers.push_back(
      R"({"rules":[{"op":"gExecute","args":"tOnlineKonto","error":{"number":50999,"description":"kaputt"}}]})");
  UpdateOptions o;
  o.json = true;
  EXPECT_EQ(f.Run(o), kExitFailed);
  // Release still happens exactly once on the failing path.
  EXPECT_EQ(f.lock.released, std::vector<std::string>{kUpdateLockResource});
  EXPECT_THAT(f.out.str(), HasSubstr(R"("ok":false,"number":50999)"));
}

// Starting at 19.02.5, the plan runs from 190205 to 190221: 21 - 5 = 16 steps.
TEST(RealUpdate, StartsAtTheDatabaseVersionAndRecordsTheTarget) {
  Fixture f;
  f.version = "19.02.5";
  UpdateOptions o;
  o.json = true;
  o.to = "19.02.21";  // the module's last version, the one target it can honour
  EXPECT_EQ(f.Run(o), kExitOk) << f.err.str();
  EXPECT_THAT(f.out.str(), HasSubstr(R"({"type":"plan","from":190205,"to":190221,"steps":16})"));
  std::vector<std::string> recorded;
  for (const auto& c : f.Server().Calls())
    if (c.op == "gSetDBVersion") recorded.push_back(c.args);
  ASSERT_FALSE(recorded.empty());
  // Version records join the version and the key with '|'. The first one is the build right after
  // the stored 19.02.5.
  EXPECT_EQ(recorded.front(), "19.02.6|2x3");
  EXPECT_EQ(recorded.back(), "19.02.21|2x3");
  // The stored version is read before anything else is sent.
  EXPECT_EQ(f.Server().Calls().front().op, "gsGetDBVersion");
}

// The module runs every build it carries whatever the target, and records only those below
// it: a lower target would leave a 19.02.21 schema recorded as older.
TEST(RealUpdate, ATargetBelowTheModulesLastVersionIsRefusedBeforeAnythingRuns) {
  // Four targets other than 19.02.21, one given in the numeric form, each tried both as a real run
  // and as a trial.
  for (const char* to : {"19.02.1", "19.02.20", "190220", "19.02.22"}) {
    for (const bool trial : {false, true}) {
      Fixture f;
      UpdateOptions o;
      o.to = to;
      o.trial = trial;
      EXPECT_EQ(f.Run(o), kExitUsage) << to;
      EXPECT_THAT(f.err.str(), HasSubstr("this module always updates to its last version 19.02.21")) << to;
      EXPECT_EQ(CountOp(f.Server(), "gExecute"), 0u) << to << ": nothing ran";
      EXPECT_EQ(CountOp(f.Server(), "gSetDBVersion"), 0u) << to;
      // The stored version stays untouched after a refused target.
      EXPECT_EQ(f.Server().gsGetDBVersion("2x3"), "19.02.0") << to;
    }
  }
}

TEST(RealUpdate, AnUnreadableDatabaseVersionIsASetupError) {
  // An empty and a non-numeric stored version must both be refused.
  for (const std::string version : {"", "neunzehn"}) {
    Fixture f;
    f.version = version;
    EXPECT_EQ(f.Run(), kExitUsage) << version;
    EXPECT_THAT(f.err.str(), HasSubstr("Is it a database of the suite?"));
    // Even this early way out gives the lock back once.
    EXPECT_EQ(f.lock.released.size(), 1u) << "the lock goes back on every way out";
  }
}

// The password sits in both the text and the source of the failure, and must come out masked as
// PWD=*** in text mode and be absent in JSON.
TEST(RealUpdate, ThePasswordNeverReachesTheOutput) {
  Fixture f;
  f.extraAnswers.push_back(
      R"({"rules":[{"op":"gExecute","args":"tOnlineKonto","error":{"number":1,"description":"login PWD=geheim1 and geheim1","source":"srvDBU PWD={geheim1}"}}]})");
  UpdateOptions o;
  EXPECT_EQ(f.Run(o), kExitFailed);
  const std::string all = f.out.str() + f.err.str();
  EXPECT_EQ(all.find("geheim1"), std::string::npos) << all;
  EXPECT_THAT(all, HasSubstr("PWD=***"));
  // A second fixture with the same failing rule. o is passed by value, so it still has no
  // connection and the default with the password applies again.
  Fixture j;
  j.extraAnswers = f.extraAnswers;
  o.json = true;
  EXPECT_EQ(j.Run(o), kExitFailed);
  EXPECT_EQ(j.out.str().find("geheim1"), std::string::npos) << j.out.str();
}

}  // namespace
}  // namespace xemy::app

namespace xemy::app {
namespace {

// 19.02.3 leaves 21 - 3 = 18 steps. 19.02.21 and the newer 19.03.0 leave none. 18.05.21 lies below
// the module's first build 19.02.1, so all 21 are pending.
TEST(Status, ShowsTheDatabaseVersionAndThePendingSteps) {
  const std::pair<const char*, const char*> cases[] = {
      {"19.02.3", "Database version: 19.02.3 (190203)\nModule XemyDBU1902: last version 19.02.21 (190221)\n"
                  "Pending: 18 build steps\nBuilds to run: 19.02.4 to 19.02.21\n"},
      {"19.02.21", "Pending: 0 build steps (nothing to do)\n"},
      {"19.03.0", "Pending: 0 build steps (nothing to do)\n"},
      {"18.05.21", "Pending: 21 build steps\nBuilds to run: 19.02.1 to 19.02.21\n"},
  };
  for (const auto& [version, expected] : cases) {
    CMemoryUpdateServer server;
    server.SetStoredVersion("2x3", version);
    LockLog lock;
    std::ostringstream out, err;
    Console console{out, err, false, 80};
    StatusOptions o;
    o.modulePath = apptest::kModule;
    o.connection = "DSN=x;PWD=geheim1";
    // The status session has a lock and a trial, but the lock must stay unused.
    const int status = RunStatus(o, console, [&](const std::string&) {
      DatabaseSession db;
      db.server = std::make_unique<Forward>(server);
      db.lock = std::make_unique<FakeLock>(lock, server);
      db.trial = &server;
      return db;
    });
    EXPECT_EQ(status, kExitOk) << err.str();
    EXPECT_THAT(out.str(), HasSubstr(expected)) << version;
    EXPECT_TRUE(lock.acquired.empty()) << "reading the status takes no lock";
    // Every call must be a version read; any other op fails here.
    for (const auto& c : server.Calls()) EXPECT_EQ(c.op, "gsGetDBVersion") << "status changes nothing";
  }
}

}  // namespace
}  // namespace xemy::app

namespace xemy::app {
namespace {

// The trial's bracket in the call trace: where BeginTrial and RollBackTrial stand.
struct TrialTrace {
  // Positions in the call list; -1 means no such call was seen.
  std::ptrdiff_t begin = -1, rollback = -1, firstUpdateCall = -1, lastUpdateCall = -1;
};
// One pass over the calls that keeps the last BeginTrial and RollBackTrial. Every other op except
// version reads counts as update work. Example: [gsGetDBVersion, BeginTrial, gExecute,
// gSetDBVersion, RollBackTrial] gives begin 1, first 2, last 3, rollback 4.
TrialTrace Trace(const CMemoryUpdateServer& s) {
  TrialTrace t;
  const auto& calls = s.Calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    if (calls[i].op == "BeginTrial") t.begin = at;
    else if (calls[i].op == "RollBackTrial") t.rollback = at;
    else if (calls[i].op != "gsGetDBVersion") {
      if (t.firstUpdateCall < 0) t.firstUpdateCall = at;
      t.lastUpdateCall = at;
    }
  }
  return t;
}

// A passing trial: BeginTrial comes before the first update call, RollBackTrial after the last,
// and the lock after both.
TEST(Trial, BeginsBeforeTheUpdateAndRollsBackAfterItAndTheTargetsRecord) {
  Fixture f;
  UpdateOptions o;
  o.json = true;
  o.trial = true;
  EXPECT_EQ(f.Run(o), kExitOk) << f.err.str();
  const TrialTrace t = Trace(f.Server());
  ASSERT_GE(t.begin, 0);
  EXPECT_LT(t.begin, t.firstUpdateCall);
  // The last update call includes the gSetDBVersion of the target, so that record is rolled back
  // as well.
  EXPECT_GT(t.rollback, t.lastUpdateCall) << "the host's own record of the target is inside the trial too";
  EXPECT_EQ(f.lock.released, std::vector<std::string>{kUpdateLockResource});
  EXPECT_EQ(f.lock.callsAtRelease, f.Server().Calls().size()) << "the lock is let go after the rollback";
  // Read after the run: the rollback has put the stored version back.
  EXPECT_EQ(f.Server().gsGetDBVersion("2x3"), "19.02.0") << "nothing kept";
  EXPECT_THAT(f.out.str(), HasSubstr(R"({"type":"plan","from":190200,"to":190221,"steps":21,"trial":true})"));
  EXPECT_THAT(f.out.str(), HasSubstr(R"({"type":"result","ok":true,"trial":true,"restored":"19.02.0"})"));
}

// The database may spell its version otherwise than the program does; back at the same version
// is back, however spelt.
TEST(Trial, ARollbackToAVersionSpeltOtherwiseKeepsNothing) {
  // Two spellings that differ from 19.02.0 in text but not in value; the trial must still report
  // that nothing was kept.
  for (const char* spelt : {"19.2.0", "19.02.00"}) {
    Fixture f;
    f.version = spelt;
    UpdateOptions o;
    o.json = true;
    o.trial = true;
    EXPECT_EQ(f.Run(o), kExitOk) << spelt << "\n" << f.err.str() << f.out.str();
    EXPECT_THAT(f.out.str(), Not(HasSubstr("something was kept"))) << spelt;
    EXPECT_THAT(f.out.str(), HasSubstr(R"("ok":true,"trial":true)")) << spelt;
  }
}

// The log file is read later, by someone who did not see the run: a trial must read as one
// from its first line to its last, and a real update must not.
TEST(Trial, LogFileSaysTrialOnThePlanAndTheResult) {
  // Each case names phrases that must appear in the log file, and phrases of the other mode that
  // must not.
  struct Case {
    bool trial;
    const char* failingAnswer;  // nullptr: the update goes through
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const char* kFailing =
      R"({"rules":[{"op":"gExecute","args":"tOnlineKonto","error":{"number":50999,"description":"kaputt"}}]})";
  // A passing trial, a failing trial and a passing real update. Each one's absent list rules out
  // the wording of the others.
  const Case cases[] = {
      {true, nullptr,
       {"XemyDBU1902 trial of the update 19.02.0 -> 19.02.21, 21 build steps (run on the database and rolled back "
        "at the end; nothing is kept)\n",
        " trial passed: 21 builds, ", " trial rolled back, nothing kept: the database is back at 19.02.0\n",
        "Datenbankupdate | Datenbankupdate '19.02.21' abgeschlossen"},
       {"update finished", "update FAILED", "XemyDBU1902 update "}},
      {true, kFailing,
       {"XemyDBU1902 trial of the update 19.02.0 -> 19.02.21", " trial FAILED: error 50999: kaputt\n",
        " trial rolled back, nothing kept: the database is back at 19.02.0\n"},
       {"update finished", "update FAILED", "trial passed"}},
      {false, nullptr,
       {"XemyDBU1902 update 19.02.0 -> 19.02.21, 21 build steps\n", " update finished: 21 builds, "},
       {"trial", "nothing kept"}},
  };
  for (const auto& c : cases) {
    // A fresh directory per case, so one case never reads another case's log.
    apptest::TempDir dir;
    const auto log = dir.Path() / "update.log";
    Fixture f;
    if (c.failingAnswer) f.extraAnswers.push_back(c.failingAnswer);
    UpdateOptions o;
    o.trial = c.trial;
    o.logFile = log.string();
    EXPECT_EQ(f.Run(o), c.failingAnswer ? kExitFailed : kExitOk) << f.err.str();
    const std::string text = apptest::ReadAll(log);
    for (const auto& e : c.expected) EXPECT_THAT(text, HasSubstr(e)) << "trial " << c.trial;
    for (const auto& a : c.absent) EXPECT_THAT(text, ::testing::Not(HasSubstr(a))) << "trial " << c.trial;
  }
}

// After a failure the trial still rolls back after the last update call, and reports the error
// number on err.
TEST(Trial, RollsBackAfterAFailureAndReportsItAsTheUpdateWould) {
  Fixture f;
  f.extraAnswers.push_back(
      R"({"rules":[{"op":"gExecute","args":"tOnlineKonto","error":{"number":50999,"description":"kaputt"}}]})");
  UpdateOptions o;
  o.trial = true;
  EXPECT_EQ(f.Run(o), kExitFailed);
  const TrialTrace t = Trace(f.Server());
  ASSERT_GE(t.begin, 0);
  EXPECT_GT(t.rollback, t.lastUpdateCall);
  EXPECT_EQ(f.Server().gsGetDBVersion("2x3"), "19.02.0");
  EXPECT_THAT(f.err.str(), HasSubstr("Trial FAILED"));
  EXPECT_THAT(f.err.str(), HasSubstr("Error 50999:"));
  EXPECT_THAT(f.err.str(), HasSubstr("Nothing was kept: the trial was rolled back and the database is back at 19.02.0"));
}

// Two ways a trial cannot start: combined with a dry run, or refused by BeginTrial with error
// 3906. Both must stop before any statement runs.
TEST(Trial, WithoutATransactionItIsASetupError) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool dryRun;
    int exit;
    const char* message;
  };
  const Case cases[] = {
      {"a dry run needs no trial", {}, true, kExitUsage, "Choose one"},
      {"the transaction cannot be opened", {R"({"rules":[{"op":"BeginTrial","error":{"number":3906,"description":"nur lesbar"}}]})"},
       false, kExitUsage, "cannot open the trial's transaction"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.extraAnswers = c.answers;
    UpdateOptions o;
    o.trial = true;
    o.dryRun = c.dryRun;
    // With no connection and a null session factory, the dry-run case is refused without a session
    // ever being opened.
    if (c.dryRun) o.connection.reset();
    EXPECT_EQ(c.dryRun ? RunUpdate(o, f.console, nullptr) : f.Run(o), c.exit) << c.what;
    EXPECT_THAT(f.err.str(), HasSubstr(c.message)) << c.what;
    // In the dry-run case the fixture's server is never used, so its count is 0 regardless.
    EXPECT_EQ(CountOp(f.Server(), "gExecute"), 0u) << c.what;
  }
}

// Who else is connected: listed with the plan as a warning, never a reason to stop.
OtherSessions TwoOfficeClients() {
  // Three cases of the open-transaction field: true, false and unknown. Text prints TRANSACTION
  // OPEN, "no transaction open" and nothing; JSON prints true, false and null. The empty host
  // prints as ? in text and as "" in JSON.
  OtherSessions o;
  o.sessions = {{"57", "KANZLEI-PC3", "Xemy Office", "KANZLEI\\mueller", true},
                {"61", "", "isql", "sa", false},
                {"64", "PC9", "Xemy Fibu", "KANZLEI\\roth", std::nullopt}};
  return o;
}

// Text mode: the warning must come after the plan and before "Update finished", and the update
// still reaches 19.02.21.
TEST(OtherSessions, ListedWithThePlanOfAnUpdateAsAWarning) {
  Fixture f;
  f.others = TwoOfficeClients();
  EXPECT_EQ(f.Run(), kExitOk) << f.err.str();
  const std::string text = f.out.str();
  const auto plan = text.find("update 19.02.0 -> 19.02.21");
  const auto warning = text.find(
      "Warning: 3 other sessions are connected to this database; an open transaction can block the update:\n"
      "  session 57: host KANZLEI-PC3, program Xemy Office, login KANZLEI\\mueller, TRANSACTION OPEN\n"
      "  session 61: host ?, program isql, login sa, no transaction open\n"
      "  session 64: host PC9, program Xemy Fibu, login KANZLEI\\roth\n");
  ASSERT_NE(warning, std::string::npos) << text;
  EXPECT_LT(plan, warning) << "right after the plan";
  EXPECT_LT(warning, text.find("Update finished")) << "before the work, where it can still be acted on";
  EXPECT_EQ(f.Server().gsGetDBVersion("2x3"), "19.02.21") << "a warning, the update goes on";
}

// JSON mode: line one is the plan, and line two is the whole warning object, compared as parsed
// JSON so key order does not matter.
TEST(OtherSessions, JsonWarningLineFollowsThePlanLine) {
  Fixture f;
  f.others = TwoOfficeClients();
  UpdateOptions o;
  o.json = true;
  o.trial = true;
  EXPECT_EQ(f.Run(o), kExitOk) << f.err.str();
  std::istringstream lines(f.out.str());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(nlohmann::json::parse(first).value("type", ""), "plan") << first;
  const auto w = nlohmann::json::parse(second);
  EXPECT_EQ(w, nlohmann::json::parse(
                   R"({"type":"warning","kind":"sessions","visible":true,"sessions":[)"
                   R"({"id":"57","host":"KANZLEI-PC3","program":"Xemy Office","login":"KANZLEI\\mueller","openTransaction":true},)"
                   R"({"id":"61","host":"","program":"isql","login":"sa","openTransaction":false},)"
                   R"({"id":"64","host":"PC9","program":"Xemy Fibu","login":"KANZLEI\\roth","openTransaction":null}],)"
                   R"("message":"Warning: 3 other sessions are connected to this database; an open transaction can )"
                   R"(block the update:"})"))
      << second;
}

// Sessions that cannot be seen give a warning with an empty list and the reason given in why.
TEST(OtherSessions, HiddenFromTheLoginSaidInOneLine) {
  Fixture f;
  OtherSessions hidden;
  hidden.visible = false;
  hidden.why = "the login lacks the permission VIEW SERVER STATE";
  f.others = hidden;
  UpdateOptions o;
  o.json = true;
  EXPECT_EQ(f.Run(o), kExitOk) << f.err.str();
  EXPECT_THAT(f.out.str(),
              HasSubstr(R"({"type":"warning","kind":"sessions","visible":false,"sessions":[],"message":"Warning: the )"
                        R"(other sessions of this database cannot be seen: the login lacks the permission VIEW SERVER )"
                        R"(STATE."})"));
}

// An empty list and no list at all both produce no warning line.
TEST(OtherSessions, NobodyElseNoWarningAndNoListNoWarning) {
  for (const bool canList : {true, false}) {
    Fixture f;
    if (canList) f.others = OtherSessions{};
    UpdateOptions o;
    o.json = true;
    EXPECT_EQ(f.Run(o), kExitOk) << f.err.str();
    EXPECT_THAT(f.out.str(), Not(HasSubstr("\"warning\""))) << canList;
  }
}

// Session list whose listing always throws error 297.
class FailingList : public ISessionList {
 public:
  OtherSessions ListOtherSessions() override { throw DBUError(297, "srvDBU.ListOtherSessions", "keine Berechtigung"); }
};

// The listing error becomes a warning with its number and text, and the update still reaches
// 19.02.21.
TEST(OtherSessions, AListThatFailsIsSaidAndTheUpdateGoesOn) {
  Fixture f;
  FailingList failing;
  f.sessionList = &failing;
  EXPECT_EQ(f.Run(), kExitOk) << f.err.str();
  EXPECT_THAT(f.out.str(), HasSubstr("Warning: the other sessions of this database cannot be seen: listing them "
                                     "failed: error 297: keine Berechtigung"));
  EXPECT_EQ(f.Server().gsGetDBVersion("2x3"), "19.02.21");
}

// Status prints the warning, the word none, or nothing about sessions. Each case's absent string
// rules out the other outcomes; "ession" covers both Session and session.
TEST(OtherSessions, StatusListsThemOrSaysNone) {
  struct Case {
    std::optional<OtherSessions> others;
    std::string expected;
    std::string absent;
  };
  OtherSessions hidden;
  hidden.visible = false;
  hidden.why = "the login lacks the permission VIEW SERVER STATE";
  const std::vector<Case> cases = {
      {TwoOfficeClients(),
       "Pending: 21 build steps\nBuilds to run: 19.02.1 to 19.02.21\nWarning: 3 other sessions are connected to this "
       "database; an open transaction can block the update:\n  session 57: host KANZLEI-PC3, program Xemy Office, "
       "login KANZLEI\\mueller, TRANSACTION OPEN\n",
       "none"},
      {OtherSessions{}, "Other sessions on this database: none\n", "Warning"},
      {hidden, "Warning: the other sessions of this database cannot be seen: the login lacks the permission VIEW SERVER "
               "STATE.\n",
       "none"},
      {std::nullopt, "Pending: 21 build steps", "ession"},
  };
  for (const auto& c : cases) {
    CMemoryUpdateServer server;
    server.SetStoredVersion("2x3", "19.02.0");
    if (c.others) server.SetOtherSessions(*c.others);
    std::ostringstream out, err;
    Console console{out, err, false, 80};
    StatusOptions o;
    o.modulePath = apptest::kModule;
    o.connection = "DSN=x;PWD=geheim1";
    const int status = RunStatus(o, console, [&](const std::string&) {
      DatabaseSession db;
      db.server = std::make_unique<Forward>(server);
      // Without others, the session gets no list at all, which is the std::nullopt case.
      if (c.others) db.sessions = &server;
      return db;
    });
    EXPECT_EQ(status, kExitOk) << err.str();
    EXPECT_THAT(out.str(), HasSubstr(c.expected));
    EXPECT_THAT(out.str(), Not(HasSubstr(c.absent)));
  }
}

}  // namespace
}  // namespace xemy::app
