#include "app/fleet/fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/single/commands.h"
#include "app/fleet/fleet_targets.h"
#include "app/common/connection.h"
#include "app/common/mask.h"
#include "app/common/module_loader.h"
#include "app/single/run_view.h"
#include "app/common/version_arg.h"
#include "app/common/wait_options.h"
#include "host/status_value.h"

extern char** environ;

namespace xemy::app {

using Json = nlohmann::ordered_json;

namespace {

using Clock = std::chrono::steady_clock;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string Text(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string FirstLine(const std::string& text) {
  const auto lines = PlainLines(text);
  return lines.empty() ? std::string() : lines.front();
}

std::string Seconds(double s) { return fmt::format("{:.1f} s", s); }

// Every text of a JSON value through the masker.
Json Masked(const Json& j, const Masker& mask) {
  if (j.is_string()) return mask(j.get<std::string>());
  if (j.is_array() || j.is_object()) {
    Json out = j;
    for (auto& v : out) v = Masked(v, mask);
    return out;
  }
  return j;
}

}  // namespace

const char* FleetCommandName(FleetCommand command) {
  switch (command) {
    case FleetCommand::kUpdate: return "update";
    case FleetCommand::kTrial: return "trial";
    case FleetCommand::kStatus: return "status";
  }
  return "update";
}

// ---- RunReport

std::optional<Json> RunReport::Line(const std::string& line) {
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const std::string type = Text(j, "type");
  if (type == "plan") plan_ = j;
  if (type == "result") result_ = j;
  if (type == "status" && j.value("event", 0) == eStatusLogEntry) {
    const auto it = j.find("value");
    if (it != j.end() && it->is_array() && it->size() == 3 && (*it)[0] == std::string(kLogSourceBuild) &&
        (*it)[2] == std::string(kMarkerOk))
      ++builds_;
  }
  return j;
}

std::string RunReport::Progress() const {
  if (!plan_) return "";
  const std::int32_t steps = plan_->value("steps", 0);
  if (steps <= 0) return "";
  return fmt::format("build {} of {}", std::min(builds_ + 1, steps), steps);
}

DatabaseResult RunReport::Finish(const ProcessEnd& end) const {
  DatabaseResult r;
  r.recordLost = end.exitCode == kExitRecordLost;
  if (plan_) {
    r.from = FormatVersion(plan_->value("from", 0));
    r.to = FormatVersion(plan_->value("to", 0));
    r.steps = plan_->value("steps", 0);
  }
  // Passed a signal, it ended without a result of its own (a status, or killed after the grace).
  if (!end.interrupt.empty() && !end.timedOut && (!result_ || end.killedAfterInterrupt)) {
    r.outcome = Outcome::kInterrupted;
    r.description =
        end.killedAfterInterrupt
            ? fmt::format("interrupted by {}: it did not stop within {:g} s and was killed; the server rolls back "
                          "the unit of work in hand",
                          end.interrupt, end.graceSeconds)
        : end.exitCode < 0 ? fmt::format("interrupted by {}: its process ended by signal {} ({})", end.interrupt,
                                         end.signal, strsignal(end.signal))
                           : fmt::format("interrupted by {}: its process ended with exit status {}", end.interrupt,
                                         end.exitCode);
    r.fields = Json::object();
    r.fields["ok"] = false;
    r.fields["error"] = r.description;
    r.fields["interrupted"] = end.interrupt;
    if (result_) r.version = Text(*result_, "version");
    return r;
  }
  if (!result_ || end.timedOut) {
    r.outcome = Outcome::kFailed;
    const std::string tail = FirstLine(end.stderrText);
    if (end.timedOut)
      r.description = fmt::format("did not finish within {:g} s and was stopped; the database keeps what its "
                                  "finished units of work did",
                                  end.timeoutSeconds);
    else if (end.exitCode < 0)
      r.description = fmt::format("its process ended by signal {} ({}) without a result", end.signal,
                                  strsignal(end.signal));
    else
      r.description = fmt::format("its process ended with exit status {} without a result{}", end.exitCode,
                                  tail.empty() ? "" : ": " + tail);
    r.fields = Json::object();
    r.fields["ok"] = false;
    r.fields["error"] = r.description;
    if (result_) r.version = Text(*result_, "version");
    return r;
  }
  const Json& res = *result_;
  r.fields = res;
  r.fields.erase("type");
  r.version = Text(res, "version");
  if (res.value("ok", false)) {
    if (command_ == FleetCommand::kStatus) {
      r.steps = res.value("pending", 0);
      r.outcome = r.steps > 0 ? Outcome::kPending : Outcome::kCurrent;
    } else if (r.steps == 0) {
      r.outcome = Outcome::kCurrent;
    } else {
      r.outcome = command_ == FleetCommand::kTrial ? Outcome::kPassed : Outcome::kUpdated;
    }
    return r;
  }
  if (res.contains("number")) {
    // A run a signal stopped says so; its number (50512), description and source as any failure.
    r.outcome = res.contains("interrupted") ? Outcome::kInterrupted : Outcome::kFailed;
    r.number = res.value("number", 0);
    r.description = Text(res, "description");
    r.source = Text(res, "source");
    return r;
  }
  // It could not start: what stood in the way.
  const std::string reason = Text(res, "reason");
  r.description = Text(res, "error");
  r.outcome = reason == "locked"        ? Outcome::kLocked
              : reason == "unreachable" ? Outcome::kUnreachable
              : reason == "not-suite"   ? Outcome::kNotSuite
              : reason == "interrupted" ? Outcome::kInterrupted
                                        : Outcome::kFailed;
  return r;
}

std::string ResultLine(const std::string& database, const DatabaseResult& r) {
  std::string detail;
  switch (r.outcome) {
    case Outcome::kUpdated: detail = fmt::format("{} -> {}", r.from, r.to); break;
    case Outcome::kPassed: detail = fmt::format("would go {} -> {}; nothing kept", r.from, r.to); break;
    case Outcome::kCurrent: detail = "at " + (r.version.empty() ? r.from : r.version); break;
    case Outcome::kPending:
      detail = fmt::format("at {}, {} build{} to run", r.version, r.steps, r.steps == 1 ? "" : "s");
      break;
    case Outcome::kFailed:
    case Outcome::kInterrupted:
      detail = r.number ? fmt::format("error {}{}: {}", *r.number, r.version.empty() ? "" : " at " + r.version,
                                      FirstLine(r.description))
                        : FirstLine(r.description);
      break;
    default: detail = FirstLine(r.description);
  }
  std::string line = fmt::format("{}: {}", database, OutcomeName(r.outcome));
  if (!detail.empty()) line += " " + (r.outcome == Outcome::kFailed || r.outcome == Outcome::kInterrupted ||
                                              r.outcome == Outcome::kLocked ||
                                              r.outcome == Outcome::kUnreachable || r.outcome == Outcome::kNotSuite ||
                                              r.outcome == Outcome::kSkipped
                                          ? "(" + detail + ")"
                                          : detail);
  if (r.seconds > 0) line += " [" + Seconds(r.seconds) + "]";
  return line;
}

std::vector<Outcome> OutcomesOf(FleetCommand command) {
  switch (command) {
    case FleetCommand::kTrial:
      return {Outcome::kPassed, Outcome::kCurrent, Outcome::kFailed, Outcome::kLocked, Outcome::kUnreachable,
              Outcome::kNotSuite, Outcome::kInterrupted, Outcome::kSkipped};
    case FleetCommand::kStatus:
      return {Outcome::kCurrent, Outcome::kPending, Outcome::kFailed, Outcome::kUnreachable, Outcome::kNotSuite,
              Outcome::kInterrupted, Outcome::kSkipped};
    case FleetCommand::kUpdate: break;
  }
  return {Outcome::kUpdated, Outcome::kCurrent, Outcome::kFailed, Outcome::kLocked, Outcome::kUnreachable,
          Outcome::kNotSuite, Outcome::kInterrupted, Outcome::kSkipped};
}

namespace {

bool Fine(FleetCommand command, Outcome outcome) {
  return command == FleetCommand::kStatus ? outcome == Outcome::kCurrent : IsGood(outcome);
}

}  // namespace

int FleetExit(FleetCommand command, const std::vector<FleetSummaryEntry>& results) {
  for (const auto& e : results)
    if (!Fine(command, e.result.outcome)) return kExitFailed;
  return kExitOk;
}

std::string SummaryText(FleetCommand command, const std::vector<FleetSummaryEntry>& results, double seconds,
                        const std::string& stopReason) {
  std::map<Outcome, int> counts;
  for (const auto& e : results) ++counts[e.result.outcome];
  std::string out = fmt::format("Summary of fleet {}: {} database{} in {}\n", FleetCommandName(command), results.size(),
                                results.size() == 1 ? "" : "s", Seconds(seconds));
  for (const Outcome o : OutcomesOf(command)) out += fmt::format("  {:<12}{:>6}\n", OutcomeName(o), counts[o]);
  if (!stopReason.empty()) out += "The run stopped early: " + stopReason + "; the databases not started were skipped.\n";
  std::vector<const FleetSummaryEntry*> attention;
  std::size_t width = 8;
  for (const auto& e : results)
    if (!Fine(command, e.result.outcome)) {
      attention.push_back(&e);
      width = std::max(width, e.database.size());
    }
  if (attention.empty()) return out + "Every database is " + (command == FleetCommand::kStatus ? "current" : "done") + ".\n";
  out += fmt::format("Needs attention ({}):\n", attention.size());
  for (const auto* e : attention) {
    const DatabaseResult& r = e->result;
    std::string why;
    if (r.outcome == Outcome::kPending)
      why = fmt::format("at {}, {} build{} to run", r.version, r.steps, r.steps == 1 ? "" : "s");
    else if (r.number)
      why = fmt::format("error {}{}: {}", *r.number, r.version.empty() ? "" : ", stopped at " + r.version,
                        FirstLine(r.description));
    else
      why = FirstLine(r.description);
    out += fmt::format("  {:<{}}  {:<12} {}\n", e->database, width, OutcomeName(r.outcome), why);
    if (r.number)
      for (const auto& l : SourceLines(r.source)) out += fmt::format("  {:<{}}  {:<12}   at {}\n", "", width, "", l);
  }
  return out;
}

// ---- discovery

namespace {

// A name as an identifier in brackets.
std::string Bracketed(const std::string& name) {
  std::string out = "[";
  for (char c : name) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

// A text as the inside of an N'...' literal.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

const char* const kOtherDatabases = "name NOT IN (N'master', N'tempdb', N'model', N'msdb')";

}  // namespace

Discovery DiscoverDatabases(IUpdateServer& server) {
  Discovery found;
  found.serverName = server.gvGetValue("SELECT @@SERVERNAME");
  RowSet rows;
  try {
    rows = server.gvGetRows(std::string("SELECT name, CASE WHEN state_desc = N'ONLINE' AND HAS_DBACCESS(name) = 1 "
                                        "THEN 1 ELSE 0 END FROM sys.databases WHERE ") +
                            kOtherDatabases + " ORDER BY name");
  } catch (const std::exception&) {
    // A server without those columns: every database counts as open.
    rows = server.gvGetRows(std::string("SELECT name FROM sys.databases WHERE ") + kOtherDatabases +
                            " ORDER BY name");
  }
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    const DbCell& cell = rows.At(0, i);
    if (!cell) continue;
    const std::string& name = *cell;
    if (rows.ColumnCount() > 1 && rows.At(1, i).value_or("0") != "1") {
      found.unknown.push_back(name);
      continue;
    }
    try {
      const bool suite = server.gvGetValue("SELECT CASE WHEN OBJECT_ID(N'" + Literal(Bracketed(name)) +
                                           ".[dbo].[tSysDBVersion]', N'U') IS NULL THEN 0 ELSE 1 END") != "0";
      (suite ? found.suite : found.others).push_back(name);
    } catch (const std::exception&) {
      found.unknown.push_back(name);
    }
  }
  return found;
}

// The version each target records, read over one session per server before anything runs:
// a database already at the module's last version is current, as its update would find it,
// without a process and a login of its own. nullopt where it cannot be read here (the
// database's own run then tells why).
std::vector<std::optional<std::string>> ReadVersions(const std::vector<FleetTarget>& targets,
                                                     const DatabaseConnector& connect) {
  std::vector<std::optional<std::string>> versions(targets.size());
  std::map<std::string, std::vector<std::size_t>> byServer;
  for (std::size_t i = 0; i < targets.size(); ++i) byServer[targets[i].server].push_back(i);
  for (const auto& [server, members] : byServer) {
    DatabaseSession db;
    try {
      db = connect(targets[members.front()].connection);
    } catch (const std::exception&) {
      continue;
    }
    if (!db.server) continue;
    for (const std::size_t i : members) {
      try {
        versions[i] = db.server->gvGetValue("SELECT [dcVersion] FROM " + Bracketed(targets[i].database) +
                                            ".[dbo].[tSysDBVersion] WHERE [dcKind] = N'" + kVersionKind + "'");
      } catch (const std::exception&) {
        if (db.connectionLost && db.connectionLost()) break;
      }
    }
  }
  return versions;
}

// ---- the run

// A file name for a database's log. It depends on the target alone, never on which other
// targets a run holds, so runners sharing a folder never write to one another's logs: the
// database's name where that is a file name and the target is on the base server, else that name
// with anything but letters, digits, '.', '_' and '-' replaced and a tag of the target's identity.
std::string LogNameOf(const FleetTarget& t) {
  std::string base;
  for (char c : t.database) base += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ? c : '_';
  const bool plain = !base.empty() && base.front() != '.' && base == t.database && base != "summary" &&
                     base.rfind("summary-", 0) != 0 && t.identity.find('=') == std::string::npos;
  if (plain) return base + ".log";
  std::uint32_t hash = 2166136261u;  // FNV-1a: short, and the same on every machine
  for (const unsigned char c : t.identity) hash = (hash ^ c) * 16777619u;
  return fmt::format("{}{}-{:08x}.log", base.empty() || base.front() == '.' ? "_" : "", base, hash);
}

std::string SummaryFileName(const std::optional<std::string>& shard) {
  const auto parsed = shard ? ParseShard(*shard) : std::nullopt;
  return parsed ? fmt::format("summary-{}-of-{}.txt", parsed->index, parsed->count) : std::string("summary.txt");
}

namespace {

// A database's process: its pipes, what it said so far, when it started.
struct Child {
  std::size_t target = 0;
  std::size_t slot = 0;  // the scheduler's number for it
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string outPending;
  std::string errText;
  RunReport report;
  Clock::time_point start = Clock::now();
  bool termSent = false;
  Clock::time_point termAt{};
  std::string interrupt;  // the signal passed on to it
  bool killed = false;    // killed after the grace that followed the signal
  explicit Child(FleetCommand command) : report(command) {}
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The environment of a database's run: this one, with the database's connection string.
std::vector<std::string> ChildEnvironment(const std::string& connection) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "XEMYDBU_CONNECTION=", 19) != 0) env.emplace_back(*e);
  env.push_back("XEMYDBU_CONNECTION=" + connection);
  return env;
}

// Starts argv with stdout and stderr into pipes; the connection string goes in the
// environment, where no process list shows it.
bool Spawn(Child& child, const std::vector<std::string>& argv, const std::string& connection, std::string& error) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto envText = ChildEnvironment(connection);
  std::vector<char*> env;
  for (const auto& e : envText) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  // The child starts with the default signal actions and nothing blocked, whatever this
  // process holds back for its signal thread; in a process group of its own, so that a
  // terminal's Ctrl-C reaches the fleet alone, which passes it on once.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    error = std::strerror(rc);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return false;
  }
  child.pid = pid;
  child.out = outPipe[0];
  child.err = errPipe[0];
  ::fcntl(child.out, F_SETFL, O_NONBLOCK);
  ::fcntl(child.err, F_SETFL, O_NONBLOCK);
  return true;
}

std::vector<std::string> LogNames(const std::vector<FleetTarget>& targets) {
  std::vector<std::string> names;
  for (const auto& t : targets) names.push_back(LogNameOf(t));
  return names;
}

class FleetRun {
 public:
  FleetRun(const FleetOptions& o, Console& c, const Masker& mask, std::vector<FleetTarget> targets)
      : o_(o), c_(c), mask_(mask), targets_(std::move(targets)), results_(targets_.size()),
        final_(targets_.size(), false), width_(c.Width() < 20 ? 80 : c.Width()) {}

  // versions[i]: what target i records now, where it was read before the run.
  int Run(const std::vector<std::optional<std::string>>& versions, std::int32_t last);

 private:
  std::vector<std::string> ArgvFor(std::size_t target) const;
  void Start(std::size_t slot, FleetScheduler& scheduler);
  void ReadFrom(Child& child, bool errStream);
  void Lines(Child& child);
  void End(Child& child, const ProcessEnd& end, FleetScheduler& scheduler);
  void Record(std::size_t target, DatabaseResult r, bool final);
  void Bar();
  void Emit(const Json& j) { c_.Out(Dump(Masked(j, mask_))); }
  void NoteInLog(std::size_t target, const std::string& text);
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
  void RecordUnfinished(const FleetScheduler& scheduler);
  int Summarize(const FleetScheduler& scheduler);
  bool WriteSummaryFile(const std::string& summary);

  const FleetOptions& o_;
  Console& c_;
  const Masker& mask_;
  std::vector<FleetTarget> targets_;
  std::vector<std::string> logNames_;
  std::vector<DatabaseResult> results_;
  std::vector<bool> final_;
  std::vector<std::unique_ptr<Child>> children_;
  std::vector<std::size_t> toRun_;  // the targets the scheduler runs: its number k is toRun_[k]
  int done_ = 0;
  int failed_ = 0;
  int width_;
  Clock::time_point lastBar_{};
  Clock::time_point t0_ = Clock::now();
  std::atomic<int> signal_{0};  // set by the signal thread
  int passedOn_ = 0;            // the signal passed on to the children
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
  argv.insert(argv.end(), {"update", "--json"});
  if (o_.command == FleetCommand::kTrial) argv.push_back("--trial");
  for (const auto& [name, value] : o_.passed) argv.insert(argv.end(), {name, value});
  if (o_.logDir) argv.insert(argv.end(), {"--log", (std::filesystem::path(*o_.logDir) / logNames_[target]).string()});
  return argv;
}

void FleetRun::NoteInLog(std::size_t target, const std::string& text) {
  if (!o_.logDir || o_.command == FleetCommand::kStatus) return;
  try {
    LogFileView log((std::filesystem::path(*o_.logDir) / logNames_[target]).string(), mask_);
    log.Note(text);
  } catch (const std::exception&) {
    // The summary says it all the same.
  }
}

void FleetRun::Start(std::size_t slot, FleetScheduler& scheduler) {
  const std::size_t target = toRun_[slot];
  auto child = std::make_unique<Child>(o_.command);
  child->target = target;
  child->slot = slot;
  std::string error;
  if (!Spawn(*child, ArgvFor(target), targets_[target].connection, error)) {
    DatabaseResult r;
    r.outcome = Outcome::kFailed;
    r.description = "its process could not be started: " + error;
    r.fields["ok"] = false;
    r.fields["error"] = r.description;
    NoteInLog(target, "fleet: " + r.description);
    const bool final = scheduler.Finished(slot, r.outcome, Now());
    Record(target, r, final);
    return;
  }
  children_.push_back(std::move(child));
  Bar();
}

void FleetRun::ReadFrom(Child& child, bool errStream) {
  int& fd = errStream ? child.err : child.out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (errStream) {
        child.errText.append(buffer, static_cast<std::size_t>(n));
        // Only the end tells why a run broke off; the rest is in its log.
        if (child.errText.size() > 16384) child.errText.erase(0, child.errText.size() - 8192);
      } else {
        child.outPending.append(buffer, static_cast<std::size_t>(n));
        Lines(child);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseFd(fd);  // its end, or an error: nothing more comes
    return;
  }
}

void FleetRun::Lines(Child& child) {
  std::size_t nl;
  while ((nl = child.outPending.find('\n')) != std::string::npos) {
    const std::string line = child.outPending.substr(0, nl);
    child.outPending.erase(0, nl + 1);
    // Without --json only the plan, the result and the builds done matter: the thousand status
    // lines of an update are not parsed for nothing.
    if (!o_.json && line.rfind(R"({"type":"plan")", 0) != 0 && line.rfind(R"({"type":"result")", 0) != 0 &&
        line.find(kMarkerOk) == std::string::npos)
      continue;
    const auto j = child.report.Line(line);
    if (!o_.json || !j) continue;
    if (Text(*j, "type") == "result") continue;  // the fleet's own result line replaces it
    Json tagged;
    tagged["type"] = (*j)["type"];
    tagged["database"] = targets_[child.target].database;
    for (auto it = j->begin(); it != j->end(); ++it)
      if (it.key() != "type") tagged[it.key()] = it.value();
    Emit(tagged);
  }
  if (c_.Terminal() && !o_.json) Bar();
}

void FleetRun::Record(std::size_t target, DatabaseResult r, bool final) {
  results_[target] = std::move(r);
  if (!final) return;  // locked: tried once more at the end
  final_[target] = true;
  ++done_;
  const DatabaseResult& res = results_[target];
  if (res.outcome == Outcome::kFailed) ++failed_;
  const std::string& name = targets_[target].database;
  if (o_.json) {
    Json j;
    j["type"] = "result";
    j["database"] = name;
    j["outcome"] = OutcomeName(res.outcome);
    if (!res.from.empty()) j["from"] = res.from;
    if (!res.to.empty()) j["to"] = res.to;
    for (auto it = res.fields.begin(); it != res.fields.end(); ++it)
      if (!j.contains(it.key())) j[it.key()] = it.value();
    j["seconds"] = std::round(res.seconds * 1000) / 1000;
    Emit(j);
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
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const auto v = i < versions.size() && versions[i] ? ParseVersion(*versions[i]) : std::nullopt;
    if (!v || *v != last) {
      toRun.push_back(i);
      continue;
    }
    DatabaseResult r;
    r.outcome = Outcome::kCurrent;
    r.from = r.to = r.version = FormatVersion(last);
    r.fields["ok"] = true;
    if (o_.command == FleetCommand::kStatus) r.fields["pending"] = 0;
    NoteInLog(i, "fleet: the database records " + *versions[i] + ", the module's last version: nothing to do");
    Record(i, r, true);
  }
  return toRun;
}

void FleetRun::Drive(FleetScheduler& scheduler) {
  while (!scheduler.Done()) {
    PassOnSignal(scheduler, Clock::now());
    while (const auto next = scheduler.Next(Now())) Start(*next, scheduler);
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
  // Nothing to read: a locked database waits for its second try.
  ::poll(fds.data(), fds.size(), ending ? 2 : fds.empty() ? 100 : 250);
  for (auto& ch : children_) {
    if (ch->out >= 0) ReadFrom(*ch, false);
    if (ch->err >= 0) ReadFrom(*ch, true);
  }
}

// A process past --database-timeout is asked to stop, and killed 5 s later if it has not.
void FleetRun::StopIfOverdue(Child& ch, Clock::time_point now) {
  if (o_.databaseTimeout && !ch.termSent &&
      std::chrono::duration<double>(now - ch.start).count() > *o_.databaseTimeout) {
    ::kill(ch.pid, SIGTERM);
    ch.termSent = true;
    ch.termAt = now;
  }
  if (ch.termSent && now - ch.termAt > std::chrono::seconds(5)) ::kill(ch.pid, SIGKILL);
}

void FleetRun::PassOnSignal(FleetScheduler& scheduler, Clock::time_point now) {
  const int sig = signal_.load();
  if (sig == 0) return;
  if (passedOn_ == 0) {
    passedOn_ = sig;
    signalAt_ = now;
    scheduler.Stop("interrupted by " + SignalName(sig));
    for (auto& ch : children_) {
      ::kill(ch->pid, sig);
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
      ::kill(ch->pid, SIGKILL);
      ch->killed = true;
    }
}

void FleetRun::ReapEnded(FleetScheduler& scheduler) {
  const auto now = Clock::now();
  for (auto it = children_.begin(); it != children_.end();) {
    Child& ch = **it;
    StopIfOverdue(ch, now);
    int status = 0;
    // Once it was told to stop, its end counts, not its pipes: something it started may hold them.
    const bool told = ch.termSent || !ch.interrupt.empty();
    const pid_t done = (ch.out < 0 && ch.err < 0) || told ? ::waitpid(ch.pid, &status, WNOHANG) : 0;
    if (done != ch.pid) {
      ++it;
      continue;
    }
    if (ch.out >= 0) ReadFrom(ch, false);
    CloseFd(ch.out);
    CloseFd(ch.err);
    ProcessEnd end;
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.timedOut = ch.termSent;
    end.timeoutSeconds = o_.databaseTimeout.value_or(0);
    end.stderrText = mask_(ch.errText);
    end.interrupt = ch.interrupt;
    end.killedAfterInterrupt = ch.killed;
    end.graceSeconds = o_.interruptGraceSeconds;
    auto owned = std::move(*it);
    it = children_.erase(it);
    End(*owned, end, scheduler);
  }
}

void FleetRun::RecordUnfinished(const FleetScheduler& scheduler) {
  // Not started: skipped, and said so in their logs too.
  for (const std::size_t slot : scheduler.NeverStarted()) {
    const std::size_t i = toRun_[slot];
    DatabaseResult r;
    r.outcome = Outcome::kSkipped;
    r.description = "not started: " + scheduler.StopReason();
    r.fields["ok"] = false;
    r.fields["error"] = r.description;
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
  if (o_.json) {
    Json j;
    j["type"] = "summary";
    Json counts = Json::object();
    for (const Outcome oc : OutcomesOf(o_.command)) counts[OutcomeName(oc)] = 0;
    for (const auto& e : entries) counts[OutcomeName(e.result.outcome)] = counts[OutcomeName(e.result.outcome)].get<int>() + 1;
    j["counts"] = counts;
    if (!scheduler.StopReason().empty()) j["stopped"] = scheduler.StopReason();
    j["seconds"] = std::round(seconds * 1000) / 1000;
    j["exit"] = exit;
    Emit(j);
  } else {
    c_.Out(summary);
  }
  if (!WriteSummaryFile(summary) && exit == kExitOk) exit = kExitRecordLost;
  if (recordLost)
    c_.Err("xemydbu: WARNING: the run of at least one database lost part of its output or log (see its log); the "
           "outcomes shown stand.");
  return exit;
}

bool FleetRun::WriteSummaryFile(const std::string& summary) {
  if (!o_.logDir) return true;
  // One summary per runner: runners sharing the folder never overwrite each other's. A link
  // planted in the folder is not followed.
  const std::string path = (std::filesystem::path(*o_.logDir) / SummaryFileName(o_.shard)).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool written = fd >= 0 && ::write(fd, summary.data(), summary.size()) == static_cast<ssize_t>(summary.size());
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (!written) c_.Err("xemydbu: WARNING: the summary file " + path + " could not be written: " + std::strerror(errno));
  return written;
}

int FleetRun::Run(const std::vector<std::optional<std::string>>& versions, std::int32_t last) {
  logNames_ = LogNames(targets_);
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

std::optional<std::string> EnvValue(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

int FleetUsage(Console& c, const Masker& mask, const std::string& message, bool json) {
  if (json) WriteSetupResult(c, mask, message);
  c.Err("xemydbu: " + mask(message));
  return kExitUsage;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SetupError(fmt::format("the targets file {} cannot be read ({}).", path, std::strerror(errno)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SetupError(fmt::format("the targets file {} cannot be read to its end.", path));
  return text.str();
}

// The options' own mistakes, found before anything is read or connected.
std::optional<std::string> OptionsMistake(const FleetOptions& o, bool haveServer) {
  if (o.targetsFile.has_value() == o.discover)
    return "fleet needs its databases: give --targets FILE or --discover (one of them).";
  if (o.limits.parallel < 1 || o.limits.perServer < 1) return "--parallel and --per-server must be 1 or more.";
  if (o.limits.canary < 0 || o.limits.maxFailures < 0) return "--canary and --max-failures must be 0 or more.";
  if (o.limits.retryLockedAfter < 0) return "--retry-locked-after must be 0 or more seconds.";
  if (o.databaseTimeout && *o.databaseTimeout <= 0) return "--database-timeout must be more than 0 seconds.";
  // Each database's update would refuse them; refused here once, before anything runs.
  for (const auto& [name, value] : o.passed)
    if (IsWaitOption(name))
      if (auto mistake = WaitOptionMistake(name, value)) return mistake;
  if (o.shard && !ParseShard(*o.shard))
    return "--shard " + *o.shard + ": write K/N, runner K of N (1 <= K <= N), such as 2/4.";
  if (o.discover && !haveServer)
    return "--discover looks on the server of XEMYDBU_CONNECTION (or --connection); neither is set.";
  return std::nullopt;
}

std::vector<std::string> Narrowed(const FleetOptions& o, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names)
    if (Selected(o.include, o.exclude, n)) out.push_back(n);
  return out;
}

// What discovery found, narrowed by the patterns, shown before anything runs.
void ShowDiscovery(const FleetOptions& o, Console& c, const Masker& mask, const Discovery& found,
                   const Discovery& shown) {
  if (o.json) {
    Json j;
    j["type"] = "discovered";
    j["databases"] = shown.suite;
    j["unknown"] = shown.unknown;
    j["others"] = shown.others;
    j["leftOut"] = found.suite.size() - shown.suite.size();
    c.Out(Dump(Masked(j, mask)));
    return;
  }
  const auto list = [](std::string head, const std::vector<std::string>& names) {
    for (const auto& n : names) head += "\n  " + n;
    return head;
  };
  const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
  std::string text = list(fmt::format("Discovered {} suite database{} on the server{}", shown.suite.size(),
                                      plural(shown.suite.size()), shown.suite.empty() ? "." : ":"),
                          shown.suite);
  if (found.suite.size() > shown.suite.size())
    text += fmt::format("\n({} more left out by --include/--exclude)", found.suite.size() - shown.suite.size());
  if (!shown.unknown.empty())
    text += "\n" + list(fmt::format("{} database{} that could not be looked into (offline, or no access), run "
                                    "all the same so that the outcome says why:",
                                    shown.unknown.size(), plural(shown.unknown.size())),
                        shown.unknown);
  if (!shown.others.empty())
    text += "\n" + list(fmt::format("{} other database{} without the suite's version table, not run:",
                                    shown.others.size(), plural(shown.others.size())),
                        shown.others);
  c.Out(mask(text));
}

std::vector<FleetTarget> DiscoverTargets(const FleetOptions& o, const std::string& base, Console& c,
                                         const Masker& mask, const DatabaseConnector& connect) {
  Discovery found;
  try {
    DatabaseSession db = connect(base);
    found = DiscoverDatabases(*db.server);
  } catch (const SetupError&) {
    throw;
  } catch (const std::exception& e) {
    throw SetupError(std::string("cannot list the databases of the server: ") + e.what());
  }
  // The patterns narrow what is shown as well as what runs.
  const Discovery shown{found.serverName, Narrowed(o, found.suite), Narrowed(o, found.others), Narrowed(o, found.unknown)};
  ShowDiscovery(o, c, mask, found, shown);
  std::vector<FleetTarget> targets;
  for (const auto* names : {&shown.suite, &shown.unknown})
    for (const auto& name : *names)
      targets.push_back(FleetTarget{name, ServerKey(base), WithDatabase(base, name), 0,
                                    DiscoveredIdentity(found.serverName, name)});
  if (targets.empty()) throw SetupError("no suite database to run on the server.");
  return targets;
}

// The targets from the file or from discovery, narrowed by --include/--exclude; their
// passwords join the masker.
std::vector<FleetTarget> LoadTargets(const FleetOptions& o, const std::optional<std::string>& base, Console& c,
                                     Masker& mask, const DatabaseConnector& connect) {
  if (!o.targetsFile) return DiscoverTargets(o, *base, c, mask, connect);
  std::vector<FleetTarget> targets;
  try {
    targets = ParseTargets(ReadWhole(*o.targetsFile), base, EnvValue);
  } catch (const TargetsError& e) {
    throw SetupError(fmt::format("the targets file {} has mistakes; nothing was run:\n{}", *o.targetsFile, e.what()));
  }
  for (const auto& t : targets) mask.AddSecretsOf(t.connection);
  if (o.include.empty() && o.exclude.empty()) return targets;
  std::erase_if(targets, [&](const FleetTarget& t) { return !Selected(o.include, o.exclude, t.database); });
  if (targets.empty()) throw SetupError("--include/--exclude leave no database of the targets file.");
  return targets;
}

// The module's last version; a --to other than it is refused here once, not by every database.
std::int32_t ModuleTarget(const FleetOptions& o) {
  std::int32_t last = 0;
  try {
    last = ModuleLastVersion(o.modulePath, o.allowRenamedModule);
  } catch (const SetupError& e) {
    throw SetupError(std::string("no update module: ") + e.what());
  }
  for (const auto& [name, value] : o.passed)
    if (name == "--to")
      if (const auto mistake = ToOptionMistake(value, last)) throw SetupError(*mistake);
  return last;
}

void MakeLogDir(const FleetOptions& o) {
  if (!o.logDir) return;
  std::error_code ec;
  // A folder the fleet makes holds the databases' logs: only its owner reads them.
  const bool existed = std::filesystem::exists(*o.logDir, ec);
  std::filesystem::create_directories(*o.logDir, ec);
  if (!ec && !existed)
    std::filesystem::permissions(*o.logDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
  if (ec || !std::filesystem::is_directory(*o.logDir))
    throw SetupError(fmt::format("--log-dir {}: cannot make the folder ({}).", *o.logDir, ec.message()));
}

}  // namespace

int RunFleet(const FleetOptions& o, Console& c, const DatabaseConnector& connect) {
  Masker mask;
  const std::optional<std::string> base = ConnectionFrom(o.connection);
  if (base) mask.AddSecretsOf(*base);
  if (const auto mistake = OptionsMistake(o, base.has_value())) return FleetUsage(c, mask, *mistake, o.json);
  std::vector<FleetTarget> targets;
  std::int32_t last = 0;
  try {
    targets = LoadTargets(o, base, c, mask, connect);
    if (o.shard) {
      const Shard shard = *ParseShard(*o.shard);
      const std::size_t all = targets.size();
      targets = ShareOf(targets, shard);
      if (!o.json)
        c.Out(fmt::format("Shard {}/{}: {} of {} database{}", shard.index, shard.count, targets.size(), all,
                          all == 1 ? "" : "s"));
      if (targets.empty()) {
        if (o.json) c.Out(R"({"type":"summary","counts":{},"exit":0})");
        return kExitOk;  // more runners than databases: this one has none
      }
    }
    MakeLogDir(o);
    last = ModuleTarget(o);
  } catch (const SetupError& e) {
    return FleetUsage(c, mask, e.what(), o.json);
  }
  const auto versions = ReadVersions(targets, connect);
  FleetRun run(o, c, mask, std::move(targets));
  return run.Run(versions, last);
}

}  // namespace xemy::app
