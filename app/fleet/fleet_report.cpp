#include "app/fleet/fleet_report.h"

#include <chrono>

#include "app/fleet/metrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "app/common/exit_status.h"
#include "app/common/own_files.h"
#include "app/common/text_lines.h"
#include "app/fleet/log_names.h"
#include "app/protocol/line_protocol.h"

namespace xemy::app {

using Json = nlohmann::ordered_json;
namespace type = line::type;
namespace field = line::field;

namespace {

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

std::string ResultLine(const std::string& database, const DatabaseResult& r) {
  std::string detail;
  switch (r.outcome) {
    case Outcome::kUpdated: detail = fmt::format("{} -> {}", r.from, r.to); break;
    case Outcome::kPassed: detail = fmt::format("would go {} -> {}; nothing kept", r.from, r.to); break;
    case Outcome::kCurrent: detail = "at " + (r.version.empty() ? r.from : r.version); break;
    case Outcome::kPending:
      detail = fmt::format("at {}, {} build{} to run", r.version, r.steps, r.steps == 1 ? "" : "s");
      break;
    case Outcome::kClean:
    case Outcome::kRepaired: detail = "at " + r.version; break;
    case Outcome::kDrifted:
      detail = fmt::format("at {}, {} finding{}", r.version, r.steps, r.steps == 1 ? "" : "s");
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
    case FleetCommand::kVerify:
      return {Outcome::kClean, Outcome::kDrifted, Outcome::kFailed, Outcome::kLocked, Outcome::kUnreachable,
              Outcome::kNotSuite, Outcome::kInterrupted, Outcome::kSkipped};
    case FleetCommand::kRepair:
      return {Outcome::kRepaired, Outcome::kFailed, Outcome::kLocked, Outcome::kUnreachable, Outcome::kNotSuite,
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
  if (attention.empty())
    return out + "Every database is " +
           (command == FleetCommand::kStatus ? "current" : command == FleetCommand::kVerify ? "clean" : "done") + ".\n";
  out += fmt::format("Needs attention ({}):\n", attention.size());
  for (const auto* e : attention) {
    const DatabaseResult& r = e->result;
    std::string why;
    if (r.outcome == Outcome::kPending)
      why = fmt::format("at {}, {} build{} to run", r.version, r.steps, r.steps == 1 ? "" : "s");
    else if (r.outcome == Outcome::kDrifted)
      // Pointed to only where the log holds them: without --log-dir, or with a log that lost
      // records, the findings are verify's to show again.
      why = fmt::format("at {}, {} finding{}: {}run 'xemydbu verify' on it", r.version, r.steps,
                        r.steps == 1 ? "" : "s", r.log.empty() ? "" : "see " + r.log + ", or ");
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

Json JsonTagged(const Json& runLine, const std::string& database) {
  Json tagged;
  // A line without a type is passed on all the same, the database first.
  if (const auto it = runLine.find(line::kType); it != runLine.end()) tagged[line::kType] = *it;
  tagged[field::kDatabase] = database;
  for (auto it = runLine.begin(); it != runLine.end(); ++it)
    if (it.key() != line::kType) tagged[it.key()] = it.value();
  return tagged;
}

Json JsonResult(const std::string& database, const DatabaseResult& r) {
  Json j;
  j[line::kType] = type::kResult;
  j[field::kDatabase] = database;
  j[field::kOutcome] = OutcomeName(r.outcome);
  if (!r.from.empty()) j[field::kFrom] = r.from;
  if (!r.to.empty()) j[field::kTo] = r.to;
  for (auto it = r.fields.begin(); it != r.fields.end(); ++it)
    if (!j.contains(it.key())) j[it.key()] = it.value();
  j[field::kSeconds] = std::round(r.seconds * 1000) / 1000;
  return j;
}

Json JsonSummary(FleetCommand command, const std::vector<FleetSummaryEntry>& results, const std::string& stopReason,
                 double seconds, int exit) {
  Json j;
  j[line::kType] = type::kSummary;
  Json counts = Json::object();
  for (const Outcome oc : OutcomesOf(command)) counts[OutcomeName(oc)] = 0;
  for (const auto& e : results) counts[OutcomeName(e.result.outcome)] = counts[OutcomeName(e.result.outcome)].get<int>() + 1;
  j[field::kCounts] = counts;
  if (!stopReason.empty()) j[field::kStopped] = stopReason;
  j[field::kSeconds] = std::round(seconds * 1000) / 1000;
  j[field::kExit] = exit;
  return j;
}

std::string MaskedLine(const Json& j, const Masker& mask) {
  return line::Text(Masked(j, mask));
}

LineTagger::LineTagger(std::string database, const Masker& mask) : database_(std::move(database)), mask_(&mask) {
  Json j;
  j[field::kDatabase] = database_;
  const std::string written = MaskedLine(j, mask);  // {"database":...}
  member_ = written.substr(1, written.size() - 2);
}

std::string LineTagger::operator()(const ChildLine& line) const {
  const std::size_t typeAt = line.TypeIndex();
  bool copy = line.Plain() && typeAt < line.Members() && mask_->LeavesJson(line.Text());
  for (std::size_t i = 0; copy && i < line.Members(); ++i) copy = line.Key(i) != field::kDatabase;
  if (!copy) return MaskedLine(JsonTagged(line.Object(), database_), *mask_);
  // Type first, then the database, then the other members in their order.
  std::string out;
  out.reserve(line.Text().size() + member_.size() + 2);
  out += '{';
  out += line.Member(typeAt);
  out += ',';
  out += member_;
  for (std::size_t i = 0; i < line.Members(); ++i) {
    if (i == typeAt) continue;
    out += ',';
    out += line.Member(i);
  }
  out += '}';
  return out;
}

std::string EmptyShareSummaryLine() {
  Json j;
  j[line::kType] = type::kSummary;
  j[field::kCounts] = Json::object();
  j[field::kExit] = kExitOk;
  return line::Text(j);
}

std::string SummaryPath(const FleetOptions& o) {
  return (std::filesystem::path(*o.logDir) / SummaryFileName(o.shard)).string();
}

bool WriteSummaryFile(const FleetOptions& o, Console& c, const std::string& summary) {
  if (!o.logDir) return true;
  // One summary per runner: runners sharing the folder never overwrite each other's.
  const std::string path = SummaryPath(o);
  std::string why;
  const int fd = OpenWrittenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600, why);
  bool written = fd >= 0 && ::write(fd, summary.data(), summary.size()) == static_cast<ssize_t>(summary.size());
  if (fd >= 0 && !written) why = std::strerror(errno);
  if (fd >= 0 && ::close(fd) != 0 && written) {
    why = std::strerror(errno);
    written = false;
  }
  if (!written) c.Err("xemydbu: WARNING: the summary file " + path + " could not be written: " + why);
  return written;
}

bool WriteMetrics(const FleetOptions& o, Console& c, const std::vector<FleetSummaryEntry>& results, double seconds,
                  bool success) {
  if (!o.metricsFile) return true;
  FleetMetrics m;
  m.command = FleetCommandName(o.command);
  m.shard = o.shard;
  m.endSeconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  m.startSeconds = m.endSeconds - seconds;
  for (const Outcome outcome : OutcomesOf(o.command)) {
    int n = 0;
    for (const auto& e : results) n += e.result.outcome == outcome ? 1 : 0;
    m.databases.emplace_back(OutcomeName(outcome), n);
  }
  for (const auto& e : results)
    if (e.result.seconds > 0) m.durations.push_back(e.result.seconds);
  m.success = success;
  try {
    WriteMetricsFile(*o.metricsFile, m);
    return true;
  } catch (const std::exception& e) {
    c.Err(std::string("xemydbu: WARNING: ") + e.what());
    return false;
  }
}

void ShowShare(const FleetOptions& o, Console& c, const Masker& mask, std::size_t all,
               const std::vector<FleetTarget>& share) {
  if (o.json) {
    Json j;
    j[line::kType] = type::kShare;
    j[field::kShard] = *o.shard;
    j[field::kOf] = all;
    Json targets = Json::array();
    for (const auto& t : share) targets.push_back({{field::kDatabase, t.database}, {field::kIdentity, t.identity}});
    j[field::kTargets] = std::move(targets);
    c.Out(MaskedLine(j, mask));
    return;
  }
  std::string text = fmt::format("Shard {}: {} of {} database{}", *o.shard, share.size(), all, all == 1 ? "" : "s");
  for (const auto& t : share)
    text += t.identity == t.database ? "\n  " + t.database : fmt::format("\n  {}  ({})", t.database, t.identity);
  c.Out(mask(text));
}

namespace {

// How many of the suite databases the patterns let through were refused by their names.
std::size_t SuiteRefused(const Discovery& found, const Discovery& shown) {
  std::size_t n = 0;
  for (const auto& r : shown.refused)
    n += std::find(found.suite.begin(), found.suite.end(), r.first) != found.suite.end() ? 1 : 0;
  return n;
}

}  // namespace

// What discovery found, narrowed by the patterns, shown before anything runs.
void ShowDiscovery(const FleetOptions& o, Console& c, const Masker& mask, const Discovery& found,
                   const Discovery& shown) {
  if (o.json) {
    Json j;
    j[line::kType] = type::kDiscovered;
    j[field::kDatabases] = shown.suite;
    j[field::kUnknown] = shown.unknown;
    j[field::kOthers] = shown.others;
    j[field::kLeftOut] = found.suite.size() - shown.suite.size() - SuiteRefused(found, shown);
    if (!shown.refused.empty()) {
      Json refused = Json::array();
      for (const auto& [name, why] : shown.refused) refused.push_back({{field::kDatabase, name}, {field::kError, why}});
      j[field::kRefused] = std::move(refused);
    }
    c.Out(MaskedLine(j, mask));
    return;
  }
  // Names come from the server: shown so that none can move the cursor or recolour the screen.
  const auto list = [](std::string head, const std::vector<std::string>& names) {
    for (const auto& n : names) head += "\n  " + ShownName(n);
    return head;
  };
  const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
  std::string text = list(fmt::format("Discovered {} suite database{} on the server{}", shown.suite.size(),
                                      plural(shown.suite.size()), shown.suite.empty() ? "." : ":"),
                          shown.suite);
  if (const std::size_t leftOut = found.suite.size() - shown.suite.size() - SuiteRefused(found, shown); leftOut > 0)
    text += fmt::format("\n({} more left out by --include/--exclude)", leftOut);
  if (!shown.unknown.empty())
    text += "\n" + list(fmt::format("{} database{} that could not be looked into (offline, or no access), run "
                                    "all the same so that the outcome says why:",
                                    shown.unknown.size(), plural(shown.unknown.size())),
                        shown.unknown);
  if (!shown.others.empty())
    text += "\n" + list(fmt::format("{} other database{} without the suite's version table, not run:",
                                    shown.others.size(), plural(shown.others.size())),
                        shown.others);
  if (!shown.refused.empty()) {
    text += fmt::format("\n{} database{} whose name{} no run can take, not run:", shown.refused.size(),
                        plural(shown.refused.size()), shown.refused.size() == 1 ? "" : "s");
    for (const auto& [name, why] : shown.refused) text += fmt::format("\n  {}  ({})", ShownName(name), why);
  }
  c.Out(mask(text));
}

}  // namespace xemy::app
