// xemydbu fleet update|trial|status: one database after another, or several at once, each run
// by this program's own single-database command in a process of its own and followed through
// its JSON stream; so every database is updated exactly as `xemydbu update` does it, and one
// that crashes or hangs stops nobody else.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/console.h"
#include "app/single/database.h"
#include "app/fleet/fleet_schedule.h"
#include "app/fleet/fleet_targets.h"
#include "app/common/interrupts.h"

namespace xemy::app {

enum class FleetCommand { kUpdate, kTrial, kStatus };
const char* FleetCommandName(FleetCommand command);

// Options handed on unchanged to each database's run: name and value.
using PassedOptions = std::vector<std::pair<std::string, std::string>>;

struct FleetOptions {
  FleetCommand command = FleetCommand::kUpdate;
  std::string program;  // the executable run per database: this program
  std::string modulePath;
  bool allowRenamedModule = false;
  std::optional<std::string> connection;  // else XEMYDBU_CONNECTION: the server of name targets
  std::optional<std::string> targetsFile;
  bool discover = false;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::optional<std::string> shard;
  ScheduleLimits limits;
  std::optional<double> databaseTimeout;  // seconds; a run still going then is stopped
  std::optional<std::string> logDir;
  bool json = false;
  PassedOptions passed;
  // Where SIGINT, SIGTERM and SIGHUP arrive; nullptr: the process's own.
  Interrupts* interrupts = nullptr;
  // After a signal: how long the running databases get to stop before they are killed.
  double interruptGraceSeconds = 30;
};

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
  // One line of its stdout; the object when it is one.
  std::optional<nlohmann::ordered_json> Line(const std::string& line);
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

// One line for a finished database: "kanzlei_meier: updated 19.02.0 -> 19.02.21 (3.1 s)".
std::string ResultLine(const std::string& database, const DatabaseResult& r);

// The summary at the end: counts by outcome, then every database that needs attention with
// its reason.
struct FleetSummaryEntry {
  std::string database;
  DatabaseResult result;
};
std::string SummaryText(FleetCommand command, const std::vector<FleetSummaryEntry>& results, double seconds,
                        const std::string& stopReason);
// The outcomes a command can end in, in the summary's order.
std::vector<Outcome> OutcomesOf(FleetCommand command);
// 0 every database is fine (updated, current, passed; for status: current), else 1.
int FleetExit(FleetCommand command, const std::vector<FleetSummaryEntry>& results);

// The suite databases on the server a session is connected to, and the others seen there.
// The file names in --log-dir: each database's log (a function of the target alone) and the
// runner's summary ("summary.txt", or "summary-K-of-N.txt" for --shard K/N).
std::string LogNameOf(const FleetTarget& t);
std::string SummaryFileName(const std::optional<std::string>& shard);

struct Discovery {
  std::string serverName;  // the server's own name for itself (@@SERVERNAME)
  std::vector<std::string> suite;
  std::vector<std::string> others;   // no version table of the suite
  std::vector<std::string> unknown;  // could not be looked into (offline, no access): run, so they are reported
};
Discovery DiscoverDatabases(IUpdateServer& server);

int RunFleet(const FleetOptions& o, Console& c, const DatabaseConnector& connect);

}  // namespace xemy::app
