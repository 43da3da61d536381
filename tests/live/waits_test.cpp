// The update in a database others work in: a session holding a transaction open on a table
// build 1 changes is reported by name within seconds and, past --lock-wait, stops the update
// (also a trial), after which a rerun ends exactly like a clean update; a server that stops
// answering without closing the connection (a loopback proxy that stalls) is given up within
// --server-timeout, and the rerun ends like a clean update, a stalled trial keeps nothing; a
// task chosen as a deadlock victim runs again and the update completes. Needs
// XEMYDBU_TEST_CONNECTION (skipped without it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"
#include "tests/support/tcp_proxy.h"

namespace xemy {
namespace {

using test::TcpProxy;
using Json = nlohmann::json;

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line.front() == '{') lines.push_back(Json::parse(line));
    start = end + 1;
  }
  return lines;
}

std::string FirstCell(odbc::OdbcConnection& c, const std::string& sql) {
  const auto rows = c.Query(sql, 1);
  return rows.empty() || rows.front().empty() || !rows.front().front() ? std::string() : *rows.front().front();
}

using live::Rerun;

struct Reference {
  live::Fingerprint baseline;
  live::Fingerprint updated;
  std::size_t packets = 0;  // client packets of a clean update through the proxy
};

class LiveWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = live::TestConnection();
    if (connection_.empty()) GTEST_SKIP() << "XEMYDBU_TEST_CONNECTION is not set";
    target_ = live::TargetOf(connection_);
    ASSERT_FALSE(target_.host.empty()) << "no Server= in the test connection";
    if (target_.port == 0) target_.port = 1433;
    admin_ = COdbcUpdateServer::Open(connection_);
    if (!reference_) {
      live::ScratchDatabase db(*admin_, "xwaitref");
      live::LoadBaseline(*admin_);
      auto r = std::make_unique<Reference>();
      r->baseline = live::TakeFingerprint(*admin_, live::RowDetail::kEveryRow);
      TcpProxy proxy(target_.host, target_.port);
      const auto run = Rerun({"update"}, live::Through(db.ConnectionString(), proxy.Port()));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      r->packets = proxy.ClientPackets();
      r->updated = live::TakeFingerprint(*admin_, live::RowDetail::kEveryRow);
      reference_ = std::move(r);
    }
  }

  void ExpectLikeACleanUpdate(COdbcUpdateServer& server) {
    const auto diffs = live::Differences(reference_->updated, live::TakeFingerprint(server, live::RowDetail::kEveryRow));
    std::string text;
    for (const auto& d : diffs) text += "  " + d + "\n";
    EXPECT_TRUE(diffs.empty()) << text;
  }

  std::string connection_;
  live::Target target_;
  std::unique_ptr<COdbcUpdateServer> admin_;
  static std::unique_ptr<Reference> reference_;
};

std::unique_ptr<Reference> LiveWaits::reference_;

TEST_F(LiveWaits, ABlockingSessionIsNamedStopsTheUpdateAfterLockWaitAndTheRerunEndsClean) {
  const auto admin = COdbcUpdateServer::Open(connection_);
  live::ScratchDatabase db(*admin, "xwaitblk");
  live::LoadBaseline(*admin);
  // An office client with a dialog open: a transaction that read the bank statements.
  auto blocker = odbc::OdbcConnection::Open(WithApplicationName(db.ConnectionString(), "Kanzlei-Client"));
  const std::string blockerId = FirstCell(*blocker, "SELECT @@SPID;");
  blocker->Execute("BEGIN TRANSACTION; SELECT COUNT(*) FROM tKontoauszug;");

  // Reported by name within 10 s of the block; cancelled after 8 s (kept above the first
  // report at 5 s).
  auto looker = odbc::OdbcConnection::Open(db.ConnectionString());
  live::RunningProgram blocked({"update", "--json", "--lock-wait", "8"}, db.ConnectionString());
  const std::string blockedByUs =
      admin->IsBabelfish()
          ? "SELECT COUNT(*) FROM pg_catalog.pg_stat_activity AS a WHERE (',' + "
            "CAST(pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') AS nvarchar(4000)) + ',') "
            "LIKE '%," + blockerId + ",%'"
          : "SELECT COUNT(*) FROM sys.dm_exec_requests WHERE blocking_session_id = " + blockerId;
  const auto start = std::chrono::steady_clock::now();
  while (FirstCell(*looker, blockedByUs) == "0" && Since(start) < 120)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto blockBegan = std::chrono::steady_clock::now();
  const bool reported = blocked.WaitForLine("\"type\":\"waiting\"", 10);
  const double reportedAfter = Since(blockBegan);
  const auto run = blocked.Wait();
  EXPECT_TRUE(reported) << run.out << run.err;
  std::printf("first waiting report %.1f s after the block began; stopped %.1f s after it\n", reportedAfter,
              Since(blockBegan));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  bool named = false;
  std::optional<Json> result;
  for (const auto& j : JsonLines(run.out)) {
    if (j["type"] == "waiting") {
      named = named || (j["reason"] == "blocked" && j["session"] == blockerId && j["program"] == "Kanzlei-Client");
      EXPECT_GE(j["seconds"].get<double>(), 5.0) << j.dump();
    }
    if (j["type"] == "result") result = j;
  }
  EXPECT_TRUE(named) << run.out;
  ASSERT_TRUE(result) << run.out;
  EXPECT_FALSE((*result)["ok"].get<bool>());
  const std::string description = (*result)["description"].get<std::string>();
  EXPECT_TRUE((*result)["number"] == 50510 || Has(description, "50510")) << result->dump();
  EXPECT_TRUE(Has(description, "Sitzung " + blockerId) && Has(description, "Kanzlei-Client")) << description;

  // A trial meets the same wait and keeps nothing.
  const auto before = live::TakeFingerprint(*admin, live::RowDetail::kEveryRow);
  const auto trial = Rerun({"update", "--trial", "--lock-wait", "5"}, db.ConnectionString());
  EXPECT_EQ(trial.exitCode, 1) << trial.out << trial.err;
  EXPECT_TRUE(Has(trial.err, "50510") && Has(trial.err, "Kanzlei-Client")) << trial.err;
  EXPECT_TRUE(Has(trial.err, "Trial FAILED")) << trial.err;

  blocker->Execute("COMMIT TRANSACTION;");
  EXPECT_TRUE(live::Differences(before, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow)).empty())
      << "the trial kept something";
  const auto rerun = Rerun({"update"}, db.ConnectionString());
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  ExpectLikeACleanUpdate(*admin);
}

TEST_F(LiveWaits, AServerThatStopsAnsweringIsGivenUpAndTheRerunEndsClean) {
  const Reference& r = *reference_;
  ASSERT_GT(r.packets, 50u);
  const int timeout = 5;
  struct Point {
    std::size_t packet;
    bool trial;
  };
  // Inside the update's work: the last few packets vary with the watch's readings, and a
  // stall that meets only the lock's release leaves an update that is done.
  const std::vector<Point> points = {{r.packets / 5, false}, {r.packets / 2, false}, {r.packets * 4 / 5, false},
                                     {r.packets / 3, true}};
  for (const auto& point : points) {
    SCOPED_TRACE(std::string(point.trial ? "trial" : "update") + " stalled after packet " +
                 std::to_string(point.packet) + " of " + std::to_string(r.packets));
    const auto admin = COdbcUpdateServer::Open(connection_);
    live::ScratchDatabase db(*admin, "xwaitstall");
    live::LoadBaseline(*admin);
    live::ProgramRun run;
    double stopAfter = -1;
    {
      TcpProxy proxy(target_.host, target_.port);
      proxy.CutAfter(point.packet, TcpProxy::Cut::kStall);
      std::vector<std::string> args = {"update", "--json", "--server-timeout", std::to_string(timeout)};
      if (point.trial) args.push_back("--trial");
      run = live::RunProgram(args, live::Through(db.ConnectionString(), proxy.Port()));
      ASSERT_TRUE(proxy.HasCut()) << run.out << run.err;
      stopAfter = Since(proxy.CutTime());
      // Leaving the scope closes the stalled connections: the server ends that session.
    }
    std::printf("%s stalled after packet %zu: exit %d %.1f s after the stall\n", point.trial ? "trial" : "update",
                point.packet, run.exitCode, stopAfter);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    const Json& last = lines.back();
    EXPECT_EQ(last["type"], "result") << run.out;
    EXPECT_FALSE(last.value("ok", true));
    const std::string description = last.value("description", std::string());
    EXPECT_TRUE(Has(description, "stopped answering")) << description;
    EXPECT_TRUE(last.value("number", 0) == 50511 || Has(description, "50511")) << last.dump();
    if (point.trial) {
      // The server rolls the trial back once it ends the session.
      live::Fingerprint now;
      for (int i = 0; i < 40; ++i) {
        now = live::TakeFingerprint(*admin, live::RowDetail::kEveryRow);
        if (live::Differences(r.baseline, now).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      EXPECT_TRUE(live::Differences(r.baseline, now).empty()) << "the stalled trial kept something";
    }
    const auto rerun = Rerun({"update"}, db.ConnectionString());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    // A trial ended by its session's end has drawn identity numbers the server does not give
    // back, so the catalogue's references to them differ from a clean update's; the trial's
    // own check above is that it kept nothing.
    if (point.trial)
      EXPECT_EQ(admin->gsGetDBVersion("2x3"), "19.02.21");
    else
      ExpectLikeACleanUpdate(*admin);
  }
}

// A session that holds the column catalogue's rows and, once a task of the update waits for
// one of them, asks for a table that task has changed: a deadlock, in which the update (the
// first to wait) is the one the engine's check rolls back.
TEST_F(LiveWaits, ATaskChosenAsDeadlockVictimRunsAgainAndTheUpdateCompletes) {
  const auto admin = COdbcUpdateServer::Open(connection_);
  live::ScratchDatabase db(*admin, "xwaitdead");
  live::LoadBaseline(*admin);
  if (!admin->IsBabelfish()) GTEST_SKIP() << "the deadlock is provoked through PostgreSQL's lock views";
  auto other = odbc::OdbcConnection::Open(WithApplicationName(db.ConnectionString(), "Kanzlei-Client"));
  auto looker = odbc::OdbcConnection::Open(db.ConnectionString());
  const std::string otherId = FirstCell(*other, "SELECT @@SPID;");
  other->Execute("BEGIN TRANSACTION; UPDATE tSysQuorColumns SET dlDataSize = dlDataSize;");

  live::RunningProgram update({"update", "--json"}, db.ConnectionString());
  // The update's session waiting for ours, and a table it holds exclusively.
  const std::string table = live::TableHeldByWaiterOn(*looker, otherId);
  ASSERT_FALSE(table.empty()) << "the update never waited for the catalogue while holding a table";
  // Waits for the update until the engine picks the update as the victim.
  other->Execute("SELECT COUNT(*) FROM [" + table + "];");
  other->Execute("COMMIT TRANSACTION;");
  const auto run = update.Wait();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  bool retried = false;
  for (const auto& j : JsonLines(run.out))
    if (j["type"] == "waiting" && j["reason"] == "deadlock") {
      retried = true;
      EXPECT_EQ(j["attempt"], 1) << j.dump();
    }
  EXPECT_TRUE(retried) << "deadlock on " << table << "\n" << run.out << run.err;
  ExpectLikeACleanUpdate(*admin);
}

}  // namespace
}  // namespace xemy
