// What a person or a program sees of an update: the plan, every host event, the server
// calls (when traced) and the result. One view per output: JSON lines, the terminal, plain
// lines, the log file.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/mask.h"
#include "app/common/module_loader.h"
#include "host/dbu_error.h"
#include "host/host_callback.h"
#include "host/server_capabilities.h"
#include "app/common/text_lines.h"
#include "host/server_call.h"

namespace xemy::app {

struct PlanInfo {
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::int32_t steps = 0;  // plTasks(from)
  std::string module;
  bool dryRun = false;
  bool trial = false;  // run for real, then rolled back
  // The other sessions of the database, when the server can tell (never in a dry run).
  std::optional<OtherSessions> others;
};

struct RunResult {
  std::optional<DBUError> failure;
  std::int32_t buildsDone = 0;      // builds that reported "--> OK"
  std::int64_t stepsDone = 0;       // progress steps
  double seconds = 0;
  std::vector<LogRecord> records;   // every log record, in order
  std::string versionAfter;         // the database version after the run, as recorded
  // A trial: the version the update had recorded inside the trial (versionAfter), and the one
  // the database is back at after the rollback.
  bool trial = false;
  std::string versionRestored;
  // The signal that stopped the run ("SIGINT"), empty when none did.
  std::string interruptedBy;
  // A trial whose end could not show that nothing was kept (the transaction rolled back was not
  // the one it began, or the version is not back): the views never say "nothing kept" then.
  bool keptUnknown = false;
};

class IRunView {
 public:
  virtual ~IRunView() = default;
  virtual void Plan(const PlanInfo&) {}
  virtual void Status(std::int32_t /*eEvent*/, const StatusValue& /*vParam*/) {}
  virtual void Call(const ServerCall&) {}
  virtual void Result(const RunResult&) {}
  // A statement waits (or a deadlock victim runs again); comes from the watch's thread, but
  // never at the same time as another event.
  virtual void Waiting(const WaitReport&) {}
};

// The plain line of a wait: "waiting 12 s for session 57 (host ..., program ..., login ...)
// at build 19.02.1, at '...': gAddColumns tKontoauszug".
std::string WaitingLine(const WaitReport& r);

// The host callback handed to the module: hands every event to the views and keeps the
// figures of the summary.
class HostCallback : public IMMCInterface, public IWaitListener {
 public:
  void AddView(IRunView* view) { views_.push_back(view); }
  // Where a wait happens: the view that follows the build and step.
  void SetWhere(const class WhereView* where) { where_ = where; }
  void Waiting(const WaitReport& report) override;
  void Plan(const PlanInfo& plan);
  void gSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override;
  void Call(const ServerCall& call);
  // Completes the result with the figures gathered and hands it to the views.
  void Finish(RunResult result);

 private:
  std::vector<IRunView*> views_;
  const WhereView* where_ = nullptr;
  // The watch reports from a thread of its own; the views see one event at a time.
  std::recursive_mutex mutex_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::int32_t builds_ = 0;
  std::int64_t steps_ = 0;
  std::vector<LogRecord> records_;
};

// One JSON object per line: plan, status, call, result (app/protocol/line_protocol.h).
class JsonView : public IRunView {
 public:
  JsonView(Console& console, const Masker& mask) : console_(console), mask_(mask) {}
  void Plan(const PlanInfo& p) override;
  void Status(std::int32_t eEvent, const StatusValue& vParam) override;
  void Call(const ServerCall& call) override;
  void Result(const RunResult& r) override;
  void Waiting(const WaitReport& r) override;

 private:
  Console& console_;
  const Masker& mask_;
};

// The result line of an update that could not start (usage or setup, exit status 2):
// {"type":"result","ok":false,"exit":2,"reason":"setup","error":"..."}; the reason says what
// stood in the way: setup, unreachable, locked or not-suite; or interrupted (a signal, with
// its exit status). The reasons are the protocol's kSetupReasons.
void WriteSetupResult(Console& out, const Masker& mask, const std::string& message,
                      SetupKind kind = SetupKind::kOther, int exitStatus = 2);
// status --json: {"type":"result","ok":true,"version":"19.02.5","last":"19.02.21","pending":16}.
void WriteStatusResult(Console& out, const std::string& version, const std::string& last, std::int32_t pending);

// For people: on a terminal a progress bar with the current detail line, otherwise plain
// lines without control characters. The failure report goes to stderr.
class TextView : public IRunView {
 public:
  TextView(Console& console, const Masker& mask)
      : console_(console), mask_(mask), terminal_(console.Terminal()),
        width_(console.Width() < 20 ? 80 : console.Width()) {}
  void Plan(const PlanInfo& p) override;
  void Status(std::int32_t eEvent, const StatusValue& vParam) override;
  void Call(const ServerCall& call) override;
  void Result(const RunResult& r) override;
  void Waiting(const WaitReport& r) override;

 private:
  // Finished lines above the progress bar: text cut into plain lines, each indented and, on a
  // terminal, shown in the given style (an SGR code such as "1" for bold).
  void Print(const std::string& text, const std::string& indent = "", const char* style = nullptr);
  void Redraw();

  Console& console_;
  const Masker& mask_;
  bool terminal_;
  int width_;
  std::int32_t max_ = 0;
  std::int32_t current_ = 0;
  std::string detail_;
};

// The words of the warning a command ends with when its log lost records (LogChecked): the
// fleet, which reads a database's stderr, knows by them that the database's log is no whole
// record and points nobody to it.
inline constexpr const char* kLogLostWords = "could not be written to the log file";

// --log FILE: every log record, appended with a time stamp. The file is the administrator's
// record of what happened: a new one is readable by its owner alone (it holds SQL and error
// texts), and a record that cannot be written is remembered, never dropped unnoticed.
class LogFileView : public IRunView {
 public:
  // Where the path may lead. kAnyFile: wherever the operator points it (a device such as
  // /dev/full included). kOwnFile: a regular file only, never reached through a link at the
  // path (the fleet's per-database logs, in a folder others may write into too).
  enum class Reach { kAnyFile, kOwnFile };
  // Throws SetupError when the file cannot be opened for appending.
  LogFileView(const std::string& path, const Masker& mask, Reach reach = Reach::kAnyFile);
  ~LogFileView() override;
  LogFileView(const LogFileView&) = delete;
  LogFileView& operator=(const LogFileView&) = delete;
  void Plan(const PlanInfo& p) override;
  void Status(std::int32_t eEvent, const StatusValue& vParam) override;
  void Result(const RunResult& r) override;
  void Waiting(const WaitReport& r) override;
  // An update that did not start (usage or setup error, exit status 2).
  void NotStarted(const std::string& message);
  // Any other line of the record.
  void Note(const std::string& text) { Write(text); }

  const std::string& Path() const { return path_; }
  // Records that could not be written, and why the first could not ("" when none was lost).
  std::size_t LostRecords() const { return lost_; }
  const std::string& LostReason() const { return lostReason_; }

 private:
  void Write(const std::string& text);
  std::string path_;
  int fd_ = -1;
  const Masker& mask_;
  std::size_t lost_ = 0;
  std::string lostReason_;
};

// The warning about the other sessions of the database: a headline and one line per session;
// nothing when there is no list.
std::vector<std::string> OtherSessionsLines(const std::optional<OtherSessions>& others);

}  // namespace xemy::app
