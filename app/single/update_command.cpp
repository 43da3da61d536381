// xemydbu update: the module's builds on the database (or, for a dry run, the in-memory
// server), under the update lock, watched, optionally as a trial, reported to the views.
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "app/common/connection.h"
#include "app/common/version_arg.h"
#include "app/common/wait_options.h"
#include "app/single/answers.h"
#include "app/single/command_support.h"
#include "app/single/commands.h"
#include "app/single/database_target.h"
#include "app/single/lost_connection.h"
#include "app/single/trial.h"
#include "host/publics.h"
#include "host/work_unit.h"
#include "platform/memory/memory_server.h"

namespace xemy::app {

namespace {

// What an update works on: the in-memory server for a dry run, else the database, locked
// against a second update; and the version it starts from. The lock goes before the session.
struct UpdateTarget {
  CMemoryUpdateServer memory;
  DatabaseSession db;
  IUpdateServer* server = &memory;
  // From the moment there is a server to stop, a signal stops it; until the lock is let go.
  std::unique_ptr<Interrupts::Handler> interrupt;
  std::unique_ptr<LockGuard> lock;
  std::int32_t source = 0;
  std::optional<OtherSessions> others;
};

// Usage errors of an update's options, before anything is opened; the connection string for
// a real update.
std::optional<std::string> UpdateUsageError(const UpdateOptions& o, std::optional<std::string>& connection) {
  if (o.dryRun) {
    if (o.connection) return "--dry-run works without a database; leave out --connection.";
  } else {
    connection = ConnectionFrom(o.connection);
    if (!connection)
      return "update needs a database: give --connection STR or set XEMYDBU_CONNECTION "
             "(or try it first with --dry-run).";
    if (o.from || o.answers || o.traceCalls)
      return "--from, --answers and --trace-calls belong to --dry-run; a real update starts at the "
             "database's own version.";
  }
  if (o.installMode && *o.installMode < 0) return "--install-mode must be 0 or more.";
  if (const auto mistake = WaitOptionMistake("--lock-wait", std::to_string(o.lockWaitSeconds))) return mistake;
  if (const auto mistake = WaitOptionMistake("--server-timeout", std::to_string(o.serverTimeoutSeconds)))
    return mistake;
  if (o.trial && o.dryRun)
    return "--trial runs the update on the database and rolls it back; a dry run needs no database. Choose one.";
  return std::nullopt;
}

std::vector<ServerRule> AnswersOption(const std::optional<std::string>& file) {
  if (!file) return {};
  try {
    return LoadAnswers(*file);
  } catch (const AnswersError& e) {
    throw SetupError(std::string(e.what()) + ". Fix the file and run again.");
  }
}

// A signal stops the server: the statement running is cancelled and every later call fails
// with 50512, except the rollbacks, the lock's release and a version read outside any unit or
// trial. Both servers, the database's and the dry run's, can be stopped so; a server that could
// not would leave the process to end at once, the server rolling back what the session had open.
void StopOnSignal(UpdateTarget& t, Interrupts& interrupts) {
  auto* stoppable = dynamic_cast<IInterrupt*>(t.server);
  if (!stoppable) {
    t.interrupt = std::make_unique<Interrupts::Handler>(interrupts, [&interrupts](int sig) {
      interrupts.EndNow(sig, "this server cannot be stopped cleanly: the program ends at once and the server rolls "
                             "back the unit of work in hand when the session ends.");
    });
    return;
  }
  t.interrupt = std::make_unique<Interrupts::Handler>(interrupts, [stoppable](int sig) {
    stoppable->Interrupt("interrupted by " + SignalName(sig));
  });
}

// A dry run answers from the rules and starts at --from (else the release's base version).
void OpenTarget(UpdateTarget& t, const UpdateOptions& o, std::vector<ServerRule> rules,
                std::optional<std::int32_t> from, const std::optional<std::string>& connection,
                const DatabaseConnector& connect, const ModuleRelease& release, Interrupts& interrupts) {
  if (o.dryRun) {
    for (auto& r : rules) t.memory.AddRule(std::move(r));
    t.memory.SetTraceUnits(true);  // a reviewer sees where each unit begins and ends
    t.source = from.value_or(release.BaseVersion());
    t.memory.SetStoredVersion(kVersionKind, FormatVersion(t.source));
    StopOnSignal(t, interrupts);
    return;
  }
  t.db = Connect(connect, *connection);
  t.server = t.db.server.get();
  StopOnSignal(t, interrupts);
  t.lock = TakeUpdateLock(t.db);
  t.source = ReadSourceVersion(*t.server);
  t.others = ReadOtherSessions(t.db);
  if (o.trial && !t.db.trial)
    throw SetupError("this database connection cannot run a trial (no transaction around the update).");
}

// The module leaves the target itself unrecorded; the host records it once every build has
// run: history row and version as one unit, like the module's own records.
void RecordTarget(IUpdateServer& server, std::int32_t target) {
  AsWorkUnit(&server, [&] {
    auto publics = NewDBUPublics();
    publics->gConstructor(server);
    publics->gWriteDBVersion(target, FormatVersion(target));
    publics->gDestructor();
    server.gSetDBVersion(FormatVersion(target), kVersionKind);
  });
}

// The views of one update: the terminal or JSON, the log file, and where the run got to.
struct UpdateViews {
  std::unique_ptr<IRunView> out;
  LogFileView* log = nullptr;  // the command's own: it outlives the run, to tell what it lost
  WhereView where;

  void AttachTo(HostCallback& host) {
    host.AddView(out.get());
    if (log) host.AddView(log);
    host.AddView(&where);
  }
};

// The watch's limits as the options give them.
WatchSettings WatchOf(const UpdateOptions& o) {
  WatchSettings w;
  w.lockWait = std::chrono::seconds(o.lockWaitSeconds);
  w.serverTimeout = std::chrono::seconds(o.serverTimeoutSeconds);
  return w;
}

// After a signal stopped the run: the trial rolled back (the server still takes that), the
// version read where the database stands (a stopped server answers that outside any unit or
// trial; else a fresh session reads it), the failure explained; the unit in hand was rolled back
// by the module, the lock goes with the target.
int EndInterrupted(const UpdateOptions& o, HostCallback& host, UpdateTarget& t, const UpdateViews& views,
                   const DatabaseConnector& connect, const std::optional<std::string>& connection,
                   TrialGuard& trial, RunResult result, int sig) {
  bool rolledBack = true;
  try {
    trial.RollBack();
  } catch (const DBUError& e) {
    // Rolled back, but not the transaction the trial began: what ran in between may stay.
    if (e.Number() == kErrTrialTransactionLost) result.keptUnknown = true;
    else rolledBack = false;  // the session's end rolls it back
  } catch (const std::exception&) {
    rolledBack = false;
  }
  std::optional<std::string> now;
  try {
    now = t.server->gsGetDBVersion(kVersionKind);
  } catch (const std::exception&) {
    // Refused (a unit or the trial still open) or the session is gone: a fresh one reads it.
  }
  if (!now && !o.dryRun && connection) {
    const WatchSettings watch = WatchOf(o);
    now = ReadVersionAfresh(connect, *connection, kVersionKind, &watch);
  }
  result.versionAfter = now.value_or("");
  result.versionRestored = now.value_or(rolledBack ? "unknown" : "unknown (the server rolls the trial back when "
                                                                  "the session ends)");
  if (o.trial && rolledBack && now) {
    const auto restored = ParseVersion(*now);
    if (!restored || *restored != t.source) result.keptUnknown = true;
  }
  result.interruptedBy = SignalName(sig);
  result.failure = ExplainInterrupt(*result.failure, SignalName(sig), views.where.WhereWithStep(), o.trial, now,
                                    result.keptUnknown);
  host.Finish(std::move(result));
  return InterruptedExit(sig);
}

// Runs the builds from source to target and records the target, inside the trial when there
// is one; a failure lands in the result. Ends with the outcome and the exit status.
int RunBuilds(const UpdateOptions& o, IDBUpdate& entry, HostCallback& host, UpdateTarget& t,
              const UpdateViews& views, const DatabaseConnector& connect,
              const std::optional<std::string>& connection, std::int32_t target, std::int32_t steps,
              const Interrupts& interrupts) {
  RunResult result;
  result.trial = o.trial;
  // A trial: the same update inside one transaction, rolled back whatever happens, before
  // the lock is let go.
  TrialGuard trial(o.trial ? t.db.trial : nullptr);
  try {
    trial.Begin();
  } catch (const std::exception& e) {
    throw SetupError("cannot open the trial's transaction: " + DescribeFailure(AsDBUError(e)));
  }
  try {
    entry.gDBU(t.source, target);
    if (steps > 0 && target > t.source && plInstallMode() != 1) RecordTarget(*t.server, target);
  } catch (const std::exception& e) {
    result.failure = AsDBUError(e);
  }
  t.memory.SetCallObserver(nullptr);
  // A signal that came after the last call stopped nothing: the update stands as it went.
  if (const int sig = interrupts.First(); sig && result.failure)
    return EndInterrupted(o, host, t, views, connect, connection, trial, std::move(result), sig);
  if (ConnectionLost(t.db)) {
    // The session is gone and with it whatever it had open; a fresh one reads what stays.
    const WatchSettings watch = WatchOf(o);
    const auto now = ReadVersionAfresh(connect, *connection, kVersionKind, &watch);
    result.versionAfter = now.value_or("");
    result.versionRestored = now.value_or("unknown");
    result.failure = ExplainLostConnection(
        result.failure.value_or(DBUError(kErrInternal, "xemydbu", "connection lost")), views.where.Where(), o.trial,
        now);
    host.Finish(std::move(result));
    return kExitFailed;
  }
  try {
    result.versionAfter = t.server->gsGetDBVersion(kVersionKind);
  } catch (const std::exception&) {
    // Only for the report; the run's outcome stands.
  }
  if (o.trial) EndTrial(trial, *t.server, t.source, result);
  const bool failed = result.failure.has_value();
  host.Finish(std::move(result));
  return failed ? kExitFailed : kExitOk;
}

// The views of the run: JSON or the terminal, the log, where the run got to.
void ShowRun(const UpdateOptions& o, Console& c, const Masker& mask, HostCallback& host, UpdateViews& views) {
  if (o.json)
    views.out = std::make_unique<JsonView>(c, mask);
  else
    views.out = std::make_unique<TextView>(c, mask);
  views.AttachTo(host);
  host.SetWhere(&views.where);
}

// The watch over the update's statements, where the database has one.
void StartWatch(const UpdateOptions& o, UpdateTarget& t, HostCallback& host) {
  if (!t.db.watch) return;
  try {
    t.db.watch->StartWatch(WatchOf(o), &host);
  } catch (const std::exception& e) {
    throw SetupError("cannot watch the update's statements: " + DescribeFailure(AsDBUError(e)));
  }
}

// The update once its options hold: the module loaded, the target opened and locked, the
// builds run.
int Update(const UpdateOptions& o, Console& c, const Masker& mask, LogFileView* log,
           const std::optional<std::string>& connection, const DatabaseConnector& connect, Interrupts& interrupts) {
  std::optional<std::int32_t> from;
  if (o.from) from = VersionOption("--from", *o.from);
  if (o.to) VersionOption("--to", *o.to);
  std::vector<ServerRule> rules = AnswersOption(o.answers);
  HostCallback host;
  UpdateViews views;
  views.log = log;
  LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
  const ModuleRelease release = module.Release();
  // The default login timeout is 15 s; a shorter --server-timeout bounds the logins too.
  if (!o.dryRun) BoundOdbcLogins(std::min(15, o.serverTimeoutSeconds));
  UpdateTarget t;
  OpenTarget(t, o, std::move(rules), from, connection, connect, release, interrupts);

  ConstructedModule entry(module.Entry(), host, *t.server);
  const std::int32_t target = LastVersion(module.Entry(), release);
  if (o.to)
    if (const auto mistake = ToOptionMistake(*o.to, target)) throw SetupError(*mistake);
  const std::int32_t steps = entry->plTasks(t.source);
  ShowRun(o, c, mask, host, views);
  if (o.traceCalls) t.memory.SetCallObserver([&host](const ServerCall& call) { host.Call(call); });
  if (o.installMode) SetInstallMode(*o.installMode);
  host.Plan(PlanInfo{t.source, target, steps, module.Name(), o.dryRun, o.trial, t.others});
  StartWatch(o, t, host);
  // A stopped server still answers the version reads of the preparation: a signal that came
  // during it ends the run here, before the first build touches anything.
  if (interrupts.First()) throw SetupError("the signal came while the update was being prepared");
  return RunBuilds(o, *entry, host, t, views, connect, connection, target, steps, interrupts);
}

}  // namespace

int RunUpdate(const UpdateOptions& o, Console& c, const DatabaseConnector& connect) {
  Interrupts& interrupts = o.interrupts ? *o.interrupts : Interrupts::Process();
  Masker mask;
  // The log is opened first: it records an update that could not start as well.
  std::unique_ptr<LogFileView> log;
  if (o.logFile) {
    try {
      log = std::make_unique<LogFileView>(
          *o.logFile, mask, o.logOwnFile ? LogFileView::Reach::kOwnFile : LogFileView::Reach::kAnyFile);
    } catch (const SetupError& e) {
      if (o.json) WriteSetupResult(c, mask, e.what());
      return Usage(c, mask, e.what());
    }
  }
  std::optional<std::string> connection;
  if (const auto usage = UpdateUsageError(o, connection)) {
    if (log) log->NotStarted(*usage);
    return LogChecked(c, log.get(), Usage(c, mask, *usage));
  }
  if (connection) mask.AddSecretsOf(*connection);
  const auto body = [&] { return Update(o, c, mask, log.get(), connection, connect, interrupts); };
  return LogChecked(c, log.get(), Guarded(c, mask, body, "", o.json, log.get(), &interrupts));
}

}  // namespace xemy::app
