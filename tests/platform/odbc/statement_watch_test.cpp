// The watch over the update's statements: the rules on readings and the clock (WaitDecider),
// and the server with its watch over scripted sessions that block until cancelled or given
// up, so that reports, the cancel's error and the given-up server's error are seen whole.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "host/dbu_error.h"
#include "platform/odbc/odbc_server.h"
#include "platform/odbc/statement_watch.h"
#include "platform/odbc/tsql_builder.h"

namespace {

using namespace xemy;
using namespace std::chrono_literals;
using odbc::SessionView;
using odbc::WaitDecider;
using odbc::WatchClock;

WatchSettings Settings(std::chrono::milliseconds lockWait = 300s, std::chrono::milliseconds serverTimeout = 120s) {
  WatchSettings s;
  s.lockWait = lockWait;
  s.serverTimeout = serverTimeout;
  return s;
}

SessionView BlockedBy(const std::string& id) {
  SessionView v;
  v.active = true;
  v.blocker = ServerSession{id, "PC-12", "Kanzlei-Client", "anna", true};
  return v;
}

SessionView Working() {
  SessionView v;
  v.active = true;
  return v;
}

// Feeds a reading every second from t0 to t0 + seconds (exclusive) and collects the steps.
struct Timeline {
  WaitDecider decider;
  WatchClock::time_point t0 = WatchClock::now();
  std::vector<std::pair<int, odbc::WatchStep>> steps;  // second, step with something in it
  explicit Timeline(WatchSettings s) : decider(s) { decider.Started(t0, "gAddColumns tKontoauszug"); }
  void Run(int from, int to, const SessionView& v) {
    for (int t = from; t < to; ++t) {
      auto step = decider.Seen(t0 + std::chrono::seconds(t), v);
      if (step.report || step.cancel || step.abandon) steps.emplace_back(t, step);
    }
  }
  std::vector<int> ReportSeconds() const {
    std::vector<int> out;
    for (const auto& [t, s] : steps)
      if (s.report && !s.cancel) out.push_back(t);
    return out;
  }
};

TEST(WaitDecider, ABlockedStatementIsReportedAfterFiveSecondsThenEveryThirty) {
  Timeline line(Settings());
  line.Run(0, 100, BlockedBy("57"));
  EXPECT_EQ(line.ReportSeconds(), (std::vector<int>{5, 35, 65, 95}));
  const auto& first = *line.steps.front().second.report;
  EXPECT_EQ(first.kind, WaitReport::Kind::kBlocked);
  ASSERT_TRUE(first.blocker);
  EXPECT_EQ(first.blocker->id, "57");
  EXPECT_EQ(first.blocker->program, "Kanzlei-Client");
  EXPECT_EQ(first.statement, "gAddColumns tKontoauszug");
  EXPECT_DOUBLE_EQ(first.seconds, 5.0);
}

TEST(WaitDecider, TheLockWaitCancelsAndZeroNeverCancels) {
  struct Case {
    std::chrono::milliseconds lockWait;
    int cancelAt;  // -1: never
  };
  for (const Case c : {Case{10s, 10}, Case{300s, 300}, Case{0s, -1}}) {
    SCOPED_TRACE(c.lockWait.count());
    Timeline line(Settings(c.lockWait));
    line.Run(0, 400, BlockedBy("57"));
    std::vector<int> cancels;
    for (const auto& [t, s] : line.steps)
      if (s.cancel) {
        cancels.push_back(t);
        ASSERT_TRUE(s.report);
        EXPECT_EQ(s.report->blocker->id, "57");
        EXPECT_GE(s.report->seconds, c.lockWait.count() / 1000.0);
      }
    if (c.cancelAt < 0) {
      EXPECT_TRUE(cancels.empty());
    } else {
      ASSERT_FALSE(cancels.empty());
      EXPECT_EQ(cancels.front(), c.cancelAt);
      // A wait that outlives the cancel (the server ended only one statement of the batch) is
      // cancelled again, never more often than every kRecancel.
      for (std::size_t i = 1; i < cancels.size(); ++i) EXPECT_EQ(cancels[i] - cancels[i - 1], 2) << i;
    }
    // Without a limit the wait is still reported.
    if (c.cancelAt < 0) EXPECT_EQ(line.ReportSeconds().size(), 14u);
  }
}

TEST(WaitDecider, AWorkingStatementIsNeitherReportedNorCancelledNorGivenUp) {
  Timeline line(Settings(5s, 30s));
  line.Run(0, 1000, Working());
  EXPECT_TRUE(line.steps.empty());
  for (int t = 0; t < 1000; t += 7) {
    const auto step = line.decider.Tick(line.t0 + std::chrono::seconds(t), std::nullopt);
    EXPECT_FALSE(step.report || step.cancel || step.abandon) << t;
  }
}

TEST(WaitDecider, AWaitThatEndsStartsTheCountAgain) {
  Timeline line(Settings(20s));
  line.Run(0, 15, BlockedBy("57"));
  line.Run(15, 16, Working());
  line.Run(16, 30, BlockedBy("58"));
  // Reported at 5, then the new wait (counted from the free reading at 15) at 20; 15 + 14
  // seconds stay below the 20 s limit of each wait.
  EXPECT_EQ(line.ReportSeconds(), (std::vector<int>{5, 20}));
  for (const auto& [t, s] : line.steps) EXPECT_FALSE(s.cancel) << t;
  EXPECT_EQ(line.steps.back().second.report->blocker->id, "58");
}

TEST(WaitDecider, WhatCannotBeSeenIsReportedWithWhyAndNeverCancelled) {
  Timeline line(Settings(10s));
  SessionView unseen;
  unseen.visible = false;
  unseen.whyUnseen = "the login lacks the permission VIEW SERVER STATE";
  line.Run(0, 40, unseen);
  EXPECT_EQ(line.ReportSeconds(), (std::vector<int>{5, 35}));
  for (const auto& [t, s] : line.steps) {
    EXPECT_FALSE(s.cancel || s.abandon) << t;
    EXPECT_EQ(s.report->kind, WaitReport::Kind::kUnseen);
    EXPECT_EQ(s.report->why, unseen.whyUnseen);
  }
}

TEST(WaitDecider, AServerThatDoesNotAnswerIsGivenUpAfterTheTimeout) {
  const auto timeout = 30s;
  // A reading that never comes back: counted from the statement's start at the earliest.
  {
    WaitDecider d(Settings(300s, timeout));
    const auto t0 = WatchClock::now();
    d.Started(t0, "gExecute UPDATE x");
    const auto asked = t0 - 100s;  // out since before the statement
    EXPECT_FALSE(d.Tick(t0 + 29s, asked).abandon);
    const auto at30 = d.Tick(t0 + 30s, asked);
    EXPECT_TRUE(at30.abandon);
    EXPECT_DOUBLE_EQ(d.SilentSeconds(), 30.0);
    EXPECT_FALSE(d.Tick(t0 + 31s, asked).abandon) << "given up once";
  }
  // The server shows the session idle while the program still waits for its answer.
  {
    WaitDecider d(Settings(300s, timeout));
    const auto t0 = WatchClock::now();
    d.Started(t0, "gExecute UPDATE x");
    SessionView idle;
    idle.active = false;
    EXPECT_FALSE(d.Seen(t0 + 1s, idle).abandon);
    EXPECT_FALSE(d.Seen(t0 + 20s, Working()).abandon) << "active again: the count starts over";
    EXPECT_FALSE(d.Seen(t0 + 21s, idle).abandon);
    EXPECT_FALSE(d.Seen(t0 + 50s, idle).abandon);
    EXPECT_TRUE(d.Seen(t0 + 51s, idle).abandon);
  }
  // After the statement ended nothing is decided.
  {
    WaitDecider d(Settings(300s, timeout));
    const auto t0 = WatchClock::now();
    d.Started(t0, "x");
    d.Ended();
    EXPECT_FALSE(d.Tick(t0 + 1000s, t0).abandon);
    EXPECT_FALSE(d.Seen(t0 + 1000s, BlockedBy("57")).report);
  }
}

// ---- the server with its watch

// A session whose statements matching `blocks` wait until cancelled or given up.
class BlockingSession : public odbc::ISqlSession {
 public:
  explicit BlockingSession(std::function<bool(const std::string&)> blocks) : blocks_(std::move(blocks)) {}
  void Execute(const std::string& sql) override { Run(sql); }
  odbc::Rows Query(const std::string& sql, std::size_t) override {
    if (sql == tsql::OwnSessionId()) return {{DbCell("51")}};
    return Run(sql);
  }
  bool Cancel() override {
    std::lock_guard<std::mutex> lock(m_);
    cancelled_ = true;
    cv_.notify_all();
    return true;
  }
  void Abandon() override {
    std::lock_guard<std::mutex> lock(m_);
    abandoned_ = true;
    cv_.notify_all();
  }
  std::function<odbc::Rows(const std::string&)> answer;
  // Where set, a blocked statement fails after this long as the server's lock timeout does.
  std::optional<std::chrono::milliseconds> lockTimeout;
  std::vector<std::string> sent;

 private:
  odbc::Rows Run(const std::string& sql) {
    {
      std::lock_guard<std::mutex> lock(m_);
      sent.push_back(sql);
    }
    if (blocks_(sql)) {
      std::unique_lock<std::mutex> lock(m_);
      const auto ended = [&] { return cancelled_ || abandoned_; };
      if (lockTimeout) {
        if (!cv_.wait_for(lock, *lockTimeout, ended))
          throw odbc::SqlFailure({{"HY000", 1222, "Lock request time out period exceeded."}});
      } else {
        cv_.wait(lock, ended);
      }
      if (abandoned_) throw odbc::SqlFailure({{"08S01", 0, "Communication link failure"}});
      cancelled_ = false;
      throw odbc::SqlFailure({{"HY008", 0, "Operation canceled"}});
    }
    return answer ? answer(sql) : odbc::Rows{};
  }
  std::function<bool(const std::string&)> blocks_;
  std::mutex m_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  bool abandoned_ = false;
};

class Reports : public IWaitListener {
 public:
  void Waiting(const WaitReport& r) override {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(r);
  }
  std::vector<WaitReport> Seen() {
    std::lock_guard<std::mutex> lock(m);
    return seen;
  }
  std::mutex m;
  std::vector<WaitReport> seen;
};

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// What the watching session reads: session 51 blocked by 77.
odbc::Rows ReadBlocked(const std::string& sql) {
  if (sql == tsql::MaySeeOtherSessions()) return {{DbCell("1")}};
  if (sql == tsql::WatchedRequest("51", tsql::Dialect::kSqlServer)) return {{DbCell("1"), DbCell("77")}};
  if (sql == tsql::SessionById("77"))
    return {{DbCell("77"), DbCell("PC-12"), DbCell("Kanzlei-Client"), DbCell("anna"), DbCell("1")}};
  return {};
}

WatchSettings Quick(std::chrono::milliseconds lockWait, std::chrono::milliseconds serverTimeout) {
  WatchSettings s;
  s.firstReport = 50ms;
  s.reportEvery = 100ms;
  s.lockWait = lockWait;
  s.serverTimeout = serverTimeout;
  s.poll = 10ms;
  return s;
}

TEST(ServerWatch, ABlockedStatementIsReportedThenCancelledNamingTheBlocker) {
  auto main = std::make_unique<BlockingSession>([](const std::string& sql) { return Contains(sql, "ALTER TABLE"); });
  COdbcUpdateServer server(std::move(main), tsql::Dialect::kSqlServer, [] {
    auto reader = std::make_unique<BlockingSession>([](const std::string&) { return false; });
    reader->answer = ReadBlocked;
    return reader;
  });
  Reports reports;
  server.StartWatch(Quick(1500ms, 60s), &reports);
  try {
    server.gExecute("ALTER TABLE tKontoauszug ADD x int");
    ADD_FAILURE() << "not cancelled";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrLockWaitExceeded);
    EXPECT_EQ(e.Source(), "srvDBU.gExecute");
    EXPECT_TRUE(Contains(e.Description(), "Sitzung 77 (Rechner PC-12, Programm Kanzlei-Client, Anmeldung anna)"))
        << e.Description();
    EXPECT_TRUE(Contains(e.Description(), "ALTER TABLE tKontoauszug ADD x int")) << e.Description();
  }
  EXPECT_FALSE(server.ConnectionLost()) << "a cancel leaves the session usable";
  const auto seen = reports.Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().kind, WaitReport::Kind::kBlocked);
  ASSERT_TRUE(seen.front().blocker);
  EXPECT_EQ(seen.front().blocker->id, "77");
  EXPECT_EQ(seen.front().statement, "gExecute ALTER TABLE tKontoauszug ADD x int");
  // The session goes on: the next statement runs.
  EXPECT_NO_THROW(server.gExecute("SELECT 1"));
}

// Babelfish: the server's lock timeout ends the wait (an attention would be read only after it).
TEST(ServerWatch, TheServersLockTimeoutEndsTheWaitAndTheErrorNamesTheBlocker) {
  auto main = std::make_unique<BlockingSession>([](const std::string& sql) { return Contains(sql, "ALTER TABLE"); });
  main->lockTimeout = 400ms;
  BlockingSession* mainSession = main.get();
  COdbcUpdateServer server(std::move(main), tsql::Dialect::kBabelfish, [] {
    auto reader = std::make_unique<BlockingSession>([](const std::string&) { return false; });
    reader->answer = [](const std::string& sql) -> odbc::Rows {
      if (sql == tsql::WatchedRequest("51", tsql::Dialect::kBabelfish)) return {{DbCell("1"), DbCell("77,80")}};
      if (sql == tsql::SessionById("77"))
        return {{DbCell("77"), DbCell("PC-12"), DbCell("Kanzlei-Client"), DbCell("anna"), DbCell("1")}};
      return {};
    };
    return reader;
  });
  Reports reports;
  server.StartWatch(Quick(400ms, 60s), &reports);
  EXPECT_EQ(mainSession->sent.back(), "SET LOCK_TIMEOUT 400;");
  try {
    server.gAddColumns("tKontoauszug", {Column("dcNeu", kTypeText, 20, kAttrNone, "", "")});
    ADD_FAILURE() << "the wait did not end";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrLockWaitExceeded);
    EXPECT_TRUE(Contains(e.Description(), "Sitzung 77 (Rechner PC-12, Programm Kanzlei-Client")) << e.Description();
    EXPECT_TRUE(Contains(e.Description(), "gAddColumns tKontoauszug")) << e.Description();
  }
}

// A session whose ALTER TABLE waits until the watch has reported it blocked, then fails with
// the given records.
class FailingOnceReported : public odbc::ISqlSession {
 public:
  FailingOnceReported(Reports& reports, std::vector<odbc::SqlDiagnostic> records)
      : reports_(reports), records_(std::move(records)) {}
  void Execute(const std::string& sql) override { Query(sql, 0); }
  odbc::Rows Query(const std::string& sql, std::size_t) override {
    if (sql == tsql::OwnSessionId()) return {{DbCell("51")}};
    if (!Contains(sql, "ALTER TABLE")) return {};
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (reports_.Seen().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    throw odbc::SqlFailure(records_);
  }

 private:
  Reports& reports_;
  std::vector<odbc::SqlDiagnostic> records_;
};

// A statement the watch saw blocked fails: a cancel or the server's lock timeout (by SQLSTATE
// or number) is the lock wait given up; a text that merely speaks of cancelling is the
// statement's own failure and keeps its number.
TEST(ServerWatch, OnlyACancelOrALockTimeoutEndsABlockedStatementAsTheLockWait) {
  struct Case {
    const char* what;
    odbc::SqlDiagnostic record;
    std::int32_t number;
  };
  const Case cases[] = {
      {"the driver's cancel", {"HY008", 0, "[FreeTDS][SQL Server]Operation canceled"}, kErrLockWaitExceeded},
      {"SQL Server's lock timeout", {"HYT00", 1222, "Lock request time out period exceeded."}, kErrLockWaitExceeded},
      {"Babelfish's lock timeout", {"42000", 33557097, "[FreeTDS][SQL Server]canceling statement due to lock timeout"},
       kErrLockWaitExceeded},
      {"'cancel' in the statement's own failure", {"42000", 50000, "Buchung cancelled: Konto gesperrt"}, 50000},
      {"PostgreSQL's cancel words under Babelfish's number",
       {"42000", 33557097, "canceling statement due to user request"}, 33557097},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reports reports;
    const auto reading = [] {
      auto reader = std::make_unique<BlockingSession>([](const std::string&) { return false; });
      reader->answer = ReadBlocked;
      return reader;
    };
    COdbcUpdateServer server(std::make_unique<FailingOnceReported>(reports, std::vector{c.record}),
                             tsql::Dialect::kSqlServer, reading);
    server.StartWatch(Quick(0ms, 60s), &reports);
    try {
      server.gExecute("ALTER TABLE tKontoauszug ADD x int");
      ADD_FAILURE() << "no failure";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), c.number) << e.Description();
      if (c.number == kErrLockWaitExceeded) {
        EXPECT_TRUE(Contains(e.Description(), "Sitzung 77 (Rechner PC-12")) << e.Description();
      }
    }
    ASSERT_FALSE(reports.Seen().empty()) << "the watch never saw the statement blocked";
    EXPECT_FALSE(server.ConnectionLost());
  }
}

TEST(ServerWatch, AServerThatStopsAnsweringIsGivenUpAsALostConnection) {
  auto main = std::make_unique<BlockingSession>([](const std::string& sql) { return Contains(sql, "UPDATE"); });
  // The watching session hangs too, as both go to the same server.
  COdbcUpdateServer server(std::move(main), tsql::Dialect::kSqlServer, [] {
    return std::make_unique<BlockingSession>([](const std::string& sql) { return sql != tsql::OwnSessionId(); });
  });
  Reports reports;
  server.StartWatch(Quick(0ms, 300ms), &reports);
  try {
    server.gExecute("UPDATE tKontoauszug SET x = 1");
    ADD_FAILURE() << "not given up";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), kErrServerNotAnswering);
    EXPECT_TRUE(Contains(e.Description(), "Der Server antwortet nicht mehr")) << e.Description();
  }
  EXPECT_TRUE(server.ConnectionLost());
  try {
    server.gExecute("SELECT 1");
    ADD_FAILURE() << "sent on a given-up connection";
  } catch (const DBUError& e) {
    EXPECT_EQ(e.Number(), 50507);
  }
}

// ---- the watch's lifetime

// What the watch may touch outside its own state, and whether it did so after it was gone.
struct Touches {
  void Touch() {
    std::lock_guard<std::mutex> lock(m);
    ++count;
    if (watchGone) ++afterGone;
  }
  std::mutex m;
  bool watchGone = false;
  int count = 0;
  int afterGone = 0;
};

class TouchedSession : public odbc::ISqlSession {
 public:
  explicit TouchedSession(Touches& t) : t_(t) {}
  void Execute(const std::string&) override {}
  odbc::Rows Query(const std::string&, std::size_t) override { return {}; }
  bool Cancel() override {
    t_.Touch();
    return true;
  }
  void Abandon() override { t_.Touch(); }

 private:
  Touches& t_;
};

class TouchedListener : public IWaitListener {
 public:
  explicit TouchedListener(Touches& t) : t_(t) {}
  void Waiting(const WaitReport&) override { t_.Touch(); }

 private:
  Touches& t_;
};

// The watching session of a server that stopped answering: its reading of the update's request
// returns only when the test lets it (a shutdown of its socket would not help), and then shows
// the update's session blocked. It says when it is destroyed.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool out = false;
  bool open = false;
  bool abandoned = false;
  bool gone = false;
};

class HeldReading : public odbc::ISqlSession {
 public:
  explicit HeldReading(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  ~HeldReading() override {
    std::lock_guard<std::mutex> lock(gate_->m);
    gate_->gone = true;
    gate_->cv.notify_all();
  }
  void Execute(const std::string& sql) override { Query(sql, 0); }
  odbc::Rows Query(const std::string& sql, std::size_t) override {
    if (sql != tsql::WatchedRequest("51", tsql::Dialect::kSqlServer)) return ReadBlocked(sql);
    std::unique_lock<std::mutex> lock(gate_->m);
    gate_->out = true;
    gate_->cv.notify_all();
    gate_->cv.wait(lock, [&] { return gate_->open; });
    return ReadBlocked(sql);
  }
  void Abandon() override {
    std::lock_guard<std::mutex> lock(gate_->m);
    gate_->abandoned = true;
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// Destroyed while its reading is out, the watch returns at once; the reading, when it comes
// back showing a wait long enough to report, touches neither the watched session nor the
// listener, and its thread then lets go of what it held.
TEST(WatchLifetime, AWatchDestroyedWhileItsReadingIsOutLeavesTheReaderOnlyItsOwnState) {
  Touches touches;
  TouchedSession watched(touches);
  TouchedListener listener(touches);
  auto gate = std::make_shared<Gate>();
  WatchSettings settings = Quick(0ms, 60s);
  settings.firstReport = 100ms;
  auto reader =
      std::make_unique<odbc::SessionReader>(std::make_unique<HeldReading>(gate), tsql::Dialect::kSqlServer, "51");
  auto watch = std::make_unique<odbc::StatementWatch>(watched, std::move(reader), settings, &listener);
  watch->Started("gExecute UPDATE tKontoauszug SET x = 1");
  {
    std::unique_lock<std::mutex> lock(gate->m);
    ASSERT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->out; })) << "the reader never read";
  }
  const auto openGate = [&] {
    std::lock_guard<std::mutex> lock(gate->m);
    gate->open = true;
    gate->cv.notify_all();
  };
  auto destroyed = std::async(std::launch::async, [&] { watch.reset(); });
  if (destroyed.wait_for(5s) != std::future_status::ready) {
    openGate();
    destroyed.wait();
    FAIL() << "the watch waited for its reading";
  }
  {
    std::lock_guard<std::mutex> lock(touches.m);
    touches.watchGone = true;
  }
  {
    std::lock_guard<std::mutex> lock(gate->m);
    EXPECT_TRUE(gate->abandoned) << "the reading's session was not given up";
    EXPECT_FALSE(gate->gone) << "the reading's session went while the reader still used it";
  }
  // Long enough that the reading, were it taken in, would be reported.
  std::this_thread::sleep_for(2 * settings.firstReport);
  openGate();
  {
    std::unique_lock<std::mutex> lock(gate->m);
    EXPECT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->gone; })) << "the reader kept its state";
  }
  std::lock_guard<std::mutex> lock(touches.m);
  EXPECT_EQ(touches.afterGone, 0) << "touched the watched session or the listener after the watch was gone";
}

TEST(ServerWatch, ADeadlockVictimRunsAgainUpToThreeTimesOutsideATrialOnly) {
  auto session = std::make_unique<BlockingSession>([](const std::string&) { return false; });
  session->answer = [](const std::string& sql) {
    return sql.rfind("SELECT CAST(@@TRANCOUNT", 0) == 0 ? odbc::Rows{{DbCell("2")}} : odbc::Rows{};
  };
  COdbcUpdateServer server(std::move(session));
  Reports reports;
  server.StartWatch(Quick(0ms, 60s), &reports);
  const DBUError victim(kErrDeadlockVictim, "srvDBU.gExecute", "Transaction was deadlocked");
  EXPECT_TRUE(server.RetryUnit(victim, 1));
  EXPECT_FALSE(server.RetryUnit(victim, COdbcUpdateServer::kDeadlockRetries + 1));
  EXPECT_FALSE(server.RetryUnit(DBUError(50502, "srvDBU.gExecute", "missing"), 1));
  ASSERT_EQ(reports.Seen().size(), 1u);
  const WaitReport r = reports.Seen().front();
  EXPECT_EQ(r.kind, WaitReport::Kind::kDeadlockRetry);
  EXPECT_EQ(r.attempt, 1);
  EXPECT_EQ(r.maxAttempts, 3);
  EXPECT_GE(r.seconds, 0.2);
  EXPECT_LE(r.seconds, 1.0);
  server.BeginTrial();
  EXPECT_FALSE(server.RetryUnit(victim, 1)) << "the victim's rollback took the trial's transaction";
}

}  // namespace
