// One database's run as the fleet follows it: the JSON lines of its stdout and how its process
// ended come to one result.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/fleet/child_line.h"
#include "app/fleet/fleet_options.h"
#include "app/fleet/fleet_schedule.h"

namespace xemy::app {

// One database's result, as the summary, the plain lines and the JSON result line tell it.
struct DatabaseResult {
  Outcome outcome = Outcome::kFailed;
  std::string from, to;  // versions of the plan
  std::string version;   // the database's version at the end (where a failed update stopped)
  std::int32_t steps = 0;
  std::optional<std::int32_t> number;  // error number of a failure
  std::string description;             // the failure's description, or why it did not run
  std::string source;                  // the failure's source chain
  double seconds = 0;
  bool recordLost = false;  // the run's output or log lost records (its exit status 3)
  std::string log;          // its log where that holds the run's whole record, else ""
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();  // the run's own result line
};

// How a database's process ended.
struct ProcessEnd {
  int exitCode = -1;  // -1: ended by a signal
  int signal = 0;
  bool timedOut = false;
  double timeoutSeconds = 0;
  std::string stderrText;  // its last lines
  std::string interrupt;  // the signal the fleet passed on to it ("SIGTERM"), empty when none
  bool killedAfterInterrupt = false;  // it did not end within the grace and was killed
  double graceSeconds = 0;
};

// What one database's run has said so far, read from its JSON lines.
class RunReport {
 public:
  explicit RunReport(FleetCommand command) : command_(command) {}
  // One line of its stdout. Only what the report keeps is parsed: the plan, the result and a
  // finished build's log entry; every other line is passed over by its type.
  void Line(const ChildLine& line);
  void Line(std::string_view text) { Line(ChildLine(text)); }
  // "build 7 of 21" while it runs, "" before its plan.
  std::string Progress() const;
  bool HasResult() const { return result_.has_value(); }
  DatabaseResult Finish(const ProcessEnd& end) const;

 private:
  FleetCommand command_;
  std::optional<nlohmann::ordered_json> plan_;
  std::optional<nlohmann::ordered_json> result_;
  std::int32_t builds_ = 0;
};

// The first line of a text as printed plainly ("" for none): how a description shows in one line.
std::string FirstLine(const std::string& text);

}  // namespace xemy::app
