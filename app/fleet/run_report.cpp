#include "app/fleet/run_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "app/common/exit_status.h"
#include "app/common/text_lines.h"
#include "app/common/version_arg.h"
#include "app/protocol/line_protocol.h"
#include "host/host_callback.h"
#include "host/status_value.h"

namespace xemy::app {

using Json = nlohmann::ordered_json;
namespace type = line::type;
namespace field = line::field;
using line::TextField;

std::string FirstLine(const std::string& text) {
  const auto lines = PlainLines(text);
  return lines.empty() ? std::string() : lines.front();
}

namespace {

// A status line telling of a finished build: a log entry ["Datenbankupdate", ..., "--> OK"].
bool IsFinishedBuild(const Json& j) {
  const auto event = j.find(field::kEvent);
  if (event == j.end() || !event->is_number() || event->get<std::int64_t>() != eStatusLogEntry) return false;
  const auto it = j.find(field::kValue);
  return it != j.end() && it->is_array() && it->size() == 3 && (*it)[0] == std::string(kLogSourceBuild) &&
         (*it)[2] == std::string(kMarkerOk);
}

}  // namespace

void RunReport::Line(const ChildLine& line) {
  const std::string_view kind = line.Type();
  if (kind == type::kPlan) {
    plan_ = line.Object();
  } else if (kind == type::kResult) {
    result_ = line.Object();
  } else if (kind == type::kStatus) {
    // A plain line holds the marker as written, so one without it is no finished build.
    if ((!line.Plain() || line.Text().find(kMarkerOk) != std::string_view::npos) && IsFinishedBuild(line.Object()))
      ++builds_;
  }
}

std::string RunReport::Progress() const {
  if (!plan_) return "";
  const std::int32_t steps = plan_->value(field::kSteps, 0);
  if (steps <= 0) return "";
  return fmt::format("build {} of {}", std::min(builds_ + 1, steps), steps);
}

namespace {

// Why a run that was passed a signal ended without a result of its own.
std::string InterruptedDescription(const ProcessEnd& end) {
  if (end.killedAfterInterrupt)
    return fmt::format("interrupted by {}: it did not stop within {:g} s and was killed; the server rolls back the "
                       "unit of work in hand",
                       end.interrupt, end.graceSeconds);
  if (end.exitCode < 0)
    return fmt::format("interrupted by {}: its process ended by signal {} ({})", end.interrupt, end.signal,
                       strsignal(end.signal));
  return fmt::format("interrupted by {}: its process ended with exit status {}", end.interrupt, end.exitCode);
}

// Why a run came to no result: it was overdue and stopped, or its process ended without one.
std::string NoResultDescription(const ProcessEnd& end) {
  if (end.timedOut)
    return fmt::format("did not finish within {:g} s and was stopped; the database keeps what its finished units "
                       "of work did",
                       end.timeoutSeconds);
  if (end.exitCode < 0)
    return fmt::format("its process ended by signal {} ({}) without a result", end.signal, strsignal(end.signal));
  const std::string tail = FirstLine(end.stderrText);
  return fmt::format("its process ended with exit status {} without a result{}", end.exitCode,
                     tail.empty() ? "" : ": " + tail);
}

// The result the fleet writes for a run that gave none that counts: not ok, and why.
void WithoutResult(DatabaseResult& r, Outcome outcome, std::string description) {
  r.outcome = outcome;
  r.description = std::move(description);
  r.fields = Json::object();
  r.fields[field::kOk] = false;
  r.fields[field::kError] = r.description;
}

// A run that went through: current when it had nothing to do, else what its command does.
Outcome DoneOutcome(FleetCommand command, const Json& res, DatabaseResult& r) {
  if (command == FleetCommand::kStatus) {
    r.steps = res.value(field::kPending, 0);
    return r.steps > 0 ? Outcome::kPending : Outcome::kCurrent;
  }
  if (command == FleetCommand::kVerify) {
    r.steps = res.value(field::kFindings, 0);
    return res.value(field::kClean, false) ? Outcome::kClean : Outcome::kDrifted;
  }
  if (command == FleetCommand::kRepair) return Outcome::kRepaired;
  if (r.steps == 0) return Outcome::kCurrent;
  return command == FleetCommand::kTrial ? Outcome::kPassed : Outcome::kUpdated;
}

// What a run's own result line tells: done, failed (or stopped by a signal) with its error, or
// not started for a setup reason.
void ReadResult(FleetCommand command, const Json& res, DatabaseResult& r) {
  r.fields = res;
  r.fields.erase(line::kType);
  r.version = TextField(res, field::kVersion);
  if (res.value(field::kOk, false)) {
    r.outcome = DoneOutcome(command, res, r);
    return;
  }
  if (res.contains(field::kNumber)) {
    // A run a signal stopped says so; its number (50512), description and source as any failure.
    r.outcome = res.contains(field::kInterrupted) ? Outcome::kInterrupted : Outcome::kFailed;
    r.number = res.value(field::kNumber, 0);
    r.description = TextField(res, field::kDescription);
    r.source = TextField(res, field::kSource);
    return;
  }
  // It could not start: what stood in the way.
  r.description = TextField(res, field::kError);
  r.outcome = OutcomeOfSetupReason(TextField(res, field::kReason));
}

}  // namespace

DatabaseResult RunReport::Finish(const ProcessEnd& end) const {
  DatabaseResult r;
  r.recordLost = end.exitCode == kExitRecordLost;
  if (plan_) {
    r.from = FormatVersion(plan_->value(field::kFrom, 0));
    r.to = FormatVersion(plan_->value(field::kTo, 0));
    r.steps = plan_->value(field::kSteps, 0);
  }
  // Passed a signal, it ended without a result of its own (a status, or killed after the grace).
  if (!end.interrupt.empty() && !end.timedOut && (!result_ || end.killedAfterInterrupt)) {
    WithoutResult(r, Outcome::kInterrupted, InterruptedDescription(end));
    r.fields[field::kInterrupted] = end.interrupt;
  } else if (!result_ || end.timedOut) {
    WithoutResult(r, Outcome::kFailed, NoResultDescription(end));
  } else {
    ReadResult(command_, *result_, r);
    return r;
  }
  if (result_) r.version = TextField(*result_, field::kVersion);
  return r;
}

}  // namespace xemy::app
