// xemydbu fleet update|trial|status: one database after another, or several at once, each run
// by this program's own single-database command in a process of its own and followed through
// its JSON stream; so every database is updated exactly as `xemydbu update` does it, and one
// that crashes or hangs stops nobody else.
#pragma once

#include "app/common/console.h"
#include "app/fleet/fleet_options.h"
#include "app/single/database.h"

namespace xemy::app {

// Checks the options, loads and narrows the targets, takes this runner's share and runs them.
int RunFleet(const FleetOptions& o, Console& c, const DatabaseConnector& connect);

}  // namespace xemy::app
