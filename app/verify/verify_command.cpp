// xemydbu verify: the release's builds up to the database's version run again over it, through
// the replay server, inside one transaction that is rolled back whatever happens. The database
// before and after the replay is compared: what the replay changed is what the release puts in
// place and the database does not hold.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/common/connection.h"
#include "app/common/exit_status.h"
#include "app/common/version_arg.h"
#include "app/common/wait_options.h"
#include "app/single/command_support.h"
#include "app/single/database_target.h"
#include "app/single/trial.h"
#include "app/verify/replay_server.h"
#include "app/verify/verify.h"

namespace xemy::app {

namespace {

constexpr std::string_view kBuildCaption = "Aktualisierung auf Build '";

// Raised by the host at the first build above the database's version: the replay ends there.
struct ReplayEnd {};

// Follows the build and step the replay is at, and hears the waits of its statements.
class ReplayHost : public IMMCInterface, public IWaitListener {
 public:
  ReplayHost(std::int32_t last, std::function<void(const std::string&)> show) : last_(last), show_(std::move(show)) {}

  void gSetStatusbar(std::int32_t eEvent, const StatusValue& v) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!v.IsText()) return;
    const std::string& text = v.Text();
    if (eEvent == eStatusInformation && text.rfind(kBuildCaption, 0) == 0) {
      std::string build = text.substr(kBuildCaption.size());
      build = build.substr(0, build.find('\''));
      const auto version = ParseVersion(build);
      if (version && *version > last_) {
        ended_ = true;
        throw ReplayEnd{};
      }
      build_ = build;
      task_.clear();
    } else if (eEvent == eStatusDetailInformation && !text.empty()) {
      task_ = text;
    }
  }
  void Waiting(const WaitReport& report) override {
    WaitReport r = report;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      r.where = build_.empty() ? std::string() : "build " + build_;
    }
    show_(WaitingLine(r));
  }
  WriteAt Where() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return WriteAt{build_, task_, std::string(), 0};
  }
  bool Ended() const { return ended_; }

 private:
  std::int32_t last_;
  std::function<void(const std::string&)> show_;
  mutable std::mutex mutex_;
  std::string build_;
  std::string task_;
  bool ended_ = false;
};

// The replay's differences that are no drift: build 2's script ORs 24 into AGV_AufErfassbar of
// every fee row; a replay reaches the matter build 21 inserts after it as well, which a fresh
// update never does.
struct ReplayArtefact {
  const char* table;
  const char* column;
  const char* keyColumn;
  const char* keysSql;
};
constexpr ReplayArtefact kReplayArtefacts[] = {
    {"angelegenheit_gebvo", "agv_auferfassbar", "ang_id",
     "SELECT Ang_Id FROM dbo.Angelegenheit_v4 WHERE Ang_Name = N'NORVEL Quellnet - Digitaler Finanzbericht'"},
};

std::vector<IgnoredCells> IgnoredFor(IUpdateServer& server, const std::string& table) {
  std::vector<IgnoredCells> out;
  for (const auto& a : kReplayArtefacts) {
    if (table != a.table) continue;
    IgnoredCells cells{a.column, a.keyColumn, {}};
    const RowSet keys = server.gvGetRows(a.keysSql);
    for (const auto& r : keys.Rows())
      if (!r.empty() && r[0]) cells.keys.insert(*r[0]);
    out.push_back(std::move(cells));
  }
  return out;
}

// Every difference between the database as it was and as the replay left it.
std::vector<Finding> Differences(IUpdateServer& server, const Catalogue& before, const ReplayServer& replay) {
  std::vector<Finding> out = CompareCatalogue(before, ReadCatalogue(server), replay.Log());
  for (const auto& [table, rows] : replay.TablesBefore()) {
    const TableRows after = ReadTable(server, replay.ServerName(table));
    auto found = CompareRows(table, rows, after, replay.Log(), IgnoredFor(server, table));
    out.insert(out.end(), found.begin(), found.end());
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.order < b.order; });
  return out;
}

struct VerifyRun {
  const VerifyOptions& o;
  Console& c;
  const Masker& mask;
  LogFileView* log;

  void Show(const std::string& line) const {
    c.Out(mask(line));
    if (log) log->Note(line);
  }
  void ShowOutcome(const VerifyOutcome& v) const {
    for (const auto& line : o.json ? VerifyJsonLines(v) : VerifyLines(v)) c.Out(mask(line));
    if (log)
      for (const auto& line : VerifyLines(v)) log->Note(line);
  }
};

// The replay inside the transaction, and the comparison before it is rolled back.
void Replay(IDBUpdate& entry, IUpdateServer& server, ReplayHost& host, ReplayServer& replay, std::int32_t base,
            std::int32_t version, VerifyOutcome& v) {
  const Catalogue before = ReadCatalogue(server);
  replay.Start();
  try {
    entry.gDBU(base, version);
  } catch (const std::exception& e) {
    if (!host.Ended())
      v.failure = fmt::format("the replay failed at build {}, {}: {}", host.Where().build, host.Where().task,
                              DescribeFailure(AsDBUError(e)));
  }
  try {
    v.findings = Differences(server, before, replay);
  } catch (const std::exception& e) {
    if (!v.failure) v.failure = "the database could not be compared: " + DescribeFailure(AsDBUError(e));
  }
  v.writes = replay.Log().Writes();
}

int Verify(const VerifyRun& run, const std::string& connection, const DatabaseConnector& connect,
           Interrupts& interrupts) {
  const VerifyOptions& o = run.o;
  LoadedModule module(o.modulePath, RenamedOption(o.allowRenamedModule));
  const ModuleRelease release = module.Release();
  BoundOdbcLogins(std::min(15, o.serverTimeoutSeconds));
  DatabaseSession db = Connect(connect, connection);
  auto* stoppable = dynamic_cast<IInterrupt*>(db.server.get());
  Interrupts::Handler onSignal(interrupts, [stoppable](int sig) {
    if (stoppable) stoppable->Interrupt("interrupted by " + SignalName(sig));
  });
  const auto lock = TakeUpdateLock(db);
  const std::int32_t version = ReadSourceVersion(*db.server);
  if (!db.trial) throw SetupError("this database connection cannot run verify (no transaction around the replay).");

  ReplayHost host(version, [&run](const std::string& line) { run.Show(line); });
  ReplayServer replay(*db.server, [&host] { return host.Where(); }, true);
  ConstructedModule entry(module.Entry(), host, replay);
  const std::int32_t last = LastVersion(module.Entry(), release);
  if (version > last)
    throw SetupError(fmt::format("the database is at {}, beyond this module's last version {}: verify it with the "
                                 "module of its release.",
                                 FormatVersion(version), FormatVersion(last)));
  VerifyOutcome v;
  v.version = FormatVersion(version);
  if (db.watch) {
    WatchSettings w;
    w.lockWait = std::chrono::seconds(o.lockWaitSeconds);
    w.serverTimeout = std::chrono::seconds(o.serverTimeoutSeconds);
    db.watch->StartWatch(w, &host);
  }
  TrialGuard trial(db.trial);
  trial.Begin();
  if (version > release.BaseVersion()) Replay(*entry, *db.server, host, replay, release.BaseVersion(), version, v);
  trial.RollBack();
  if (db.watch) db.watch->StopWatch();
  if (const int sig = interrupts.First()) {
    run.Show(fmt::format("interrupted by {}: nothing was kept; verify stopped before it was done.", SignalName(sig)));
    return InterruptedExit(sig);
  }
  const auto restored = ParseVersion(db.server->gsGetDBVersion(kVersionKind));
  if (!restored || *restored != version)
    v.failure = "after the verify's rollback the database does not report its version " + v.version +
                ": check the database before anything else.";
  run.ShowOutcome(v);
  return VerifyExit(v);
}

}  // namespace

int RunVerify(const VerifyOptions& o, Console& c, const DatabaseConnector& connect) {
  Interrupts& interrupts = o.interrupts ? *o.interrupts : Interrupts::Process();
  Masker mask;
  std::unique_ptr<LogFileView> log;
  if (o.logFile) {
    try {
      log = std::make_unique<LogFileView>(*o.logFile, mask);
    } catch (const SetupError& e) {
      return Usage(c, mask, e.what());
    }
  }
  const std::optional<std::string> connection = ConnectionFrom(o.connection);
  std::optional<std::string> mistake;
  if (!connection) mistake = "verify needs a database: give --connection STR or set XEMYDBU_CONNECTION.";
  if (!mistake) mistake = WaitOptionMistake("--lock-wait", std::to_string(o.lockWaitSeconds));
  if (!mistake) mistake = WaitOptionMistake("--server-timeout", std::to_string(o.serverTimeoutSeconds));
  if (mistake) {
    if (log) log->NotStarted(*mistake);
    return LogChecked(c, log.get(), Usage(c, mask, *mistake));
  }
  mask.AddSecretsOf(*connection);
  const VerifyRun run{o, c, mask, log.get()};
  // Whatever keeps the verify from its verdict is exit 2: 1 means drift.
  const auto body = [&] {
    try {
      return Verify(run, *connection, connect, interrupts);
    } catch (const SetupError&) {
      throw;
    } catch (const std::exception& e) {
      throw SetupError("could not verify: " + DescribeFailure(AsDBUError(e)));
    }
  };
  return LogChecked(c, log.get(), Guarded(c, mask, body, "", o.json, log.get(), &interrupts));
}

}  // namespace xemy::app
