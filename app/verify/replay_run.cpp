/*
 * Runs a module's builds again over a database through a replay server, ending at the first build
 * above the database's version. ReplayHost follows the module's status events under a mutex: it
 * tracks the current build and task, shows log entries from builds, and throws ReplayEnd at a
 * caption naming a build above its last version. RunBuilds swallows a throw only when the host has
 * ended. The constructor opens and locks the database, reads its version, and requires a trial
 * transaction. It then learns column groups from a throwaway entry before constructing the real
 * one, and starts the watch last.
 */
#include "app/verify/replay_run.h"

#include <fmt/format.h>

#include "app/common/version_arg.h"

namespace xemy::app {

namespace {

// The build name is the text after this prefix, up to the next single quote.
constexpr std::string_view kBuildCaption = "Aktualisierung auf Build '";

// Raised by the host at the first build above the database's version: the replay ends there.
struct ReplayEnd {};

}  // namespace

// The lock is held while ReplayEnd is thrown, and lock_guard releases it on unwinding. The ending
// caption is never passed on to the view.
void ReplayHost::gSetStatusbar(std::int32_t eEvent, const StatusValue& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (eEvent == eStatusLogEntry && v.IsRecord() && showBuilds_ && v.Record()[0] == kLogSourceBuild)
    show_(v.Record()[1] + " " + v.Record()[2]);
  if (!v.IsText()) {
    if (view_) view_->Status(eEvent, v);
    return;
  }
  const std::string& text = v.Text();
  if (eEvent == eStatusInformation && text.rfind(kBuildCaption, 0) == 0) {
    std::string build = text.substr(kBuildCaption.size());
    build = build.substr(0, build.find('\''));
    const auto version = ParseVersion(build);
    // A build equal to last_ is still replayed. A caption whose build does not parse is recorded
    // as the current build.
    if (version && *version > last_) {
      ended_ = true;
      throw ReplayEnd{};
    }
    build_ = build;
    task_.clear();
  } else if (eEvent == eStatusDetailInformation && !text.empty()) {
    task_ = text;
  }
  if (view_) view_->Status(eEvent, v);
}

void ReplayHost::Waiting(const WaitReport& report) {
  WaitReport r = report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r.where = build_.empty() ? std::string() : "build " + build_;
  }
  show_(WaitingLine(r));
}

// Statement and count stay empty. ReplayServer::Writing fills in the statement.
WriteAt ReplayHost::Where() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return WriteAt{build_, task_, std::string(), 0};
}

ReplayRun::ReplayRun(const VerifyOptions& o, const std::string& connection, const DatabaseConnector& connect,
                     Interrupts& interrupts, const std::string& command,
                     std::function<void(const std::string&)> show, bool showBuilds, IRunView* view)
    : module_(o.modulePath, RenamedOption(o.allowRenamedModule)) {
  BoundOdbcLogins(std::min(15, o.serverTimeoutSeconds));
  db_ = Connect(connect, connection);
  // Null when the server cannot be interrupted; the handler then does nothing on a signal.
  auto* stoppable = dynamic_cast<IInterrupt*>(db_.server.get());
  onSignal_ = std::make_unique<Interrupts::Handler>(interrupts, [stoppable](int sig) {
    if (stoppable) stoppable->Interrupt("interrupted by " + SignalName(sig));
  });
  lock_ = TakeUpdateLock(db_, command);
  version_ = ReadSourceVersion(*db_.server);
  if (!db_.trial) throw SetupError("this database connection has no transaction around the replay.");
  host_ = std::make_unique<ReplayHost>(version_, std::move(show), showBuilds, view);
  replay_ = std::make_unique<ReplayServer>(*db_.server, [h = host_.get()] { return h->Where(); }, true);
  // Groups are learned before entry_ exists, because the scout needs an entry of its own.
  replay_->LearnColumnGroups(ScoutColumnGroups());
  entry_ = std::make_unique<ConstructedModule>(module_.Entry(), *host_, *replay_);
  const std::int32_t last = LastVersion(module_.Entry(), module_.Release());
  if (version_ > last)
    throw SetupError(fmt::format("the database is at {}, beyond this module's last version {}: use the module of "
                                 "its release.",
                                 FormatVersion(version_), FormatVersion(last)));
  if (db_.watch) {
    WatchSettings w;
    w.lockWait = std::chrono::seconds(o.lockWaitSeconds);
    w.serverTimeout = std::chrono::seconds(o.serverTimeoutSeconds);
    db_.watch->StartWatch(w, host_.get());
    watching_ = true;
  }
}

PlanInfo ReplayRun::Plan() {
  PlanInfo p;
  p.from = Base();
  p.to = version_;
  IDBUpdate& entry = module_.Entry();
  // For example, 40 tasks from the base and 12 from the database's version give 28 steps.
  p.steps = entry.plTasks(Base()) - entry.plTasks(version_);
  p.module = module_.Name();
  return p;
}

ColumnGroups ReplayRun::ScoutColumnGroups() {
  // Silent host: no lines shown and no view. It has the same last version, so the scout stops
  // where the replay will.
  ReplayHost host(version_, [](const std::string&) {}, false);
  ColumnScout scout([&host] { return host.Where(); });
  // An entry object of its own: an entry takes gConstructor once in its life.
  const std::unique_ptr<IDBUpdate, std::function<void(IDBUpdate*)>> entry(
      module_.CreateEntry(), [this](IDBUpdate* e) { module_.DestroyEntry(e); });
  {
    ConstructedModule module(*entry, host, scout);
    try {
      module->gDBU(Base(), version_);
    } catch (...) {
      // Stopped above the version, or a step that needs the database's answers: what was
      // learned up to there stands.
    }
  }
  return scout.Groups();
}

// Stopped in the body, before host_ (which the watch was given) is destroyed. Errors are swallowed
// because a destructor must not throw.
ReplayRun::~ReplayRun() {
  if (!watching_) return;
  try {
    db_.watch->StopWatch();
  } catch (...) {
  }
}

void ReplayRun::RunBuilds(TableShapes tables) {
  replay_->Start(std::move(tables));
  try {
    (*entry_)->gDBU(Base(), version_);
  } catch (...) {
    // Any other failure skips Finish and reaches the caller.
    if (!host_->Ended()) throw;
  }
  replay_->Finish();
}

}  // namespace xemy::app
