// The file names in --log-dir: each database's log (a function of the target alone) and the
// runner's summary ("summary.txt", or "summary-K-of-N.txt" for --shard K/N).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/fleet/fleet_targets.h"

namespace xemy::app {

std::string LogNameOf(const FleetTarget& t);
std::string SummaryFileName(const std::optional<std::string>& shard);
// LogNameOf of each target, in their order.
std::vector<std::string> LogNames(const std::vector<FleetTarget>& targets);

}  // namespace xemy::app
