// What the fleet tells of finished databases: a line each, the summary at the end and the exit
// status it comes to.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/mask.h"
#include "app/fleet/discovery.h"
#include "app/fleet/fleet_options.h"
#include "app/fleet/fleet_targets.h"
#include "app/fleet/run_report.h"

namespace xemy::app {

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

// The fleet's JSON lines (app/protocol/line_protocol.h): a line of a database's run tagged with
// the database; a database's result; the summary.
nlohmann::ordered_json JsonTagged(const nlohmann::ordered_json& runLine, const std::string& database);
nlohmann::ordered_json JsonResult(const std::string& database, const DatabaseResult& r);
nlohmann::ordered_json JsonSummary(FleetCommand command, const std::vector<FleetSummaryEntry>& results,
                                   const std::string& stopReason, double seconds, int exit);
// A JSON line as the fleet writes it: every text in it through the masker.
std::string MaskedLine(const nlohmann::ordered_json& j, const Masker& mask);

// A line of a database's run as the fleet passes it on: the bytes of
// MaskedLine(JsonTagged(line, database)). A plain line with its type, without a database of its
// own and with nothing to mask is copied member by member instead of being built and written
// again: an update's thousand status lines cost the fleet little.
class LineTagger {
 public:
  LineTagger(std::string database, const Masker& mask);
  // line: an object (ChildLine::IsObject).
  std::string operator()(const ChildLine& line) const;

 private:
  std::string database_;
  const Masker* mask_;
  std::string member_;  // "database":"<name>" as MaskedLine writes it
};

// The JSON summary line of a runner whose share holds no database.
std::string EmptyShareSummaryLine();

// Where the summary goes in --log-dir (given).
std::string SummaryPath(const FleetOptions& o);

// The summary as summary.txt (or summary-K-of-N.txt) in --log-dir, when given. False, with a
// warning on stderr, when it could not be written.
bool WriteSummaryFile(const FleetOptions& o, Console& c, const std::string& summary);

// The run's figures into --metrics FILE, when given. False, with a warning on stderr, when it
// could not be written.
bool WriteMetrics(const FleetOptions& o, Console& c, const std::vector<FleetSummaryEntry>& results, double seconds,
                  bool success);

// The share a runner takes with --shard: how many of all, and each target with the identity
// it was shared by, so that runners can be compared.
void ShowShare(const FleetOptions& o, Console& c, const Masker& mask, std::size_t all,
               const std::vector<FleetTarget>& share);

// What discovery found (narrowed by the patterns: shown), before anything runs.
void ShowDiscovery(const FleetOptions& o, Console& c, const Masker& mask, const Discovery& found,
                   const Discovery& shown);

}  // namespace xemy::app
