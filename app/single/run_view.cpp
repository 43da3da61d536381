/*
 * Turns the module's progress callbacks into output. HostCallback takes plan, status, server-call,
 * waiting and finish events under one recursive mutex and counts the steps, successful builds and
 * log records. It then passes each event on to every registered view, and at Finish it writes
 * those counts and the time since Plan into the result. JsonView writes one JSON line per event,
 * TextView a human view with a progress bar on a terminal, and LogFileView UTC-stamped lines
 * appended to a file. Texts from the module and the server pass through the masker before they go
 * out.
 */
#include "app/single/run_view.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/single/lost_connection.h"
#include "app/common/module_loader.h"
#include "app/common/own_files.h"
#include "app/common/version_arg.h"
#include "app/protocol/line_protocol.h"

namespace xemy::app {

namespace {

using Json = nlohmann::ordered_json;
namespace type = line::type;
namespace field = line::field;

// Each line goes out at once: whoever reads the stream follows a real update as it happens.
void WriteLine(Console& console, const Json& j) { console.Out(line::Text(j)); }

// Decodes one UTF-8 character at i (invalid bytes count as one character).
std::size_t CharLength(const std::string& s, std::size_t i) {
  // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four; a continuation or invalid lead byte counts as one. For example, 0xC3 >> 5 is 6, so "é"
  // is two bytes.
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence that would run past the end of the string counts as one byte, so the caller never
  // steps beyond size().
  return i + n <= s.size() ? n : 1;
}

// The first `columns` characters of s.
std::string Clip(const std::string& s, std::size_t columns) {
  // Counts characters, not bytes: "äbc" clipped to 2 columns keeps the 3 bytes of "äb"; 0 columns
  // gives an empty string.
  std::size_t i = 0, shown = 0;
  while (i < s.size() && shown < columns) {
    i += CharLength(s, i);
    ++shown;
  }
  return s.substr(0, i);
}

std::string RecordText(const LogRecord& r) {
  // Example: ("Build", "x", "") gives "Build: x"; an empty second or third field adds nothing.
  std::string out = r[0];
  if (!r[1].empty()) out += ": " + r[1];
  if (!r[2].empty()) out += " " + r[2];
  return out;
}

std::string Seconds(double s) { return fmt::format("{:.2f} s", s); }

}  // namespace

std::vector<std::string> OtherSessionsLines(const std::optional<OtherSessions>& others) {
  std::vector<std::string> lines;
  // nullopt means the server cannot list sessions at all, so nothing is said.
  if (!others) return lines;
  // Sessions that cannot be seen give one warning with the reason, and no list.
  if (!others->visible) {
    lines.push_back("Warning: the other sessions of this database cannot be seen: " + others->why + ".");
    return lines;
  }
  if (others->sessions.empty()) return lines;
  const std::size_t n = others->sessions.size();
  // One session reads "1 other session is connected", two read "2 other sessions are connected".
  lines.push_back(fmt::format("Warning: {} other session{} connected to this database; an open transaction can "
                              "block the update:",
                              n, n == 1 ? " is" : "s are"));
  // An empty host, program or login shows as "?".
  const auto shown = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
  for (const auto& s : others->sessions) {
    std::string line = fmt::format("  session {}: host {}, program {}, login {}", s.id, shown(s.host),
                                   shown(s.program), shown(s.login));
    // An unknown transaction state adds nothing to the line.
    if (s.openTransaction) line += *s.openTransaction ? ", TRANSACTION OPEN" : ", no transaction open";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string WaitingLine(const WaitReport& r) {
  const auto shown = [](const std::string& text) { return text.empty() ? std::string("?") : text; };
  // Example: where "build 19.02.6" and statement "UPDATE t" give " at build 19.02.6: UPDATE t";
  // each part is left out when it is empty.
  const std::string at = (r.where.empty() ? std::string() : " at " + r.where) +
                         (r.statement.empty() ? std::string() : ": " + r.statement);
  switch (r.kind) {
    case WaitReport::Kind::kBlocked: {
      // Blocked and unseen waits show whole seconds; a deadlock retry shows tenths.
      if (!r.blocker) return fmt::format("waiting {:.0f} s for another session{}", r.seconds, at);
      const ServerSession& b = *r.blocker;
      return fmt::format("waiting {:.0f} s for session {} (host {}, program {}, login {}{}){}", r.seconds, b.id,
                         shown(b.host), shown(b.program), shown(b.login),
                         b.openTransaction && *b.openTransaction ? ", transaction open" : "", at);
    }
    case WaitReport::Kind::kUnseen:
      return fmt::format("waiting {:.0f} s: the statement has not finished{}; the cause cannot be seen: {}", r.seconds,
                         at, r.why);
    case WaitReport::Kind::kDeadlockRetry:
      return fmt::format("waiting {:.1f} s: chosen as a deadlock victim{}; the server rolled the unit back, it runs "
                         "again (retry {} of {}): {}",
                         r.seconds, at, r.attempt, r.maxAttempts, r.why);
  }
  // Reached only for a kind outside the three cases, which then gives an empty line.
  return {};
}

// ---- HostCallback

void HostCallback::Plan(const PlanInfo& plan) {
  // The mutex keeps events from different threads apart; being recursive, it lets a thread that
  // already holds it enter again.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Each Plan restarts the clock, so Finish measures from the last Plan.
  start_ = std::chrono::steady_clock::now();
  for (auto* v : views_) v->Plan(plan);
}

void HostCallback::Waiting(const WaitReport& report) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  WaitReport r = report;
  // When a WhereView is attached, its position replaces whatever position the report carried.
  if (where_) r.where = where_->Where();
  for (auto* v : views_) v->Waiting(r);
}

void HostCallback::gSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Steps count every update event of the run, across builds; builds count only build-source log
  // records marked ok.
  if (eEvent == eStatusUpdate) ++steps_;
  if (eEvent == eStatusLogEntry && vParam.IsRecord()) {
    const LogRecord& r = vParam.Record();
    records_.push_back(r);
    if (r[0] == kLogSourceBuild && r[2] == kMarkerOk) ++builds_;
  }
  for (auto* v : views_) v->Status(eEvent, vParam);
}

void HostCallback::Call(const ServerCall& call) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto* v : views_) v->Call(call);
}

void HostCallback::Finish(RunResult result) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The counts gathered here overwrite whatever the caller put in the result.
  result.buildsDone = builds_;
  result.stepsDone = steps_;
  result.records = records_;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  for (auto* v : views_) v->Result(result);
}

// ---- JsonView

void JsonView::Plan(const PlanInfo& p) {
  Json j;
  j[line::kType] = type::kPlan;
  j[field::kFrom] = p.from;
  j[field::kTo] = p.to;
  j[field::kSteps] = p.steps;
  // The trial key appears only for a trial.
  if (p.trial) j[field::kTrial] = true;
  WriteLine(console_, j);
  // Non-empty lines mean p.others holds a value, which makes the dereferences below valid.
  const auto lines = OtherSessionsLines(p.others);
  if (lines.empty()) return;
  Json w;
  w[line::kType] = type::kWarning;
  w[field::kKind] = line::kSessionsWarning;
  // The sessions array is written as listed, even when they are not visible; the message carries
  // only the first warning line.
  w[field::kVisible] = p.others->visible;
  Json list = Json::array();
  for (const auto& s : p.others->sessions) {
    Json one;
    one[field::kId] = s.id;
    one[field::kHost] = mask_(s.host);
    one[field::kProgram] = mask_(s.program);
    one[field::kLogin] = mask_(s.login);
    if (s.openTransaction)
      one[field::kOpenTransaction] = *s.openTransaction;
    else
      one[field::kOpenTransaction] = nullptr;
    list.push_back(std::move(one));
  }
  w[field::kSessions] = std::move(list);
  w[field::kMessage] = mask_(lines.front());
  WriteLine(console_, w);
}

void JsonView::Status(std::int32_t eEvent, const StatusValue& vParam) {
  Json j;
  j[line::kType] = type::kStatus;
  j[field::kEvent] = eEvent;
  // The branches follow the value's kind; anything that is not empty, numeric or text is read as a
  // record.
  if (vParam.IsEmpty())
    j[field::kValue] = nullptr;
  else if (vParam.IsLong())
    j[field::kValue] = vParam.Long();
  else if (vParam.IsText())
    j[field::kValue] = mask_(vParam.Text());
  else {
    const LogRecord& r = vParam.Record();
    j[field::kValue] = Json::array({mask_(r[0]), mask_(r[1]), mask_(r[2])});
  }
  WriteLine(console_, j);
}

void JsonView::Call(const ServerCall& call) {
  Json j;
  j[line::kType] = type::kCall;
  j[field::kOp] = call.op;
  j[field::kArgs] = mask_(call.args);
  WriteLine(console_, j);
}

void JsonView::Result(const RunResult& r) {
  Json j;
  j[line::kType] = type::kResult;
  // ok is just the absence of a failure.
  j[field::kOk] = !r.failure.has_value();
  if (r.failure) {
    j[field::kNumber] = r.failure->Number();
    j[field::kDescription] = mask_(r.failure->Description());
    j[field::kSource] = mask_(r.failure->Source());
  }
  // Where a failed update stopped: the version the database records now.
  if (r.failure && !r.trial && !r.versionAfter.empty()) j[field::kVersion] = r.versionAfter;
  // Present only for a run stopped by a signal.
  if (!r.interruptedBy.empty()) j[field::kInterrupted] = r.interruptedBy;
  if (r.trial) {
    // Nothing of a trial is kept: the database is back at this version.
    j[field::kTrial] = true;
    // The restored version is written even when it is empty.
    j[field::kRestored] = r.versionRestored;
    if (r.keptUnknown) j[field::kKeptUnknown] = true;
  }
  WriteLine(console_, j);
}

// The status command's result line: the recorded version, the module's last version and the number
// of builds pending.
void WriteStatusResult(Console& out, const std::string& version, const std::string& last, std::int32_t pending) {
  Json j;
  j[line::kType] = type::kResult;
  j[field::kOk] = true;
  j[field::kVersion] = version;
  j[field::kLast] = last;
  j[field::kPending] = pending;
  WriteLine(out, j);
}

void JsonView::Waiting(const WaitReport& r) {
  Json j;
  j[line::kType] = type::kWaiting;
  j[field::kReason] = r.kind == WaitReport::Kind::kBlocked   ? line::waiting::kBlocked
                      : r.kind == WaitReport::Kind::kUnseen ? line::waiting::kUnseen
                                                            : line::waiting::kDeadlock;
  // Rounds to tenths: 12.36 s becomes 124.1, truncated to 124, giving 12.4.
  j[field::kSeconds] = static_cast<double>(static_cast<long long>(r.seconds * 10 + 0.5)) / 10;
  if (r.blocker) {
    j[field::kSession] = r.blocker->id;
    j[field::kHost] = mask_(r.blocker->host);
    j[field::kProgram] = mask_(r.blocker->program);
    j[field::kLogin] = mask_(r.blocker->login);
    // Unlike the plan's session list, an unknown transaction state leaves the key out instead of
    // writing null.
    if (r.blocker->openTransaction) j[field::kOpenTransaction] = *r.blocker->openTransaction;
  }
  j[field::kStatement] = mask_(r.statement);
  j[field::kWhere] = mask_(r.where);
  if (!r.why.empty()) j[field::kWhy] = mask_(r.why);
  if (r.kind == WaitReport::Kind::kDeadlockRetry) {
    j[field::kAttempt] = r.attempt;
    j[field::kOf] = r.maxAttempts;
  }
  j[field::kMessage] = mask_(WaitingLine(r));
  WriteLine(console_, j);
}

void WriteSetupResult(Console& out, const Masker& mask, const std::string& message, SetupKind kind, int exitStatus) {
  Json j;
  j[line::kType] = type::kResult;
  j[field::kOk] = false;
  j[field::kExit] = exitStatus;
  j[field::kError] = mask(message);
  // The reason names the kind of setup failure for whoever reads the stream.
  j[field::kReason] = SetupReasonOf(kind);
  WriteLine(out, j);
}

// ---- TextView

void TextView::Print(const std::string& text, const std::string& indent, const char* style) {
  // Styles are ANSI SGR codes and are used only on a terminal; each line gets its own code and
  // reset, so the indent and the next line stay unstyled.
  const bool styled = terminal_ && style;
  std::string lines;
  for (const auto& l : PlainLines(text)) {
    lines += indent;
    if (styled) lines += fmt::format("\x1b[{}m", style);
    lines += l;
    if (styled) lines += "\x1b[0m";
    lines += '\n';
  }
  console_.Out(lines);
  // The bar is drawn again after the printed text.
  Redraw();
}

void TextView::Redraw() {
  // No bar off a terminal, or until an initialize has given a positive total.
  if (!terminal_ || max_ <= 0) return;
  const int barWidth = 24;
  // Steps beyond the total are clamped, so the bar never overfills.
  const std::int32_t done = std::min(current_, max_);
  // 64-bit product to avoid overflow; example: 10 of 41 steps gives 240 / 41, that is 5 of 24
  // cells filled.
  const int filled = static_cast<int>(static_cast<std::int64_t>(done) * barWidth / max_);
  std::string bar = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] " +
                    fmt::format("{}/{}", done, max_);
  std::string detail = PlainLines(detail_).front();
  // One column short of the width: a full line would leave the cursor waiting to wrap.
  const int room = width_ - static_cast<int>(bar.size()) - 3;
  // The detail is added only when more than three columns remain, clipped by characters.
  if (room > 3 && !detail.empty()) bar += "  " + Clip(detail, static_cast<std::size_t>(room));
  console_.Bar(bar);
}

void TextView::Plan(const PlanInfo& p) {
  // Zero steps: the database is already at or above the module's last version.
  if (p.steps == 0) {
    Print(fmt::format("{}: nothing to do, the database is at {} and this module goes up to {}{}", p.module,
                      FormatVersion(p.from), FormatVersion(p.to), p.dryRun ? " (dry run, no database)" : ""));
  } else {
    Print(fmt::format("{}: update {} -> {}, {} build step{}{}", p.module, FormatVersion(p.from),
                      FormatVersion(p.to), p.steps, p.steps == 1 ? "" : "s",
                      p.dryRun  ? " (dry run, no database)"
                      : p.trial ? " (TRIAL: run on the database, rolled back at the end; nothing is kept)"
                                : ""));
  }
  // Session warnings are printed in yellow.
  for (const auto& line : OtherSessionsLines(p.others)) Print(mask_(line), "", "33");
}

void TextView::Status(std::int32_t eEvent, const StatusValue& vParam) {
  switch (eEvent) {
    case eStatusInitialize:
      // A total without a number becomes 0, which hides the bar.
      max_ = vParam.IsLong() ? vParam.Long() : 0;
      current_ = 0;
      Redraw();
      return;
    case eStatusUpdate:
      ++current_;
      Redraw();
      return;
    case eStatusInformation:
      // A build's information line is printed in bold.
      if (vParam.IsText() && !vParam.Text().empty()) Print(mask_(vParam.Text()), "", "1");
      return;
    case eStatusDetailInformation:
      detail_ = vParam.IsText() ? mask_(vParam.Text()) : std::string();
      // On a terminal the detail lives only in the bar; otherwise each non-empty detail is printed
      // as an indented line.
      if (terminal_)
        Redraw();
      else if (!detail_.empty())
        Print(detail_, "  ");
      return;
    case eStatusLogEntry:
      if (vParam.IsRecord()) {
        const LogRecord& r = vParam.Record();
        // Green for a finished build, yellow for information and warnings of the tasks.
        Print(mask_(RecordText(r)), "  ", r[2] == kMarkerOk ? "32" : "33");
      }
      return;
    // An event without a case of its own is printed with its event number and value.
    default: {
      std::string value = vParam.IsLong() ? std::to_string(vParam.Long())
                          : vParam.IsText() ? vParam.Text()
                          : vParam.IsRecord() ? RecordText(vParam.Record())
                                              : std::string();
      Print(fmt::format("event {}: {}", eEvent, mask_(value)), "  ");
    }
  }
}

void TextView::Call(const ServerCall& call) {
  const auto lines = PlainLines(mask_(call.args));
  // The first argument line follows the operation name; further lines are indented deeper, all
  // dimmed.
  Print("> " + call.op + ": " + lines.front(), "    ", "2");
  for (std::size_t i = 1; i < lines.size(); ++i) Print(lines[i], "      ", "2");
}

namespace {

// The last sentence of a failure's report: what the database holds now and what to do.
std::string FailureEnding(const RunResult& r) {
  // The order matters: an unprovable trial rollback comes before any other trial ending, and an
  // interrupted trial gets no "fix the cause".
  if (r.trial && r.keptUnknown)
    return fmt::format("The trial was rolled back, but it cannot show that nothing was kept (the database reports "
                       "{}). Check the database before an update.\n",
                       r.versionRestored);
  if (r.trial && !r.interruptedBy.empty())
    return fmt::format("Nothing was kept: the trial was rolled back and the database is back at {}.\n",
                       r.versionRestored);
  if (r.trial)
    return fmt::format("Nothing was kept: the trial was rolled back and the database is back at {}. Fix the cause "
                       "and try again.\n",
                       r.versionRestored);
  // A normal update gets an ending only when the version after it is known; otherwise the ending
  // is empty.
  if (!r.interruptedBy.empty() && !r.versionAfter.empty())
    return fmt::format("Database version recorded: {}. Builds up to it stay done; run the update again to go "
                       "on.\n",
                       r.versionAfter);
  if (!r.versionAfter.empty())
    return fmt::format("Database version recorded: {}. Builds up to it stay done; fix the cause and run the "
                       "update again.\n",
                       r.versionAfter);
  return "";
}

}  // namespace

void TextView::Result(const RunResult& r) {
  // Example: 1 build, 3 steps and 2.5 s give "1 build, 3 steps, 2.50 s".
  const std::string figures =
      fmt::format("{} build{}, {} step{}, {}", r.buildsDone, r.buildsDone == 1 ? "" : "s", r.stepsDone,
                  r.stepsDone == 1 ? "" : "s", Seconds(r.seconds));
  if (!r.failure && r.trial) {
    console_.Out(fmt::format("Trial passed: the update would go through ({}; it would record {}). Nothing was kept: "
                             "the database is back at {}.",
                             figures, r.versionAfter, r.versionRestored));
    return;
  }
  if (!r.failure) {
    std::string line = "Update finished: " + figures + ".";
    if (!r.versionAfter.empty()) line += " Database version: " + r.versionAfter + ".";
    console_.Out(line);
    return;
  }
  // The bar as it stands shows where the update stopped: it stays, as a line of its own.
  console_.KeepBar();
  const DBUError& e = *r.failure;
  // The header is chosen in this order: interrupted, trial failed, then update failed.
  std::string report =
      !r.interruptedBy.empty()
          ? fmt::format("{} INTERRUPTED by {} after {}.\nError {}:\n", r.trial ? "Trial" : "Update", r.interruptedBy,
                        figures, e.Number())
      : r.trial ? fmt::format("Trial FAILED after {}: the update would fail here.\nError {}:\n", figures, e.Number())
                : fmt::format("Update FAILED after {}.\nError {}:\n", figures, e.Number());
  for (const auto& l : PlainLines(mask_(e.Description()))) report += "  " + l + "\n";
  report += "Source chain (innermost first):\n";
  for (const auto& l : SourceLines(mask_(e.Source()))) report += "  " + l + "\n";
  report += "Recorded before the failure:\n";
  // An empty list is said explicitly, so a blank section is not taken for lost output.
  if (r.records.empty()) report += "  (no log record)\n";
  for (const auto& rec : r.records)
    for (const auto& l : PlainLines(mask_(RecordText(rec)))) report += "  " + l + "\n";
  report += FailureEnding(r);
  // A failure report goes to the error stream, successes to standard output.
  console_.Err(report);
}

void TextView::Waiting(const WaitReport& r) { Print(mask_(WaitingLine(r)), "", "33"); }

// ---- LogFileView

LogFileView::LogFileView(const std::string& path, const Masker& mask, Reach reach) : path_(path), mask_(mask) {
  std::string why;
  // kOwnFile opens through OpenWrittenFile; otherwise a plain open whose error text comes from
  // errno. Mode 0600 applies only when the file is created.
  if (reach == Reach::kOwnFile) {
    fd_ = OpenWrittenFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600, why);
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) why = std::strerror(errno);
  }
  // An unopenable log is a setup error, so the run does not start.
  if (fd_ < 0)
    throw SetupError(fmt::format("log file {} cannot be opened for appending ({}). Check the folder and its permissions.",
                                 path, why));
}

LogFileView::~LogFileView() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFileView::Write(const std::string& text) {
  const auto now = std::chrono::system_clock::now();
  // The milliseconds within the second, added to the second-precision stamp.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  // gmtime_r gives UTC, matching the trailing Z.
  gmtime_r(&t, &utc);
  const std::string stamp = fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", utc, ms);
  std::string lines;
  // Every line of a multi-line record gets the same stamp.
  for (const auto& l : PlainLines(mask_(text))) lines += stamp + ' ' + l + '\n';
  // One write per record, so that records of two runs appending to one file stay whole.
  std::size_t done = 0;
  while (done < lines.size()) {
    const ssize_t n = ::write(fd_, lines.data() + done, lines.size() - done);
    // A write interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only the first failure's reason is kept; lost_ counts the records given up, and the rest
      // of this record is dropped.
      if (lost_++ == 0) lostReason_ = n < 0 ? std::strerror(errno) : "nothing written";
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void LogFileView::Waiting(const WaitReport& r) { Write(WaitingLine(r)); }

// Exit status 2 is the status of a run that did not start.
void LogFileView::NotStarted(const std::string& message) { Write("update not started (exit status 2): " + message); }

void LogFileView::Plan(const PlanInfo& p) {
  // Whoever reads the file later must not take a trial for a change of the database.
  Write(fmt::format("{} {} {} -> {}, {} build steps{}", p.module, p.trial ? "trial of the update" : "update",
                    FormatVersion(p.from), FormatVersion(p.to), p.steps,
                    p.dryRun  ? " (dry run)"
                    : p.trial ? " (run on the database and rolled back at the end; nothing is kept)"
                              : ""));
  for (const auto& line : OtherSessionsLines(p.others)) Write(line);
}

void LogFileView::Status(std::int32_t eEvent, const StatusValue& vParam) {
  // Only log records reach the file; progress events are left out.
  if (eEvent != eStatusLogEntry || !vParam.IsRecord()) return;
  const LogRecord& r = vParam.Record();
  // The fields go in unmasked here; Write masks them.
  Write(r[0] + " | " + r[1] + " | " + r[2]);
}

void LogFileView::Result(const RunResult& r) {
  const char* what = r.trial ? "trial" : "update";
  if (!r.failure) {
    Write(fmt::format("{} {}: {} builds, {} steps", what, r.trial ? "passed" : "finished", r.buildsDone,
                      r.stepsDone));
  } else {
    Write(fmt::format("{} {}: error {}: {}", what, r.interruptedBy.empty() ? "FAILED" : "INTERRUPTED",
                      r.failure->Number(), r.failure->Description()));
    for (const auto& l : SourceLines(r.failure->Source())) Write("  at " + l);
  }
  // A trial always ends with a line saying what its rollback left, after the passed or failed
  // line.
  if (r.trial && r.keptUnknown)
    Write(fmt::format("trial rolled back, but it cannot show that nothing was kept: the database reports {}",
                      r.versionRestored));
  else if (r.trial)
    Write(fmt::format("trial rolled back, nothing kept: the database is back at {}", r.versionRestored));
}

}  // namespace xemy::app
