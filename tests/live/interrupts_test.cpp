// SIGINT and SIGTERM on a live server (XEMYDBU_TEST_CONNECTION; skipped without it):
//   1. a single `update --json --log` and an `update --trial` stopped at a few points: exit
//      128 + the signal within seconds, the result line (error 50512, where it stopped) and the
//      log record written, the update lock free at once; the trial keeps nothing, and the update
//      run again at once ends exactly like a clean update (schema and every row);
//   2. an update whose statement waits on the server for another session's lock: the signal
//      cancels that statement (on Babelfish, which reads a cancel only after a wait, the wait
//      ends at --lock-wait), the run ends with 50512 (not as a lock wait given up) and the rerun
//      ends like a clean update;
//   3. a fleet, as a container's first process where the test runs as root, stopped halfway:
//      its running databases get the signal and end, no process is left, their locks are free,
//      the summary names them `interrupted`, and a rerun completes every database.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_support.h"

namespace xemy {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JSON lines of a run's stdout.
std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_discarded()) lines.push_back(std::move(j));
  }
  return lines;
}

Json LastOfType(const std::vector<Json>& lines, const std::string& type) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->value("type", "") == type) return *it;
  return Json();
}

// The update lock of a database is free: another session takes it at once (and lets it go).
bool LockFree(const std::string& connection) {
  auto s = COdbcUpdateServer::Open(WithApplicationName(connection, "xemydbu-livetest-lockprobe"));
  if (!s->TryAcquire("XemyDBU.Update").acquired) return false;
  s->Release("XemyDBU.Update");
  return true;
}

// Processes whose command line holds text (the fleet's children name their log folder).
std::vector<int> ProcessesWith(const std::string& text) {
  std::vector<int> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (Has(cmdline, text)) found.push_back(pid);
  }
  ::closedir(d);
  return found;
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = live::TestConnection();
    if (connection_.empty()) GTEST_SKIP() << "XEMYDBU_TEST_CONNECTION is not set";
    admin_ = COdbcUpdateServer::Open(connection_);
    if (!reference_) {
      live::ScratchDatabase db(*admin_, "xintref");
      live::LoadBaseline(*admin_);
      reference_ = std::make_unique<live::Fingerprint>();
      baseline_ = std::make_unique<live::Fingerprint>(live::TakeFingerprint(*admin_, live::RowDetail::kEveryRow));
      const auto run = live::Rerun({"update"}, db.ConnectionString());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      *reference_ = live::TakeFingerprint(*admin_, live::RowDetail::kEveryRow);
    }
  }

  std::string connection_;
  std::unique_ptr<COdbcUpdateServer> admin_;
  static std::unique_ptr<live::Fingerprint> reference_;  // after a clean update
  static std::unique_ptr<live::Fingerprint> baseline_;   // before any
};

std::unique_ptr<live::Fingerprint> Interrupts::reference_;
std::unique_ptr<live::Fingerprint> Interrupts::baseline_;

struct Point {
  const char* what;
  int sig;
  bool trial;
  std::string line;  // the signal comes once the run has printed a line holding this
};

TEST_F(Interrupts, AnUpdateOrTrialStoppedBySignalEndsCleanlyAndTheRerunEndsLikeACleanUpdate) {
  const Point points[] = {
      {"the tasks of build 2", SIGINT, false, "Aktualisierung auf Build '19.02.2'"},
      {"statement 3 of build 6's script", SIGTERM, false, "SQL-Update 190206 (Statement 3 von"},
      {"a trial at build 3", SIGTERM, true, "Aktualisierung auf Build '19.02.3'"},
      {"a trial in build 6's script", SIGINT, true, "SQL-Update 190206 (Statement 10 von"},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("xemydbu-liveintr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    const std::string sig = SignalName(p.sig);
    const auto admin = COdbcUpdateServer::Open(connection_);
    live::ScratchDatabase db(*admin, "xint");
    live::LoadBaseline(*admin);
    const std::string log = (dir / (db.Name() + ".log")).string();
    std::vector<std::string> args{"update", "--json", "--log", log};
    if (p.trial) args.push_back("--trial");
    live::RunningProgram program(args, db.ConnectionString());
    ASSERT_TRUE(program.WaitForLine(p.line, 180)) << "the run never came to " << p.line;
    const auto t0 = std::chrono::steady_clock::now();
    program.Signal(p.sig);
    const live::ProgramRun run = program.Wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %s, exit %d %.2f s after the signal\n", p.what, sig.c_str(), run.exitCode, seconds);
    EXPECT_EQ(run.exitCode, 128 + p.sig) << run.err;
    EXPECT_LT(seconds, 15.0) << "ends within seconds";
    const Json result = LastOfType(JsonLines(run.out), "result");
    ASSERT_TRUE(result.is_object()) << "a result line: " << run.err;
    EXPECT_EQ(result.value("number", 0), 50512) << result.dump();
    EXPECT_EQ(result.value("interrupted", ""), sig);
    EXPECT_TRUE(Has(result.value("description", ""), "Interrupted by " + sig + " at build 19.02.")) << result.dump();
    const std::string logText = ReadText(log);
    EXPECT_TRUE(Has(logText, "INTERRUPTED: error 50512: Interrupted by " + sig + " at build 19.02.")) << logText;
    EXPECT_TRUE(LockFree(db.ConnectionString())) << "the update lock is let go";
    if (p.trial) {
      EXPECT_EQ(result.value("restored", ""), "19.02.0");
      const auto diffs = live::Differences(*baseline_, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
      EXPECT_TRUE(diffs.empty()) << "a trial keeps nothing: " << ::testing::PrintToString(diffs);
      continue;
    }
    EXPECT_TRUE(Has(result.value("description", ""), "The database records version " + result.value("version", "?")))
        << result.dump();
    // Run again at once: no lingering lock to wait for.
    const auto rerun = live::RunProgram({"update"}, db.ConnectionString());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    const auto diffs = live::Differences(*reference_, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
    EXPECT_TRUE(diffs.empty()) << "the rerun ends like a clean update: " << ::testing::PrintToString(diffs);
  }
  std::filesystem::remove_all(dir);
}

std::string FirstCell(odbc::OdbcConnection& c, const std::string& sql) {
  const auto rows = c.Query(sql, 1);
  return rows.empty() || rows.front().empty() || !rows.front().front() ? std::string() : *rows.front().front();
}

TEST_F(Interrupts, AStatementWaitingOnTheServerIsCancelledByTheSignal) {
  const auto admin = COdbcUpdateServer::Open(connection_);
  live::ScratchDatabase db(*admin, "xintwait");
  live::LoadBaseline(*admin);
  // An office client's open transaction over a table build 1 changes.
  auto blocker = odbc::OdbcConnection::Open(WithApplicationName(db.ConnectionString(), "Kanzlei-Client"));
  const std::string blockerId = FirstCell(*blocker, "SELECT @@SPID;");
  blocker->Execute("BEGIN TRANSACTION; SELECT COUNT(*) FROM tKontoauszug;");
  auto looker = odbc::OdbcConnection::Open(db.ConnectionString());
  const std::string blockedByIt =
      admin->IsBabelfish()
          ? "SELECT COUNT(*) FROM pg_catalog.pg_stat_activity AS a WHERE (',' + "
            "CAST(pg_catalog.array_to_string(pg_catalog.pg_blocking_pids(a.pid), ',') AS nvarchar(4000)) + ',') "
            "LIKE '%," + blockerId + ",%'"
          : "SELECT COUNT(*) FROM sys.dm_exec_requests WHERE blocking_session_id = " + blockerId;
  // SQL Server reads a cancel (SQLCancel) during a lock wait; Babelfish only once the wait ends,
  // so there the signal takes effect at --lock-wait, kept short.
  const bool cancelWaits = !admin->IsBabelfish();
  const int lockWait = cancelWaits ? 300 : 20;
  live::RunningProgram program({"update", "--json", "--lock-wait", std::to_string(lockWait)}, db.ConnectionString());
  const auto start = std::chrono::steady_clock::now();
  while (FirstCell(*looker, blockedByIt) == "0" &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(FirstCell(*looker, blockedByIt), "0") << "the update never came to the held table";
  std::this_thread::sleep_for(std::chrono::seconds(1));  // well inside the wait
  const auto t0 = std::chrono::steady_clock::now();
  program.Signal(SIGINT);
  const live::ProgramRun run = program.Wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("a statement waiting for a lock: SIGINT, exit %d %.2f s after the signal\n", run.exitCode, seconds);
  EXPECT_EQ(run.exitCode, 130) << run.err;
  if (cancelWaits)
    EXPECT_LT(seconds, 15.0) << "the waiting statement is cancelled, not waited out";
  else
    EXPECT_LT(seconds, lockWait + 15.0) << "ended at the latest when the server ended the wait";
  EXPECT_EQ(FirstCell(*looker, blockedByIt), "0") << "nothing of the update still waits on the server";
  const Json result = LastOfType(JsonLines(run.out), "result");
  ASSERT_TRUE(result.is_object()) << run.out << run.err;
  EXPECT_EQ(result.value("number", 0), 50512) << result.dump();
  EXPECT_EQ(result.value("interrupted", ""), "SIGINT");
  EXPECT_TRUE(Has(result.value("description", ""), "Interrupted by SIGINT at build 19.02.1")) << result.dump();
  EXPECT_FALSE(Has(result.value("description", ""), "50510")) << "not a lock wait given up: " << result.dump();
  blocker->Execute("COMMIT TRANSACTION;");
  EXPECT_TRUE(LockFree(db.ConnectionString())) << "the update lock is let go";
  const auto rerun = live::RunProgram({"update"}, db.ConnectionString());
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  const auto diffs = live::Differences(*reference_, live::TakeFingerprint(*admin, live::RowDetail::kEveryRow));
  EXPECT_TRUE(diffs.empty()) << "the rerun ends like a clean update: " << ::testing::PrintToString(diffs);
}

TEST_F(Interrupts, AFleetStoppedHalfwayLeavesNoProcessNoLockAndARerunCompletesEveryDatabase) {
  std::vector<std::unique_ptr<live::ScratchDatabase>> dbs;
  for (int i = 0; i < 4; ++i) {
    dbs.push_back(std::make_unique<live::ScratchDatabase>(*admin_, "xintfleet"));
    live::LoadBaseline(*admin_);
  }
  const auto dir = std::filesystem::temp_directory_path() / ("xemydbu-liveintrfleet-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream targets(dir / "targets");
    for (const auto& db : dbs) targets << db->Name() << "\n";
  }
  const std::string logDir = (dir / "logs").string();
  const std::vector<std::string> args{"fleet", "update", "--targets", (dir / "targets").string(), "--json",
                                      "--parallel", "2", "--log-dir", logDir};
  // As a container's first process where a PID namespace can be made: there no default action
  // of SIGTERM applies, only what the program does with it.
  const bool asPid1 = ::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0;
  const std::vector<std::string> launcher =
      asPid1 ? std::vector<std::string>{"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"}
             : std::vector<std::string>{};
  live::RunningProgram fleet(args, connection_, launcher);
  ASSERT_TRUE(fleet.WaitForLine("Aktualisierung auf Build '19.02.3'", 180)) << "the fleet never got going";
  int target = fleet.Pid();
  if (asPid1) {
    // The fleet is unshare's child, PID 1 of its namespace.
    std::ifstream children("/proc/" + std::to_string(fleet.Pid()) + "/task/" + std::to_string(fleet.Pid()) +
                           "/children");
    children >> target;
    ASSERT_GT(target, 0);
  }
  const auto t0 = std::chrono::steady_clock::now();
  ::kill(target, SIGTERM);
  const live::ProgramRun run = fleet.Wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("fleet%s: exit %d %.2f s after SIGTERM\n", asPid1 ? " as PID 1" : "", run.exitCode, seconds);
  EXPECT_EQ(run.exitCode, 143) << run.err;
  EXPECT_LT(seconds, 30.0);
  EXPECT_TRUE(ProcessesWith(logDir).empty()) << "a database's process is left running";
  const auto lines = JsonLines(run.out);
  const Json summary = LastOfType(lines, "summary");
  ASSERT_TRUE(summary.is_object()) << run.out << run.err;
  EXPECT_EQ(summary.value("exit", 0), 143);
  const Json counts = summary.value("counts", Json::object());
  EXPECT_GE(counts.value("interrupted", 0), 1) << summary.dump();
  EXPECT_EQ(counts.value("interrupted", 0) + counts.value("updated", 0), 2) << "the two running ones";
  EXPECT_EQ(counts.value("skipped", 0), 2) << "nothing started after the signal";
  for (const Json& line : lines)
    if (line.value("type", "") == "result" && line.value("outcome", "") == "interrupted")
      EXPECT_EQ(line.value("number", 0), 50512) << line.dump();
  EXPECT_TRUE(Has(ReadText(std::filesystem::path(logDir) / "summary.txt"), "interrupted"));
  for (const auto& db : dbs) EXPECT_TRUE(LockFree(db->ConnectionString())) << db->Name();

  const auto rerun = live::RunProgram({"fleet", "update", "--targets", (dir / "targets").string(), "--parallel", "2"},
                                      connection_);
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  for (const auto& db : dbs) {
    auto s = COdbcUpdateServer::Open(db->ConnectionString());
    EXPECT_EQ(s->gsGetDBVersion("2x3"), "19.02.21") << db->Name();
  }
  // Those stopped halfway end like a clean update.
  for (const Json& line : lines) {
    if (line.value("type", "") != "result" || line.value("outcome", "") != "interrupted") continue;
    for (const auto& db : dbs) {
      if (db->Name() != line.value("database", "")) continue;
      auto s = COdbcUpdateServer::Open(db->ConnectionString());
      const auto diffs = live::Differences(*reference_, live::TakeFingerprint(*s, live::RowDetail::kEveryRow));
      EXPECT_TRUE(diffs.empty()) << db->Name() << ": " << ::testing::PrintToString(diffs);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace xemy
