#include "app/single/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/single/answers.h"
#include "app/single/lost_connection.h"
#include "app/common/connection.h"
#include "app/common/mask.h"
#include "app/common/module_loader.h"
#include "app/single/run_view.h"
#include "app/common/version_arg.h"
#include "app/common/wait_options.h"
#include "host/dbu_error.h"
#include "host/publics.h"
#include "host/work_unit.h"
#include "platform/memory/memory_server.h"

namespace xemy::app {

namespace {

class NullHost : public IMMCInterface {
 public:
  void gSetStatusbar(std::int32_t, const StatusValue&) override {}
};

// Rolls the trial back when the run leaves its scope any other way than through RollBack.
class TrialGuard {
 public:
  explicit TrialGuard(ITrialTransaction* trial) : trial_(trial) {}
  ~TrialGuard() {
    if (!open_) return;
    try {
      trial_->RollBackTrial();
    } catch (...) {
      // The session's end rolls the transaction back on the server.
    }
  }
  TrialGuard(const TrialGuard&) = delete;
  TrialGuard& operator=(const TrialGuard&) = delete;
  void Begin() {
    if (!trial_) return;
    trial_->BeginTrial();
    open_ = true;
  }
  void RollBack() {
    if (!open_) return;
    open_ = false;
    trial_->RollBackTrial();
  }

 private:
  ITrialTransaction* trial_;
  bool open_ = false;
};

int Usage(Console& c, const Masker& mask, const std::string& message) {
  c.Err("xemydbu: " + mask(message));
  return kExitUsage;
}

std::int32_t VersionOption(const std::string& name, const std::string& text) {
  const auto v = ParseVersion(text);
  if (!v)
    throw SetupError(fmt::format("{} {}: not a version. Write it as a number (190203) or as a text (19.02.3).", name, text));
  return *v;
}

// Calls gConstructor now and gDestructor when it goes, as the suite's host does.
class ConstructedModule {
 public:
  ConstructedModule(IDBUpdate& entry, IMMCInterface& host, IUpdateServer& server) : entry_(entry) {
    entry_.gConstructor(host, server);
  }
  ~ConstructedModule() {
    try {
      entry_.gDestructor();
    } catch (...) {
    }
  }
  IDBUpdate* operator->() { return &entry_; }
  IDBUpdate& operator*() { return entry_; }

 private:
  IDBUpdate& entry_;
};

RenamedModule RenamedOption(bool allowed) { return allowed ? RenamedModule::kAllow : RenamedModule::kRefuse; }

// The module's last version: its base version plus the builds an update of the bare
// release takes.
std::int32_t LastVersion(IDBUpdate& entry, const ModuleRelease& release) {
  return release.BaseVersion() + entry.plTasks(release.BaseVersion());
}

std::string DescribeFailure(const DBUError& e) {
  std::string out = fmt::format("error {}: {}", e.Number(), e.Description());
  for (const auto& line : SourceLines(e.Source())) out += "\n  at " + line;
  return out;
}

DBUError AsDBUError(const std::exception& e) {
  if (const auto* d = dynamic_cast<const DBUError*>(&e)) return *d;
  return DBUError(kErrInternal, "xemydbu", e.what());
}

DatabaseSession Connect(const DatabaseConnector& connect, const std::string& connection) {
  try {
    DatabaseSession db = connect(connection);
    if (!db.server) throw SetupError("cannot connect to the database.", SetupKind::kUnreachable);
    return db;
  } catch (const SetupError&) {
    throw;
  } catch (const std::exception& e) {
    throw SetupError(fmt::format("cannot connect with {}: {}. Check the connection string and that the server is "
                                 "reachable.",
                                 MaskConnectionString(connection), e.what()),
                     SetupKind::kUnreachable);
  }
}

class LockGuard {
 public:
  LockGuard(IUpdateLock* lock, std::string resource) : lock_(lock), resource_(std::move(resource)) {}
  ~LockGuard() {
    if (!lock_) return;
    try {
      lock_->Release(resource_);
    } catch (...) {
      // The server drops a session lock when the session ends; nothing is lost.
    }
  }

 private:
  IUpdateLock* lock_;
  std::string resource_;
};

// "Module XemyDBU1902 (/x/XemyDBU1902.so), release 19.2, last version 19.02.21 (190221)".
std::string ModuleLine(const LoadedModule& module, std::int32_t last) {
  return fmt::format("Module {} ({}), release {}.{}, last version {} ({})", module.Name(), module.Path(),
                     module.Release().major, module.Release().minor, FormatVersion(last), last);
}

// One guard for every command: a setup error is a usage exit (nothing was changed), any other
// failure the module's. setupLead leads the setup message; jsonResult ends a JSON stream with
// the result line, so that its reader learns the outcome whatever ended the run; a log, where
// there is one, records either.
template <typename Body>
int Guarded(Console& c, const Masker& mask, Body&& body, const std::string& setupLead = "",
            bool jsonResult = false, LogFileView* log = nullptr, const Interrupts* interrupts = nullptr) {
  try {
    return body();
  } catch (const SetupError& e) {
    // A signal stopped the server before the update began: whatever failed then failed for it.
    if (const int sig = interrupts ? interrupts->First() : 0) {
      const std::string message = fmt::format("interrupted by {} before the update started; nothing was changed ({}).",
                                              SignalName(sig), e.what());
      if (jsonResult) WriteSetupResult(c, mask, message, SetupKind::kInterrupted, InterruptedExit(sig));
      if (log) log->Note("update not started (exit status " + std::to_string(InterruptedExit(sig)) + "): " + message);
      c.Err("xemydbu: " + mask(message));
      return InterruptedExit(sig);
    }
    if (jsonResult) WriteSetupResult(c, mask, e.what(), e.Kind());
    if (log) log->NotStarted(setupLead + e.what());
    return Usage(c, mask, setupLead + e.what());
  } catch (const std::exception& e) {
    const int sig = interrupts ? interrupts->First() : 0;
    const std::string failure = (sig ? "interrupted by " + SignalName(sig) + ": " : "the module failed: ") +
                                DescribeFailure(AsDBUError(e));
    if (log) log->Note((sig ? "update INTERRUPTED: " : "update FAILED: ") + failure);
    c.Err("xemydbu: " + mask(failure));
    return sig ? InterruptedExit(sig) : kExitFailed;
  }
}

// After the run: a log that lost records is an incomplete record of what happened. The
// outcome stands; an update that went through says so with its own status.
int LogChecked(Console& c, const LogFileView* log, int status) {
  if (!log || log->LostRecords() == 0) return status;
  c.Err(fmt::format("xemydbu: WARNING: {} record{} could not be written to the log file {} ({}): the log is no "
                    "complete record of this run. The outcome shown here stands.",
                    log->LostRecords(), log->LostRecords() == 1 ? "" : "s", log->Path(), log->LostReason()));
  return status == kExitOk ? kExitRecordLost : status;
}

// Whether the database holds the suite's version table; true when that cannot be told (a
// lost connection is no proof of a foreign database).
bool HasVersionTable(IUpdateServer& server) {
  try {
    return server.gvGetValue("SELECT CASE WHEN OBJECT_ID(N'dbo.tSysDBVersion', N'U') IS NULL THEN 0 ELSE 1 END") != "0";
  } catch (const std::exception&) {
    return true;
  }
}

// The version the database records; a setup error when it cannot be read or is no version.
std::int32_t ReadSourceVersion(IUpdateServer& server) {
  std::string text;
  try {
    text = server.gsGetDBVersion(kVersionKind);
  } catch (const std::exception& e) {
    throw SetupError("cannot read the database version: " + DescribeFailure(AsDBUError(e)),
                     HasVersionTable(server) ? SetupKind::kOther : SetupKind::kNotSuite);
  }
  const auto current = ParseVersion(text);
  if (!current)
    throw SetupError(fmt::format("the database reports the version '{}', which this program cannot read. "
                                 "Is it a database of the suite?",
                                 text),
                     SetupKind::kNotSuite);
  return *current;
}

// Takes the update lock where the server has one; released when the guard goes.
std::unique_ptr<LockGuard> TakeUpdateLock(const DatabaseSession& db) {
  if (!db.lock) return nullptr;
  LockAttempt attempt;
  try {
    attempt = db.lock->TryAcquire(kUpdateLockResource);
  } catch (const std::exception& e) {
    if (ConnectionLost(db))
      throw SetupError("the connection to the database was lost while taking the update lock; nothing was "
                       "changed. Run the update again. " +
                           DescribeFailure(AsDBUError(e)),
                       SetupKind::kUnreachable);
    throw SetupError("cannot take the update lock on the database: " + DescribeFailure(AsDBUError(e)) +
                     "\nThe update needs a SQL Server database and a login that may call sp_getapplock.");
  }
  if (!attempt.acquired) {
    const std::string who = attempt.holder.empty() ? std::string("another session") : attempt.holder;
    throw SetupError(fmt::format("another update is running on this database (held by {}). Nothing was "
                                 "changed; wait until it has finished and run the update again.",
                                 who),
                     SetupKind::kLocked);
  }
  return std::make_unique<LockGuard>(db.lock.get(), kUpdateLockResource);
}

// Who else is connected, where the server can tell. Not being able to list them is no reason
// to stop: it is said in place of the list.
std::optional<OtherSessions> ReadOtherSessions(const DatabaseSession& db) {
  if (!db.sessions) return std::nullopt;
  try {
    return db.sessions->ListOtherSessions();
  } catch (const std::exception& e) {
    OtherSessions unknown;
    unknown.visible = false;
    unknown.why = "listing them failed: " + DescribeFailure(AsDBUError(e));
    return unknown;
  }
}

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

// Rolls the trial back and checks that the source version is back; a failed rollback is a
// setup error, since nobody can tell what the database holds.
void EndTrial(TrialGuard& trial, IUpdateServer& server, std::int32_t source, RunResult& result) {
  try {
    trial.RollBack();
  } catch (const DBUError& e) {
    // Rolled back, but not the transaction the trial began: what ran in between may stay.
    if (e.Number() != kErrTrialTransactionLost) throw SetupError("the trial could not be rolled back: " + DescribeFailure(e));
    result.keptUnknown = true;
    result.failure = e;
  }
  try {
    result.versionRestored = server.gsGetDBVersion(kVersionKind);
  } catch (const std::exception& e) {
    throw SetupError("the trial could not be rolled back: " + DescribeFailure(AsDBUError(e)) +
                     ". The server rolls back the open transaction when the session ends; check the database "
                     "version before anything else.");
  }
  // A version, not a text: the database may spell it otherwise (19.2.0).
  const auto restored = ParseVersion(result.versionRestored);
  if (!restored || *restored != source) {
    result.keptUnknown = true;
    result.failure = DBUError(kErrInternal, "xemydbu",
                              fmt::format("after the trial the database reports {} instead of {}: something was "
                                          "kept. Check the database before an update.{}",
                                          result.versionRestored, FormatVersion(source),
                                          result.failure ? " The trial had failed with error " +
                                                               std::to_string(result.failure->Number()) + ": " +
                                                               result.failure->Description()
                                                         : std::string()));
  }
}

}  // namespace

const char* ProgramVersion() { return XEMYDBU_VERSION; }

int RunVersion(const VersionOptions& o, Console& c) {
  Masker mask;
  c.Out(fmt::format("xemydbu {}", ProgramVersion()));
  return Guarded(
      c, mask,
      [&] {
        // --version names whatever module it finds, renamed or not.
        LoadedModule module(o.modulePath, RenamedModule::kAllow);
        NullHost host;
        CMemoryUpdateServer server;  // not called: counting needs no database
        ConstructedModule entry(module.Entry(), host, server);
        c.Out(ModuleLine(module, LastVersion(module.Entry(), module.Release())));
        return kExitOk;
      },
      "no update module: ");
}

std::int32_t ModuleLastVersion(const std::string& modulePath, bool allowRenamedModule) {
  LoadedModule module(modulePath, RenamedOption(allowRenamedModule));
  NullHost host;
  CMemoryUpdateServer server;  // not called: counting needs no database
  ConstructedModule entry(module.Entry(), host, server);
  return LastVersion(module.Entry(), module.Release());
}

int RunPlan(const PlanOptions& o, Console& c) {
  Masker mask;
  return Guarded(c, mask, [&] {
    LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
    const ModuleRelease release = module.Release();
    const std::int32_t from = o.from ? VersionOption("--from", *o.from) : release.BaseVersion();
    NullHost host;
    CMemoryUpdateServer server;  // not called: counting needs no database
    ConstructedModule entry(module.Entry(), host, server);
    const std::int32_t last = LastVersion(module.Entry(), release);
    const std::int32_t steps = entry->plTasks(from);
    std::string text = ModuleLine(module, last) + "\n";
    text += fmt::format("Update from {} ({}): {} build step{}\n", FormatVersion(from), from, steps,
                        steps == 1 ? "" : "s");
    // The module steps through every version above both the source and its base.
    const std::int32_t first = std::max(from, release.BaseVersion()) + 1;
    for (std::int32_t v = first; v < first + steps; ++v) text += "  " + FormatVersion(v) + "\n";
    c.Out(text);
    return kExitOk;
  });
}

int RunStatus(const StatusOptions& o, Console& c, const DatabaseConnector& connect) {
  Masker mask;
  const auto connection = ConnectionFrom(o.connection);
  if (!connection) {
    const std::string message = "status needs a database: give --connection STR or set XEMYDBU_CONNECTION.";
    if (o.json) WriteSetupResult(c, mask, message);
    return Usage(c, mask, message);
  }
  mask.AddSecretsOf(*connection);
  return Guarded(c, mask, [&] {
    LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
    DatabaseSession db = Connect(connect, *connection);
    const std::int32_t current = ReadSourceVersion(*db.server);
    NullHost host;
    ConstructedModule entry(module.Entry(), host, *db.server);
    const std::int32_t last = LastVersion(module.Entry(), module.Release());
    const std::int32_t steps = entry->plTasks(current);
    std::string report = fmt::format("Database version: {} ({})\n", FormatVersion(current), current);
    report += fmt::format("Module {}: last version {} ({})\n", module.Name(), FormatVersion(last), last);
    report += fmt::format("Pending: {} build step{}{}\n", steps, steps == 1 ? "" : "s",
                          steps == 0 ? " (nothing to do)" : "");
    if (steps > 0) {
      const std::int32_t first = std::max(current, module.Release().BaseVersion()) + 1;
      report += fmt::format("Builds to run: {} to {}\n", FormatVersion(first), FormatVersion(first + steps - 1));
    }
    if (o.json) {
      WriteStatusResult(c, FormatVersion(current), FormatVersion(last), steps);
      return kExitOk;
    }
    const auto others = ReadOtherSessions(db);
    if (others && others->visible && others->sessions.empty()) report += "Other sessions on this database: none\n";
    for (const auto& line : OtherSessionsLines(others)) report += line + "\n";
    c.Out(report);
    return kExitOk;
  }, "", o.json);
}

namespace {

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

}  // namespace

int RunUpdate(const UpdateOptions& o, Console& c, const DatabaseConnector& connect) {
  Interrupts& interrupts = o.interrupts ? *o.interrupts : Interrupts::Process();
  Masker mask;
  // The log is opened first: it records an update that could not start as well.
  std::unique_ptr<LogFileView> log;
  if (o.logFile) {
    try {
      log = std::make_unique<LogFileView>(*o.logFile, mask);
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
  const auto body = [&] {
    std::optional<std::int32_t> from, to;
    if (o.from) from = VersionOption("--from", *o.from);
    if (o.to) to = VersionOption("--to", *o.to);
    std::vector<ServerRule> rules = AnswersOption(o.answers);
    HostCallback host;
    UpdateViews views;
    views.log = log.get();
    LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
    const ModuleRelease release = module.Release();
    // The default login timeout is 15 s; a shorter --server-timeout bounds the logins too.
    if (!o.dryRun) BoundOdbcLogins(std::min(15, o.serverTimeoutSeconds));
    UpdateTarget t;
    OpenTarget(t, o, std::move(rules), from, connection, connect, release, interrupts);

    ConstructedModule entry(module.Entry(), host, *t.server);
    const std::int32_t last = LastVersion(module.Entry(), release);
    const std::int32_t target = to.value_or(last);
    if (o.to)
      if (const auto mistake = ToOptionMistake(*o.to, last)) throw SetupError(*mistake);
    const std::int32_t steps = entry->plTasks(t.source);
    if (o.json)
      views.out = std::make_unique<JsonView>(c, mask);
    else
      views.out = std::make_unique<TextView>(c, mask);
    views.AttachTo(host);
    if (o.traceCalls) t.memory.SetCallObserver([&host](const ServerCall& call) { host.Call(call); });
    if (o.installMode) SetInstallMode(*o.installMode);
    host.Plan(PlanInfo{t.source, target, steps, module.Name(), o.dryRun, o.trial, t.others});
    host.SetWhere(&views.where);
    if (t.db.watch) {
      try {
        t.db.watch->StartWatch(WatchOf(o), &host);
      } catch (const std::exception& e) {
        throw SetupError("cannot watch the update's statements: " + DescribeFailure(AsDBUError(e)));
      }
    }
    // A stopped server still answers the version reads of the preparation: a signal that came
    // during it ends the run here, before the first build touches anything.
    if (interrupts.First()) throw SetupError("the signal came while the update was being prepared");
    return RunBuilds(o, *entry, host, t, views, connect, connection, target, steps, interrupts);
  };
  return LogChecked(c, log.get(), Guarded(c, mask, body, "", o.json, log.get(), &interrupts));
}

}  // namespace xemy::app
