// What verify and repair share: the module loaded, the database opened, locked against an update
// and watched, its version read, and the module constructed over the replay server, which the
// host stops at the first build above the database's version.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/common/connection.h"
#include "app/common/interrupts.h"
#include "app/common/wait_options.h"
#include "app/common/module_loader.h"
#include "app/single/command_support.h"
#include "app/single/database_target.h"
#include "app/single/run_view.h"
#include "app/verify/replay_server.h"
#include "app/verify/verify.h"

namespace xemy::app {

// Follows the build and step the replay is at, hears the waits of its statements and, where
// asked, shows each build it finished.
class ReplayHost : public IMMCInterface, public IWaitListener {
 public:
  // view: where every event of the replay goes as the update's would (--json), if anywhere.
  ReplayHost(std::int32_t last, std::function<void(const std::string&)> show, bool showBuilds,
             IRunView* view = nullptr)
      : last_(last), show_(std::move(show)), showBuilds_(showBuilds), view_(view) {}
  void gSetStatusbar(std::int32_t eEvent, const StatusValue& v) override;
  void Waiting(const WaitReport& report) override;
  WriteAt Where() const;
  // Whether the replay was stopped at a build above the database's version (not a failure).
  bool Ended() const { return ended_; }

 private:
  std::int32_t last_;
  std::function<void(const std::string&)> show_;
  bool showBuilds_;
  IRunView* view_;
  mutable std::mutex mutex_;
  std::string build_;
  std::string task_;
  bool ended_ = false;
};

class ReplayRun {
 public:
  // Throws SetupError when the database cannot be opened, is locked, or is at a version this
  // module does not reach. command: "verify" or "repair", as messages name it.
  // view: gets the plan (PlanFor) and every event of the replay, as an update's JSON view would.
  ReplayRun(const VerifyOptions& o, const std::string& connection, const DatabaseConnector& connect,
            Interrupts& interrupts, const std::string& command, std::function<void(const std::string&)> show,
            bool showBuilds, IRunView* view = nullptr);
  ~ReplayRun();
  ReplayRun(const ReplayRun&) = delete;
  ReplayRun& operator=(const ReplayRun&) = delete;

  std::int32_t Version() const { return version_; }
  std::int32_t Base() const { return module_.Release().BaseVersion(); }
  const std::string& ModuleName() const { return module_.Name(); }
  // The replay's plan: from the release's first build up to the database's version.
  PlanInfo Plan();
  IUpdateServer& Database() { return *db_.server; }
  ITrialTransaction* Trial() { return db_.trial; }
  ReplayHost& Host() { return *host_; }
  ReplayServer& Replay() { return *replay_; }
  // The builds from the release's first up to the database's version, through the replay
  // server; a failure is thrown, the stop above the version is not.
  // tables: the database's tables as they are before it, by which verify reads their rows.
  void RunBuilds(TableShapes tables = {});

 private:
  // The release's column groups up to the database's version, from a run over the scout.
  ColumnGroups ScoutColumnGroups();

  LoadedModule module_;
  DatabaseSession db_;
  std::unique_ptr<Interrupts::Handler> onSignal_;
  std::unique_ptr<LockGuard> lock_;
  std::int32_t version_ = 0;
  std::unique_ptr<ReplayHost> host_;
  std::unique_ptr<ReplayServer> replay_;
  std::unique_ptr<ConstructedModule> entry_;
  bool watching_ = false;
};

// Inside the transaction the caller holds: the catalogue read, the builds run again (the office's
// conversions not), and what they changed compared; a failure of the replay is the outcome's.
void ReplayAndCompare(ReplayRun& run, VerifyOutcome& v);

// Where verify and repair show what they do: the console (masked) and the log.
struct ReplayView {
  const VerifyOptions& o;
  Console& c;
  const Masker& mask;
  LogFileView* log;
  void Show(const std::string& line) const {
    c.Out(mask(line));
    if (log) log->Note(line);
  }
};

// The prologue and the guard of verify and repair: the log opened first, the options checked,
// the connection's secrets masked; whatever keeps the command from its verdict is exit 2.
// body: int(const ReplayView&, const std::string& connection).
template <class Body>
int RunReplayCommand(const VerifyOptions& o, Console& c, const std::string& command, Body&& body) {
  Masker mask;
  std::unique_ptr<LogFileView> log;
  if (o.logFile) {
    try {
      log = std::make_unique<LogFileView>(
          *o.logFile, mask, o.logOwnFile ? LogFileView::Reach::kOwnFile : LogFileView::Reach::kAnyFile);
    } catch (const SetupError& e) {
      return Usage(c, mask, e.what());
    }
  }
  const std::optional<std::string> connection = ConnectionFrom(o.connection);
  std::optional<std::string> mistake;
  if (!connection) mistake = command + " needs a database: give --connection STR or set XEMYDBU_CONNECTION.";
  if (!mistake) mistake = WaitOptionMistake("--lock-wait", std::to_string(o.lockWaitSeconds));
  if (!mistake) mistake = WaitOptionMistake("--server-timeout", std::to_string(o.serverTimeoutSeconds));
  if (mistake) {
    if (log) log->NotStarted(*mistake);
    return LogChecked(c, log.get(), Usage(c, mask, *mistake));
  }
  mask.AddSecretsOf(*connection);
  const ReplayView view{o, c, mask, log.get()};
  const auto guarded = [&] {
    try {
      return body(view, *connection);
    } catch (const SetupError&) {
      throw;
    } catch (const std::exception& e) {
      throw SetupError("could not " + command + ": " + DescribeFailure(AsDBUError(e)));
    }
  };
  return LogChecked(c, log.get(), Guarded(c, mask, guarded, "", o.json, log.get(), o.interrupts ? o.interrupts : &Interrupts::Process()));
}

}  // namespace xemy::app
