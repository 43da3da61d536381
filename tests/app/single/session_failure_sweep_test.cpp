// A failure of the session (a lock wait given up, a lost connection, a deadlock victim in a
// trial, an interrupt) at any call of the whole update, the real module against the in-memory
// server with the dry run's answers: the update fails with it, nothing after it reaches the
// server but rollbacks, and no unit holding it commits, whatever the task at hand tolerates.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/single/answers.h"
#include "app/common/module_loader.h"
#include "host/dbu_error.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"

namespace xemy {
namespace {

constexpr std::int32_t kSource = 190200;
constexpr std::int32_t kTarget = 190221;

struct UpdateRun {
  std::vector<ServerCall> calls;
  std::optional<DBUError> failure;
  std::string versionAfter;
};

// One whole update; failAt: the call (1-based, unit brackets counted) that fails with failure.
UpdateRun UpdateOnce(bool trial, std::size_t failAt = 0, std::optional<DBUError> failure = std::nullopt,
               bool interruptInstead = false) {
  static const std::vector<ServerRule> answers =
      app::LoadAnswers(std::string(XEMY_SOURCE_DIR) + "/examples/dryrun-answers.json");
  app::LoadedModule module(std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so", app::RenamedModule::kAllow);
  CMemoryUpdateServer server;
  if (failAt > 0 && failure) {
    ServerRule r;  // ahead of the answers: the first rule that applies wins
    r.op = "*";
    r.nth = static_cast<std::int32_t>(failAt);
    r.error = failure;
    server.AddRule(r);
  }
  for (const auto& rule : answers) server.AddRule(rule);
  if (failAt > 0 && interruptInstead) {
    // The host's interrupt arrives while the failAt-th call runs; the call itself goes through.
    server.SetCallObserver([&server, seen = std::size_t{0}, failAt](const ServerCall&) mutable {
      if (++seen == failAt) server.Interrupt("SIGTERM");
    });
  }
  server.SetTraceUnits(true);
  server.SetStoredVersion("2x3", "19.02.0");
  testing::RecordingHost host;
  IDBUpdate& entry = module.Entry();
  entry.gConstructor(host, server);
  UpdateRun run;
  if (trial) server.BeginTrial();
  try {
    entry.gDBU(kSource, kTarget);
  } catch (const DBUError& e) {
    run.failure = e;
  }
  if (trial) server.RollBackTrial();
  entry.gDestructor();
  server.SetCallObserver(nullptr);
  run.calls = server.Calls();
  run.versionAfter = server.gsGetDBVersion("2x3");
  return run;
}

bool IsBracket(const ServerCall& c) {
  return c.op == "BeginUnit" || c.op == "CommitUnit" || c.op == "RollBackUnit" || c.op == "BeginTrial" ||
         c.op == "RollBackTrial";
}

// The failure as the update reports it: itself, or a script statement's 50001 carrying it.
bool Carries(const DBUError& reported, std::int32_t number) {
  if (reported.Number() == number) return true;
  return reported.Number() == kErrSqlScript &&
         reported.Description().find("Fehlernummer: " + std::to_string(number)) != std::string::npos;
}

struct Sweep {
  const char* what;
  bool trial;
  std::int32_t number;
  bool interrupt;
  std::size_t every;  // every n-th call of the run (1: all of them)
};

class SessionFailureSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(SessionFailureSweep, NothingAfterItReachesTheServerAndNoUnitHoldingItCommits) {
  const Sweep s = GetParam();
  const UpdateRun clean = UpdateOnce(s.trial);
  ASSERT_FALSE(clean.failure) << "the dry run's answers carry a whole update: " << clean.failure->Description();
  ASSERT_GT(clean.calls.size(), 100u);
  std::size_t tried = 0;
  for (std::size_t k = 1; k <= clean.calls.size(); k += s.every) {
    const ServerCall& at = clean.calls[k - 1];
    if (IsBracket(at) && at.op != "BeginUnit" && at.op != "CommitUnit") continue;
    SCOPED_TRACE(std::to_string(k) + ": " + at.op + " " + at.args.substr(0, 80));
    ++tried;
    const DBUError failure(s.number, "srvDBU." + at.op, "Sitzungsfehler " + std::to_string(s.number));
    const UpdateRun run = UpdateOnce(s.trial, k, s.interrupt ? std::nullopt : std::optional<DBUError>(failure), s.interrupt);
    if (!run.failure && s.interrupt) {
      // Interrupted during the last call that does work: the update was already through.
      bool workAfter = false;
      for (std::size_t i = k; i < clean.calls.size(); ++i) workAfter |= clean.calls[i].op != "RollBackTrial";
      EXPECT_FALSE(workAfter) << "interrupted, yet the work after the interrupt ran";
      continue;
    }
    ASSERT_TRUE(run.failure) << "the update reported success";
    EXPECT_TRUE(Carries(*run.failure, s.number)) << run.failure->Number() << ": " << run.failure->Description();
    // Where the session failed, everything after it is a rollback: no task, statement,
    // version record or commit reached the server.
    const std::size_t failed = s.interrupt ? k : k - 1;  // the interrupted call itself went through
    ASSERT_GE(run.calls.size(), failed + (s.interrupt ? 0 : 1));
    for (std::size_t i = failed + (s.interrupt ? 0 : 1); i < run.calls.size(); ++i)
      EXPECT_TRUE(run.calls[i].op == "RollBackUnit" || run.calls[i].op == "RollBackTrial")
          << "after the failure: " << run.calls[i].op << " " << run.calls[i].args.substr(0, 80);
    // A commit refused never reaches the server, so the above also says that no unit holding
    // the failure was kept. A trial keeps nothing, whatever failed.
    if (s.trial) EXPECT_EQ(run.versionAfter, "19.02.0");
    if (::testing::Test::HasFailure()) break;  // one case tells the story
  }
  EXPECT_GT(tried, 0u);
  std::printf("%s: %zu points of %zu calls\n", s.what, tried, clean.calls.size());
}

INSTANTIATE_TEST_SUITE_P(
    WholeUpdate, SessionFailureSweep,
    ::testing::Values(Sweep{"lock wait given up", false, kErrLockWaitExceeded, false, 1},
                      Sweep{"lock wait given up in a trial", true, kErrLockWaitExceeded, false, 3},
                      Sweep{"deadlock victim in a trial", true, kErrDeadlockVictim, false, 3},
                      Sweep{"connection lost", false, 50507, false, 5},
                      Sweep{"interrupted", false, kErrInterrupted, true, 5},
                      Sweep{"interrupted in a trial", true, kErrInterrupted, true, 7}),
    [](const ::testing::TestParamInfo<Sweep>& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
}  // namespace xemy
