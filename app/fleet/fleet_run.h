// A fleet run once its targets are known: each database in a process of its own as the
// schedule allows, followed until its end; a signal passed on to the running ones; a line (or
// a JSON result line) for every database as it finishes, and the summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/mask.h"
#include "app/fleet/fleet_options.h"
#include "app/fleet/fleet_targets.h"

namespace xemy::app {

// versions[i]: what target i records now, where it was read before the run; last: the
// module's last version. The exit status of the whole run.
int RunTargets(const FleetOptions& o, Console& c, const Masker& mask, std::vector<FleetTarget> targets,
               const std::vector<std::optional<std::string>>& versions, std::int32_t last);

}  // namespace xemy::app
