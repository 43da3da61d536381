#include "app/fleet/fleet_run.h"

#include <poll.h>
#include <signal.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/common/exit_status.h"
#include "app/common/interrupts.h"
#include "app/common/version_arg.h"
#include "app/fleet/child_process.h"
#include "app/fleet/fleet_report.h"
#include "app/fleet/log_names.h"
#include "app/fleet/run_report.h"
#include "app/protocol/line_protocol.h"
#include "app/single/run_view.h"

namespace xemy::app {

namespace {

using Json = nlohmann::ordered_json;
namespace type = line::type;
namespace field = line::field;
using Clock = std::chrono::steady_clock;

// A database's process: its pipes, what it said so far, when it started.
struct Child : ChildProcess {
  std::size_t target = 0;
  std::size_t slot = 0;  // the scheduler's number for it
  std::string outPending;
  std::string errText;
  RunReport report;
  LineTagger tagger;  // with --json: its lines as passed on
  Clock::time_point start = Clock::now();
  bool termSent = false;
  Clock::time_point termAt{};
  std::string interrupt;  // the signal passed on to it
  bool killed = false;    // killed after the grace that followed the signal
  Child(FleetCommand command, LineTagger t) : report(command), tagger(std::move(t)) {}
};

class FleetRun {
 public:
  FleetRun(const FleetOptions& o, Console& c, const Masker& mask, std::vector<FleetTarget> targets)
      : o_(o), c_(c), mask_(mask), targets_(std::move(targets)), results_(targets_.size()),
        final_(targets_.size(), false), width_(c.Width() < 20 ? 80 : c.Width()) {}

  // versions[i]: what target i records now, where it was read before the run.
  int Run(const std::vector<std::optional<std::string>>& versions, std::int32_t last);

 private:
  std::vector<std::string> ArgvFor(std::size_t target) const;
  // False when the system lacked descriptors or processes for it: the target went back to the
  // scheduler, and nothing more starts until a running process ends (or, with none running,
  // a moment has passed).
  bool Start(std::size_t slot, FleetScheduler& scheduler);
  void ReadOut(Child& child);
  void ReadErr(Child& child);
  void Lines(Child& child);
  void End(Child& child, const ProcessEnd& end, FleetScheduler& scheduler);
  void Record(std::size_t target, DatabaseResult r, bool final);
  void Bar();
  void Emit(const Json& j) { c_.Out(MaskedLine(j, mask_)); }
  void NoteInLog(std::size_t target, const std::string& text);
  std::string LogPath(std::size_t target) const;
  // Says on stderr which databases' logs lack records, and of which runs output was lost.
  bool WarnOfLostRecords();
  // Run's steps: the current ones recorded (the rest returned), the processes driven to their
  // ends, what never started or stayed locked recorded, the summary.
  std::vector<std::size_t> RecordCurrent(const std::vector<std::optional<std::string>>& versions, std::int32_t last);
  void Drive(FleetScheduler& scheduler);
  void AwaitOutput();
  void StopIfOverdue(Child& child, Clock::time_point now);
  // After a signal: nothing more starts, each running database gets it once, and those still
  // running after the grace are killed.
  void PassOnSignal(FleetScheduler& scheduler, Clock::time_point now);
  void ReapEnded(FleetScheduler& scheduler);
  // How an ended child's process ended, as its report reads it.
  ProcessEnd EndOf(const Child& child, int status) const;
  void RecordUnfinished(const FleetScheduler& scheduler);
  int Summarize(const FleetScheduler& scheduler);

  const FleetOptions& o_;
  Console& c_;
  const Masker& mask_;
  std::vector<FleetTarget> targets_;
  std::vector<std::string> logNames_;
  std::vector<std::string> logLost_;  // why a target's log lacks records of this run ("" none)
  std::vector<DatabaseResult> results_;
  std::vector<bool> final_;
  std::vector<std::unique_ptr<Child>> children_;
  std::vector<std::size_t> toRun_;  // the targets the scheduler runs: its number k is toRun_[k]
  int done_ = 0;
  int failed_ = 0;
  int width_;
  Clock::time_point lastBar_{};
  // An update writes its lines one at a time, and taken as they come each would cost a wakeup,
  // a read and a write of its own: the output is taken in rounds at most kRoundGap apart, several
  // lines a round. A child that wrote a burst (kBurstBytes in one round) is read again at once,
  // so that none waits on a full pipe.
  static constexpr auto kRoundGap = std::chrono::milliseconds(250);
  static constexpr std::size_t kBurstBytes = 16384;
  Clock::time_point lastRound_{};
  bool burst_ = false;
  Clock::time_point t0_ = Clock::now();
  std::atomic<int> signal_{0};  // set by the signal thread
  int passedOn_ = 0;            // the signal passed on to the children
  // Starts held back after the system lacked descriptors or processes: until a process ends,
  // or with none running for a second. With none running and still lacking after kLackTries
  // such waits in a row, the lack is taken for lasting: the target has failed.
  static constexpr int kLackTries = 5;
  bool holdStarts_ = false;
  Clock::time_point holdUntil_{};
  int lackRounds_ = 0;
  Clock::time_point signalAt_{};
  double Now() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }
};

std::vector<std::string> FleetRun::ArgvFor(std::size_t target) const {
  std::vector<std::string> argv{o_.program, "--module", o_.modulePath};
  if (o_.allowRenamedModule) argv.push_back("--allow-renamed-module");
  if (o_.command == FleetCommand::kStatus) {
    argv.insert(argv.end(), {"status", "--json"});
    return argv;
  }
  const bool replay = o_.command == FleetCommand::kVerify || o_.command == FleetCommand::kRepair;
  argv.insert(argv.end(), {replay ? FleetCommandName(o_.command) : "update", "--json"});
  if (o_.command == FleetCommand::kTrial) argv.push_back("--trial");
  for (const auto& [name, value] : o_.passed) argv.insert(argv.end(), {name, value});
  if (o_.logDir) argv.insert(argv.end(), {"--log", LogPath(target), "--log-no-link"});
  return argv;
}

std::string FleetRun::LogPath(std::size_t target) const {
  return (std::filesystem::path(*o_.logDir) / logNames_[target]).string();
}

void FleetRun::NoteInLog(std::size_t target, const std::string& text) {
  if (!o_.logDir || o_.command == FleetCommand::kStatus) return;
  try {
    LogFileView log(LogPath(target), mask_, LogFileView::Reach::kOwnFile);
    log.Note(text);
    if (log.LostRecords() > 0 && logLost_[target].empty()) logLost_[target] = log.LostReason();
  } catch (const std::exception& e) {
    if (logLost_[target].empty()) logLost_[target] = e.what();
  }
}

bool FleetRun::Start(std::size_t slot, FleetScheduler& scheduler) {
  const std::size_t target = toRun_[slot];
  auto child = std::make_unique<Child>(o_.command, LineTagger(targets_[target].database, mask_));
  child->target = target;
  child->slot = slot;
  std::string error;
  bool lacking = false;
  if (!Spawn(*child, ArgvFor(target), targets_[target].connection, error, lacking)) {
    if (lacking && (!children_.empty() || ++lackRounds_ < kLackTries)) {
      scheduler.GiveBack(slot);
      holdStarts_ = true;
      holdUntil_ = Clock::now() + std::chrono::seconds(1);
      return false;
    }
    DatabaseResult r;
    r.outcome = Outcome::kFailed;
    r.description = "its process could not be started: " + error;
    r.fields[field::kOk] = false;
    r.fields[field::kError] = r.description;
    NoteInLog(target, "fleet: " + r.description);
    const bool final = scheduler.Finished(slot, r.outcome, Now());
    Record(target, r, final);
    return true;
  }
  lackRounds_ = 0;
  children_.push_back(std::move(child));
  Bar();
  return true;
}

void FleetRun::ReadOut(Child& child) {
  std::size_t bytes = 0;
  ReadAvailable(child.out, [&](std::string_view chunk) {
    bytes += chunk.size();
    child.outPending.append(chunk);
    Lines(child);
  });
  burst_ = burst_ || bytes >= kBurstBytes;
}

void FleetRun::ReadErr(Child& child) {
  ReadAvailable(child.err, [&](std::string_view chunk) {
    child.errText.append(chunk);
    // Only the end tells why a run broke off; the rest is in its log.
    if (child.errText.size() > 16384) child.errText.erase(0, child.errText.size() - 8192);
  });
}

void FleetRun::Lines(Child& child) {
  std::size_t begin = 0;
  std::size_t nl;
  std::string passedOn;  // the lines of one read go out in one write
  while ((nl = child.outPending.find('\n', begin)) != std::string::npos) {
    const ChildLine line(std::string_view(child.outPending).substr(begin, nl - begin));
    begin = nl + 1;
    child.report.Line(line);
    // The fleet's own result line replaces the run's.
    if (o_.json && line.IsObject() && line.Type() != type::kResult) {
      passedOn += child.tagger(line);
      passedOn += '\n';
    }
  }
  child.outPending.erase(0, begin);
  if (!passedOn.empty()) c_.Out(passedOn);
  if (c_.Terminal() && !o_.json) Bar();
}

void FleetRun::Record(std::size_t target, DatabaseResult r, bool final) {
  // Only a log that holds the whole record is pointed to.
  r.log = o_.logDir && o_.command != FleetCommand::kStatus && logLost_[target].empty() ? LogPath(target) : "";
  results_[target] = std::move(r);
  if (!final) return;  // locked: tried once more at the end
  final_[target] = true;
  ++done_;
  const DatabaseResult& res = results_[target];
  if (res.outcome == Outcome::kFailed) ++failed_;
  const std::string& name = targets_[target].database;
  if (o_.json) {
    Emit(JsonResult(name, res));
  } else {
    c_.Out(mask_(ResultLine(name, res)));
    Bar();
  }
}

void FleetRun::End(Child& child, const ProcessEnd& end, FleetScheduler& scheduler) {
  child.report.Line(child.outPending);  // a last line without its line end
  child.outPending.clear();
  DatabaseResult r = child.report.Finish(end);
  r.seconds = std::chrono::duration<double>(Clock::now() - child.start).count();
  if (!child.report.HasResult() || end.timedOut) NoteInLog(child.target, "fleet: " + r.description);
  // The run's own warning tells its log lost records; it names the file and why.
  if (const auto at = end.stderrText.find(kLogLostWords);
      o_.logDir && at != std::string::npos && logLost_[child.target].empty()) {
    const std::size_t begin = end.stderrText.rfind('\n', at);
    std::string warning = FirstLine(end.stderrText.substr(begin == std::string::npos ? 0 : begin + 1));
    if (const std::string prefix = "xemydbu: WARNING: "; warning.starts_with(prefix)) warning.erase(0, prefix.size());
    logLost_[child.target] = warning;
  }
  const bool final = scheduler.Finished(child.slot, r.outcome, Now());
  Record(child.target, std::move(r), final);
}

void FleetRun::Bar() {
  if (!c_.Terminal() || o_.json) return;
  lastBar_ = Clock::now();
  std::string line = fmt::format("{}/{} done, {} failed", done_, targets_.size(), failed_);
  if (!children_.empty()) {
    line += ", running: ";
    bool first = true;
    for (const auto& ch : children_) {
      const std::string progress = ch->report.Progress();
      line += (first ? "" : ", ") + targets_[ch->target].database + (progress.empty() ? "" : " (" + progress + ")");
      first = false;
    }
  }
  if (static_cast<int>(line.size()) > width_ - 1) line = line.substr(0, static_cast<std::size_t>(width_ - 4)) + "...";
  c_.Bar(mask_(line));
}

std::vector<std::size_t> FleetRun::RecordCurrent(const std::vector<std::optional<std::string>>& versions,
                                                 std::int32_t last) {
  std::vector<std::size_t> toRun;
  // verify and repair are about the databases that are current: every one runs.
  const bool everyOne = o_.command == FleetCommand::kVerify || o_.command == FleetCommand::kRepair;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const auto v = i < versions.size() && versions[i] ? ParseVersion(*versions[i]) : std::nullopt;
    if (everyOne || !v || *v != last) {
      toRun.push_back(i);
      continue;
    }
    DatabaseResult r;
    r.outcome = Outcome::kCurrent;
    r.from = r.to = r.version = FormatVersion(last);
    r.fields[field::kOk] = true;
    if (o_.command == FleetCommand::kStatus) r.fields[field::kPending] = 0;
    NoteInLog(i, "fleet: the database records " + *versions[i] + ", the module's last version: nothing to do");
    Record(i, r, true);
  }
  return toRun;
}

void FleetRun::Drive(FleetScheduler& scheduler) {
  while (!scheduler.Done()) {
    PassOnSignal(scheduler, Clock::now());
    if (holdStarts_ && children_.empty() && Clock::now() >= holdUntil_) holdStarts_ = false;
    while (!holdStarts_)
      if (const auto next = scheduler.Next(Now()); !next || !Start(*next, scheduler)) break;
    if (children_.empty() && scheduler.Done()) break;
    AwaitOutput();
    ReapEnded(scheduler);
    if (c_.Terminal() && Clock::now() - lastBar_ > std::chrono::milliseconds(500)) Bar();
  }
  c_.ClearBar();
}

void FleetRun::AwaitOutput() {
  std::vector<pollfd> fds;
  bool ending = false;  // a process closed its output: its end is a moment away
  for (const auto& ch : children_) {
    if (ch->out >= 0) fds.push_back({ch->out, POLLIN, 0});
    if (ch->err >= 0) fds.push_back({ch->err, POLLIN, 0});
    ending = ending || (ch->out < 0 && ch->err < 0);
  }
  if (!ending && !burst_ && !fds.empty()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(lastRound_ + kRoundGap - Clock::now());
    if (wait.count() > 0) {
      // Until the round is due only an end wakes the fleet: with no events asked for, a pipe
      // still reports its hang-up, never its data.
      std::vector<pollfd> ends = fds;
      for (auto& p : ends) p.events = 0;
      ::poll(ends.data(), ends.size(), static_cast<int>(wait.count()));
    }
  }
  // Nothing to read: a locked database waits for its second try.
  if (::poll(fds.data(), fds.size(), ending ? 2 : fds.empty() ? 100 : 250) <= 0) return;
  lastRound_ = Clock::now();
  burst_ = false;
  // Only what has something to say is read: the fds are in the children's order.
  std::size_t at = 0;
  for (auto& ch : children_) {
    if (ch->out >= 0 && fds[at++].revents != 0) ReadOut(*ch);
    if (ch->err >= 0 && fds[at++].revents != 0) ReadErr(*ch);
  }
}

// A process past --database-timeout is asked to stop, and killed 5 s later if it has not.
void FleetRun::StopIfOverdue(Child& ch, Clock::time_point now) {
  if (o_.databaseTimeout && !ch.termSent &&
      std::chrono::duration<double>(now - ch.start).count() > *o_.databaseTimeout) {
    Signal(ch, SIGTERM);
    ch.termSent = true;
    ch.termAt = now;
  }
  if (ch.termSent && now - ch.termAt > std::chrono::seconds(5)) Signal(ch, SIGKILL);
}

void FleetRun::PassOnSignal(FleetScheduler& scheduler, Clock::time_point now) {
  const int sig = signal_.load();
  if (sig == 0) return;
  if (passedOn_ == 0) {
    passedOn_ = sig;
    signalAt_ = now;
    scheduler.Stop("interrupted by " + SignalName(sig));
    for (auto& ch : children_) {
      Signal(*ch, sig);
      ch->interrupt = SignalName(sig);
    }
    if (!children_.empty() && !o_.json)
      c_.Out(mask_(fmt::format("Interrupted by {}: passed on to the {} running database{}; waiting for them to stop "
                               "(at most {:g} s), starting no more.",
                               SignalName(sig), children_.size(), children_.size() == 1 ? "" : "s",
                               o_.interruptGraceSeconds)));
    return;
  }
  if (std::chrono::duration<double>(now - signalAt_).count() < o_.interruptGraceSeconds) return;
  for (auto& ch : children_)
    if (!ch->killed) {
      Signal(*ch, SIGKILL);
      ch->killed = true;
    }
}

void FleetRun::ReapEnded(FleetScheduler& scheduler) {
  const auto now = Clock::now();
  for (auto it = children_.begin(); it != children_.end();) {
    Child& ch = **it;
    StopIfOverdue(ch, now);
    // Once it was told to stop, its end counts, not its pipes: something it started may hold them.
    const bool told = ch.termSent || !ch.interrupt.empty();
    const auto status = (ch.out < 0 && ch.err < 0) || told ? Reaped(ch) : std::nullopt;
    if (!status) {
      ++it;
      continue;
    }
    if (ch.out >= 0) ReadOut(ch);
    CloseFd(ch.out);
    CloseFd(ch.err);
    const ProcessEnd end = EndOf(ch, *status);
    auto owned = std::move(*it);
    it = children_.erase(it);
    holdStarts_ = false;  // what it held is free again
    End(*owned, end, scheduler);
  }
}

ProcessEnd FleetRun::EndOf(const Child& ch, int status) const {
  ProcessEnd end;
  end.exitCode = ExitCodeOf(status);
  end.signal = SignalOf(status);
  end.timedOut = ch.termSent;
  end.timeoutSeconds = o_.databaseTimeout.value_or(0);
  end.stderrText = mask_(ch.errText);
  end.interrupt = ch.interrupt;
  end.killedAfterInterrupt = ch.killed;
  end.graceSeconds = o_.interruptGraceSeconds;
  return end;
}

void FleetRun::RecordUnfinished(const FleetScheduler& scheduler) {
  // Not started: skipped, and said so in their logs too.
  for (const std::size_t slot : scheduler.NeverStarted()) {
    const std::size_t i = toRun_[slot];
    DatabaseResult r;
    r.outcome = Outcome::kSkipped;
    r.description = "not started: " + scheduler.StopReason();
    r.fields[field::kOk] = false;
    r.fields[field::kError] = r.description;
    NoteInLog(i, "fleet: " + r.description);
    Record(i, r, true);
  }
  // Locked once and not tried again (the run stopped first): locked it stays.
  for (std::size_t i = 0; i < targets_.size(); ++i)
    if (!final_[i]) Record(i, results_[i], true);
}

int FleetRun::Summarize(const FleetScheduler& scheduler) {
  const double seconds = Now();
  std::vector<FleetSummaryEntry> entries;
  bool recordLost = false;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    entries.push_back({targets_[i].database, results_[i]});
    recordLost = recordLost || results_[i].recordLost;
  }
  int exit = FleetExit(o_.command, entries);
  if (exit == kExitOk && recordLost) exit = kExitRecordLost;
  if (passedOn_ != 0) exit = InterruptedExit(passedOn_);
  const std::string summary = mask_(SummaryText(o_.command, entries, seconds, scheduler.StopReason()));
  if (o_.json)
    Emit(JsonSummary(o_.command, entries, scheduler.StopReason(), seconds, exit));
  else
    c_.Out(summary);
  if (!WriteSummaryFile(o_, c_, summary) && exit == kExitOk) exit = kExitRecordLost;
  if (!WriteMetrics(o_, c_, entries, seconds, FleetExit(o_.command, entries) == kExitOk && passedOn_ == 0) &&
      exit == kExitOk)
    exit = kExitRecordLost;
  if (WarnOfLostRecords() && exit == kExitOk) exit = kExitRecordLost;
  return exit;
}

bool FleetRun::WarnOfLostRecords() {
  bool lost = false;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const std::string& name = targets_[i].database;
    if (!logLost_[i].empty()) {
      c_.Err(mask_(fmt::format("xemydbu: WARNING: the log of {}, {}, lacks records of this run ({}); the outcome "
                               "shown stands.",
                               name, LogPath(i), logLost_[i])));
      lost = true;
    } else if (results_[i].recordLost) {
      c_.Err(mask_(fmt::format("xemydbu: WARNING: the run of {} lost part of its output (its exit status 3); the "
                               "outcome shown stands.",
                               name)));
      lost = true;
    }
  }
  return lost;
}

int FleetRun::Run(const std::vector<std::optional<std::string>>& versions, std::int32_t last) {
  logNames_ = LogNames(targets_);
  logLost_.assign(targets_.size(), "");
  // The current ones are done before anything starts; the scheduler sees the others only.
  toRun_ = RecordCurrent(versions, last);
  std::vector<std::string> servers;
  for (const std::size_t i : toRun_) servers.push_back(targets_[i].server);
  FleetScheduler scheduler(servers, o_.limits);
  // From here children may run: a signal is theirs to hear, passed on by Drive. One that comes
  // once they have all ended stops nothing.
  Interrupts::Handler handler(o_.interrupts ? *o_.interrupts : Interrupts::Process(),
                              [this](int sig) { signal_.store(sig); });
  Drive(scheduler);
  RecordUnfinished(scheduler);
  return Summarize(scheduler);
}

}  // namespace

int RunTargets(const FleetOptions& o, Console& c, const Masker& mask, std::vector<FleetTarget> targets,
               const std::vector<std::optional<std::string>>& versions, std::int32_t last) {
  FleetRun run(o, c, mask, std::move(targets));
  return run.Run(versions, last);
}

}  // namespace xemy::app
