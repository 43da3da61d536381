// SIGINT, SIGTERM and SIGHUP: how the first and a second signal are taken; an update stopped at
// several points (a task, a script statement, a version record, a trial, one whose rollback
// cannot show that nothing was kept, before the first build, after the last call) against the
// in-memory server, stopped as a database's is; the wait options' bounds; a closed stdout; the
// program as a container's first process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/single/answers.h"
#include "app/single/commands.h"
#include "app/fleet/fleet.h"
#include "app/common/module_loader.h"
#include "app/common/interrupts.h"
#include "app/common/wait_options.h"
#include "host/dbu_error.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// ---- the first and the second signal

struct Ends {
  std::vector<int> statuses;
  Interrupts interrupts{[this](int status) { statuses.push_back(status); }};
};

TEST(Interrupts, WithoutAHandlerTheFirstSignalEndsTheProcessAtOnce) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Ends e;
    e.interrupts.Deliver(sig);
    EXPECT_EQ(e.statuses, std::vector<int>{128 + sig}) << SignalName(sig);
    EXPECT_EQ(e.interrupts.First(), sig);
  }
}

TEST(Interrupts, TheHandlerTakesTheFirstAndASecondEndsAtOnceWithTheFirstsStatus) {
  Ends e;
  std::vector<int> heard;
  {
    Interrupts::Handler outer(e.interrupts, [&](int) { heard.push_back(-1); });
    Interrupts::Handler inner(e.interrupts, [&](int sig) { heard.push_back(sig); });
    e.interrupts.Deliver(SIGTERM);
    EXPECT_EQ(heard, std::vector<int>{SIGTERM}) << "the latest handler takes it, once";
    EXPECT_TRUE(e.statuses.empty()) << "the first signal does not end the process while it is handled";
    e.interrupts.Deliver(SIGINT);
    EXPECT_EQ(e.statuses, std::vector<int>{128 + SIGTERM}) << "a second signal ends it with the first's status";
    EXPECT_EQ(heard.size(), 1u);
  }
  // The handlers are gone; another signal still ends it at once.
  e.interrupts.Deliver(SIGHUP);
  EXPECT_EQ(e.statuses.back(), 128 + SIGTERM);
}

TEST(Interrupts, AHandlerGoneHandsBackToTheOneBefore) {
  Ends e;
  int outerHeard = 0;
  Interrupts::Handler outer(e.interrupts, [&](int sig) { outerHeard = sig; });
  { Interrupts::Handler inner(e.interrupts, [](int) { ADD_FAILURE() << "gone, never called"; }); }
  e.interrupts.Deliver(SIGHUP);
  EXPECT_EQ(outerHeard, SIGHUP);
  EXPECT_TRUE(e.statuses.empty());
}

// ---- an update stopped at a point of its work

// The in-memory server stops as the ODBC server does (every call after Interrupt fails with
// 50512, except the rollbacks and a version read outside any unit or trial); the session's lock
// is the test's, to count its release.
class LockedServer : public CMemoryUpdateServer, public IUpdateLock {
 public:
  LockAttempt TryAcquire(const std::string&) override { return {true, {}}; }
  void Release(const std::string&) override { ++released_; }
  // What the database records, read as a fresh session would; outside any unit or trial a
  // stopped server still answers it.
  std::string Recorded() { return gsGetDBVersion(kVersionKind); }
  // The calls that reached the server after the nth, by name.
  std::vector<std::string> CallsAfter(std::size_t nth) const {
    std::vector<std::string> ops;
    for (std::size_t i = nth; i < Calls().size(); ++i) ops.push_back(Calls()[i].op);
    return ops;
  }

  int released_ = 0;
};

// Where the signal comes: at the nth call of op whose arguments hold text.
struct Point {
  const char* what;
  int sig;
  bool trial;
  std::string op;
  std::string text;
  int nth;
  bool inModule = true;  // else the program's own call, outside the module's chain
};

struct UpdateRun {
  int exit = -1;
  std::string out, err, log;
  Json result;
  std::vector<int> ended;  // the process was ended at once (must not be)
  std::vector<std::string> callsAfterSignal;  // what reached the server after the signal came
};

UpdateRun RunStopped(const Point& p, LockedServer& server, const apptest::TempDir& dir) {
  for (auto& r : LoadAnswers(apptest::kAnswers)) server.AddRule(std::move(r));
  server.SetStoredVersion(kVersionKind, "19.02.0");
  UpdateRun run;
  Interrupts interrupts([&](int status) { run.ended.push_back(status); });
  int seen = 0;
  std::size_t signalledAt = 0;
  server.SetCallObserver([&](const ServerCall& call) {
    if (call.op == p.op && call.args.find(p.text) != std::string::npos && ++seen == p.nth) {
      signalledAt = server.Calls().size();
      interrupts.Deliver(p.sig);
    }
  });
  UpdateOptions o;
  o.modulePath = apptest::kModule;
  o.connection = "Driver=FreeTDS;Server=db;UID=sa;PWD=geheim1";
  o.json = true;
  o.trial = p.trial;
  o.logFile = (dir.Path() / "update.log").string();
  o.interrupts = &interrupts;
  std::ostringstream out, err;
  Console console(out, err);
  int sessions = 0;
  run.exit = RunUpdate(o, console, [&](const std::string&) {
    DatabaseSession db;
    if (sessions++ == 0) {
      // The command's session: the server the test keeps.
      db.server = std::shared_ptr<IUpdateServer>(&server, [](IUpdateServer*) {});
      db.lock = std::shared_ptr<IUpdateLock>(&server, [](IUpdateLock*) {});
      db.trial = &server;
      return db;
    }
    // A fresh session reads what the database records.
    auto fresh = std::make_shared<CMemoryUpdateServer>();
    fresh->SetStoredVersion(kVersionKind, server.Recorded());
    db.server = fresh;
    return db;
  });
  run.callsAfterSignal = server.CallsAfter(signalledAt);
  run.out = out.str();
  run.err = err.str();
  run.log = apptest::ReadAll(dir.Path() / "update.log");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.value("type", "") == "result") run.result = j;
  }
  return run;
}

TEST(InterruptedUpdate, EndsWith50512WhereItStoppedTheLockReleasedAndTheLogWritten) {
  const Point points[] = {
      {"a task of build 1", SIGINT, false, "gCreateDbTable", "tOnlineKonto", 1},
      {"a script statement of build 6", SIGTERM, false, "gExecute", "DROP PROCEDURE [dbo].[GvAuftBuchung_Persist]", 2},
      {"the version record of build 3", SIGHUP, false, "gSetDBVersion", "19.02.3", 1},
      {"the program's record of the target", SIGINT, false, "gSetDBVersion", "19.02.21", 1, false},
      {"a trial's task of build 2", SIGTERM, true, "gCreateDbTable", "", 3},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    apptest::TempDir dir;
    LockedServer server;
    const UpdateRun run = RunStopped(p, server, dir);
    const std::string sig = SignalName(p.sig);
    EXPECT_TRUE(run.ended.empty()) << "the first signal stops the work, never the process";
    EXPECT_EQ(run.exit, 128 + p.sig) << run.err;
    EXPECT_TRUE(server.Interrupted());
    for (const auto& op : run.callsAfterSignal)
      EXPECT_TRUE(op == "gsGetDBVersion" || op == "RollBackTrial" || op == "RollBackUnit")
          << op << " reached the server after the signal";
    try {
      server.gExecute("SELECT 1");
      ADD_FAILURE() << "a stopped server refuses further work";
    } catch (const DBUError& e) {
      EXPECT_EQ(e.Number(), kErrInterrupted);
      EXPECT_THAT(e.Description(), HasSubstr("(interrupted by " + sig + ")"));
    }
    EXPECT_EQ(server.released_, 1) << "the update lock is let go";
    ASSERT_TRUE(run.result.is_object()) << run.out;
    EXPECT_EQ(run.result.value("ok", true), false);
    EXPECT_EQ(run.result.value("number", 0), kErrInterrupted);
    EXPECT_EQ(run.result.value("interrupted", ""), sig);
    const std::string description = run.result.value("description", "");
    EXPECT_THAT(description, HasSubstr("Interrupted by " + sig + " at build 19.02."));
    EXPECT_THAT(description, HasSubstr(", step "));
    EXPECT_THAT(run.result.value("source", ""), HasSubstr(p.inModule ? "XemyDBU1902.CDBUpdate.gDBU" : "srvDBU."))
        << "the chain of the failed call";
    EXPECT_THAT(run.log, HasSubstr("INTERRUPTED: error 50512: Interrupted by " + sig + " at build 19.02."));
    if (p.trial) {
      EXPECT_EQ(run.result.value("restored", ""), "19.02.0");
      EXPECT_EQ(server.Recorded(), "19.02.0") << "a trial keeps nothing";
      EXPECT_THAT(description, HasSubstr("The trial was rolled back: nothing was kept"));
      EXPECT_THAT(run.log, HasSubstr("trial rolled back, nothing kept: the database is back at 19.02.0"));
    } else {
      EXPECT_EQ(run.result.value("version", ""), server.Recorded()) << "the version the database records";
      EXPECT_THAT(description, HasSubstr("The database records version " + server.Recorded()));
      EXPECT_THAT(description, HasSubstr("Run the update again"));
    }
  }
}

// A trial stopped by a signal whose rollback cannot show that nothing was kept: the result
// never says "nothing was kept" then.
class DoubtfulTrialServer : public LockedServer {
 public:
  explicit DoubtfulTrialServer(bool reportsLost, std::string leftAt) : reportsLost_(reportsLost), leftAt_(std::move(leftAt)) {}
  void RollBackTrial() override {
    CMemoryUpdateServer::RollBackTrial();
    if (!leftAt_.empty()) SetStoredVersion(kVersionKind, leftAt_);
    if (reportsLost_)
      throw DBUError(kErrTrialTransactionLost, "srvDBU.RollBackTrial",
                     "Der Probelauf ist zurückgerollt, aber nicht die Transaktion, die er begonnen hatte.");
  }

 private:
  bool reportsLost_;
  std::string leftAt_;
};

TEST(InterruptedUpdate, ATrialWhoseRollbackCannotShowNothingWasKeptSaysSo) {
  struct Case {
    const char* what;
    bool reportsLost;
    std::string leftAt;  // the version the rollback leaves behind, empty: the source's
    std::string reported;
  };
  const Case cases[] = {
      {"the rollback took another transaction", true, "", "19.02.0"},
      {"the version is not back", false, "19.02.2", "19.02.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::TempDir dir;
    DoubtfulTrialServer server(c.reportsLost, c.leftAt);
    const UpdateRun run = RunStopped({"a trial's task of build 2", SIGTERM, true, "gCreateDbTable", "", 3}, server, dir);
    EXPECT_EQ(run.exit, 143) << run.err;
    ASSERT_TRUE(run.result.is_object()) << run.out;
    EXPECT_EQ(run.result.value("number", 0), kErrInterrupted);
    EXPECT_EQ(run.result.value("keptUnknown", false), true);
    EXPECT_EQ(run.result.value("restored", ""), c.reported);
    const std::string description = run.result.value("description", "");
    EXPECT_THAT(description, HasSubstr("cannot show that nothing was kept (the database reports " + c.reported + ")"));
    EXPECT_THAT(description, Not(HasSubstr("nothing was kept,")));
    EXPECT_THAT(run.log, HasSubstr("trial rolled back, but it cannot show that nothing was kept: the database reports " +
                                   c.reported));
    EXPECT_THAT(run.log, Not(HasSubstr("nothing kept")));
    EXPECT_EQ(server.released_, 1);
  }
}

TEST(InterruptedUpdate, NamesTheBuildTheStepAndTheScriptStatement) {
  apptest::TempDir dir;
  LockedServer server;
  const UpdateRun run =
      RunStopped({"statement 3 of build 6", SIGINT, false, "gExecute", "DROP PROCEDURE [dbo].[GvAuftBuchung_Persist]", 2},
                 server, dir);
  EXPECT_THAT(run.result.value("description", ""),
              HasSubstr("Interrupted by SIGINT at build 19.02.6, step 5 of 43, at 'SQL-Update 190206 (Statement 3 "
                        "von 40)'"));
  EXPECT_EQ(run.result.value("version", ""), "19.02.5") << "builds up to the one in hand stay";
}

TEST(InterruptedUpdate, BeforeTheFirstBuildNothingIsChanged) {
  apptest::TempDir dir;
  LockedServer server;
  // The first call of the command: it reads the version the update starts from.
  const UpdateRun run = RunStopped({"reading the version", SIGINT, false, "gsGetDBVersion", "", 1}, server, dir);
  EXPECT_EQ(run.exit, 130) << run.err;
  EXPECT_EQ(run.result.value("reason", ""), "interrupted");
  EXPECT_EQ(run.result.value("exit", 0), 130);
  EXPECT_THAT(run.err, HasSubstr("interrupted by SIGINT before the update started; nothing was changed"));
  EXPECT_THAT(run.log, HasSubstr("update not started (exit status 130): interrupted by SIGINT"));
  EXPECT_EQ(server.Recorded(), "19.02.0");
  EXPECT_EQ(server.released_, 1);
}

TEST(InterruptedUpdate, ASignalAfterTheLastCallStopsNothing) {
  apptest::TempDir dir;
  LockedServer server;
  // The second version read is the report's, after the program recorded the target: the
  // update went through, and says so.
  const UpdateRun done = RunStopped({"the report's version read", SIGTERM, false, "gsGetDBVersion", "", 2}, server, dir);
  EXPECT_EQ(done.exit, 0) << done.err;
  EXPECT_EQ(done.result.value("ok", false), true) << done.out;
  EXPECT_EQ(server.Recorded(), "19.02.21");
  EXPECT_TRUE(server.Interrupted()) << "the signal did come";
  EXPECT_TRUE(done.ended.empty());
}

// ---- the wait options' bounds, as the command line and the fleet see them

TEST(WaitOptions, ValuesTheServerCannotTakeAreUsageErrorsBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string answers = apptest::kAnswers;
  const Case cases[] = {
      {{"--lock-wait", "2147484"}, "--lock-wait: 2147484 seconds is more than the server can take"},
      {{"--lock-wait", "99999999999"}, "--lock-wait: 99999999999 seconds is more than the server can take"},
      {{"--lock-wait", "-1"}, "--lock-wait: '-1' is no number of seconds"},
      {{"--lock-wait", "abc"}, "--lock-wait: 'abc' is no number of seconds"},
      {{"--lock-wait", "1e3"}, "--lock-wait: '1e3' is no number of seconds"},
      {{"--lock-wait", "0x10"}, "--lock-wait: '0x10' is no number of seconds"},
      {{"--server-timeout", "0"}, "--server-timeout: 0 seconds would give up on the server"},
      {{"--server-timeout", "2147484"}, "--server-timeout: 2147484 seconds is more than the server can take"},
      {{"--server-timeout", "-5"}, "--server-timeout: '-5' is no number of seconds"},
      {{"--server-timeout", "5.5"}, "--server-timeout: '5.5' is no number of seconds"},
  };
  apptest::TempDir dir;
  const auto targets = dir.Write("targets", "kanzlei_meier\n");
  for (const auto& c : cases) {
    for (const bool fleet : {false, true}) {
      std::vector<std::string> args = fleet ? std::vector<std::string>{"fleet", "update", "--targets", targets.string()}
                                            : std::vector<std::string>{"update", "--dry-run", "--answers", answers};
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      const auto run = apptest::RunProgram(args, {{"XEMYDBU_CONNECTION", "Driver=Nowhere;Server=x;Database=y"}});
      EXPECT_EQ(run.status, 2) << run.out << run.err;
      EXPECT_THAT(run.err, HasSubstr(c.says));
      EXPECT_EQ(run.out, "") << "nothing ran";
    }
  }
  // The largest values the server takes run.
  const auto largest = apptest::RunProgram(
      {"update", "--dry-run", "--answers", answers, "--lock-wait", "2147483", "--server-timeout", "2147483"});
  EXPECT_EQ(largest.status, 0) << largest.err;
  const auto noLimit = apptest::RunProgram({"update", "--dry-run", "--answers", answers, "--lock-wait", "0"});
  EXPECT_EQ(noLimit.status, 0) << noLimit.err;
}

TEST(WaitOptions, TheCommandsInProcessCheckThemTheSameWay) {
  UpdateOptions o;
  o.dryRun = true;
  o.modulePath = apptest::kModule;
  o.lockWaitSeconds = 2147484;
  std::ostringstream out, err;
  Console console(out, err);
  EXPECT_EQ(RunUpdate(o, console, ConnectOdbc), kExitUsage);
  EXPECT_THAT(err.str(), HasSubstr("--lock-wait: 2147484 seconds is more than the server can take"));

  apptest::TempDir dir;
  FleetOptions f;
  f.targetsFile = dir.Write("targets", "kanzlei_meier\n").string();
  f.program = (dir.Path() / "never-started").string();
  f.modulePath = apptest::kModule;
  f.passed = {{"--server-timeout", "3000000"}};
  std::ostringstream fout, ferr;
  Console fleetConsole(fout, ferr);
  int connects = 0;
  EXPECT_EQ(RunFleet(f, fleetConsole,
                     [&](const std::string&) -> DatabaseSession {
                       ++connects;
                       throw SetupError("no server here");
                     }),
            kExitUsage);
  EXPECT_THAT(ferr.str(), HasSubstr("--server-timeout: 3000000 seconds is more than the server can take"));
  EXPECT_EQ(connects, 0) << "checked once, before any database is read";
  EXPECT_EQ(WaitOptionMistake("--lock-wait", "0"), std::nullopt);
  EXPECT_EQ(WaitOptionMistake("--server-timeout", "0120"), std::nullopt) << "leading zeros are harmless";
}

// ---- the program as a process: signals, a closed stdout, PID 1

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // the read end of its stdout
  int err = -1;
};

// Starts argv (argv[0] a path) with stdout and stderr into pipes.
Spawned Spawn(const std::vector<std::string>& argv) {
  int out[2], err[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::vector<std::string> envs = apptest::ProgramEnvironment({});
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  Spawned s;
  EXPECT_EQ(posix_spawn(&s.pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  s.out = out[0];
  s.err = err[0];
  return s;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Reads the first line of fd (no more than that is taken out of the pipe).
std::string FirstLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int ExitOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::vector<std::string> kTracedDryRun{"update", "--dry-run", "--answers", apptest::kAnswers, "--json",
                                             "--trace-calls"};

// A dry run that writes more than a pipe holds is held at its output until the test reads on:
// the signal comes while the update is in the middle of its work.
TEST(ProgramSignals, ADryRunHeldAtItsOutputEndsWithTheSignalsStatus) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(SignalName(sig));
    std::vector<std::string> argv{XEMYDBU_EXE};
    argv.insert(argv.end(), kTracedDryRun.begin(), kTracedDryRun.end());
    Spawned p = Spawn(argv);
    EXPECT_THAT(FirstLine(p.out), HasSubstr(R"("type":"plan")"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it fills the pipe and waits
    const auto t0 = std::chrono::steady_clock::now();
    ::kill(p.pid, sig);
    std::thread drainErr;
    std::string err;
    drainErr = std::thread([&] { err = ReadToEnd(p.err); });
    const std::string out = ReadToEnd(p.out);
    const int exit = ExitOf(p.pid);
    drainErr.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(exit, 128 + sig) << err;
    EXPECT_LT(seconds, 10.0);
    EXPECT_THAT(out, Not(HasSubstr(R"("ok":true)"))) << "the update did not go on to its end";
    // The in-memory server stops as a database's does: the run ends with its result, not at once.
    Json result, last;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      last = Json::parse(line, nullptr, false);
      if (!last.is_discarded() && last.value("type", "") == "result") result = last;
    }
    ASSERT_TRUE(result.is_object()) << "no result line: " << err;
    EXPECT_EQ(last, result) << "the result is the last line";
    EXPECT_EQ(result.value("number", 0), kErrInterrupted);
    EXPECT_EQ(result.value("interrupted", ""), SignalName(sig));
    EXPECT_THAT(result.value("description", ""), HasSubstr("Interrupted by " + SignalName(sig) + " at build 19.02."));
    std::printf("%s: exit %d %.3f s after the signal\n", SignalName(sig).c_str(), exit, seconds);
  }
}

TEST(ProgramSignals, AsAContainersFirstProcessSIGTERMEndsItToo) {
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "needs root and unshare for a PID namespace";
  std::vector<std::string> argv{"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", XEMYDBU_EXE};
  argv.insert(argv.end(), kTracedDryRun.begin(), kTracedDryRun.end());
  Spawned p = Spawn(argv);
  EXPECT_THAT(FirstLine(p.out), HasSubstr(R"("type":"plan")"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The program is PID 1 of the new namespace: the child of unshare.
  std::ifstream children("/proc/" + std::to_string(p.pid) + "/task/" + std::to_string(p.pid) + "/children");
  pid_t inner = 0;
  children >> inner;
  ASSERT_GT(inner, 0);
  std::string status;
  {
    std::ifstream st("/proc/" + std::to_string(inner) + "/status");
    for (std::string line; std::getline(st, line);)
      if (line.rfind("NSpid:", 0) == 0) status = line;
  }
  EXPECT_THAT(status, ::testing::EndsWith("\t1")) << "it is PID 1 in its namespace: " << status;
  ::kill(inner, SIGTERM);
  std::string err;
  std::thread drainErr([&] { err = ReadToEnd(p.err); });
  ReadToEnd(p.out);
  const int exit = ExitOf(p.pid);
  drainErr.join();
  EXPECT_EQ(exit, 143) << "ends on SIGTERM, where a default action would have been ignored: " << err;
}

TEST(ProgramSignals, AClosedStdoutIsOutputLostNotADeath) {
  apptest::TempDir dir;
  const auto log = dir.Path() / "update.log";
  std::vector<std::string> argv{XEMYDBU_EXE};
  argv.insert(argv.end(), kTracedDryRun.begin(), kTracedDryRun.end());
  argv.insert(argv.end(), {"--log", log.string()});
  Spawned p = Spawn(argv);
  // As `| head -1` does: one line read, then the reader is gone.
  EXPECT_THAT(FirstLine(p.out), HasSubstr(R"("type":"plan")"));
  ::close(p.out);
  const std::string err = ReadToEnd(p.err);
  const int exit = ExitOf(p.pid);
  EXPECT_EQ(exit, kExitRecordLost) << "not SIGPIPE (141): " << err;
  EXPECT_THAT(err, HasSubstr("part of the output could not be written to stdout"));
  const std::string logText = apptest::ReadAll(log);
  EXPECT_THAT(logText, HasSubstr("update finished: 21 builds")) << "the update went on to its end and logged it";
}

}  // namespace
}  // namespace xemy::app
