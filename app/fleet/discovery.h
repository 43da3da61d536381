// What the fleet asks a server before anything runs: the suite databases it holds, and the
// version each target records.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fleet/fleet_targets.h"
#include "app/single/database.h"
#include "host/update_server.h"

namespace xemy::app {

// The suite databases on the server a session is connected to, and the others seen there.
struct Discovery {
  std::string serverName;  // the server's own name for itself (@@SERVERNAME)
  std::vector<std::string> suite;
  std::vector<std::string> others;   // no version table of the suite
  std::vector<std::string> unknown;  // could not be looked into (offline, no access): run, so they are reported
  // Names no run is started on (a control character, ...), each with why: as a targets file's.
  std::vector<std::pair<std::string, std::string>> refused;
};
Discovery DiscoverDatabases(IUpdateServer& server);

// The version each target records, read over one session per server before anything runs:
// a database already at the module's last version is current, as its update would find it,
// without a process and a login of its own. nullopt where it cannot be read here (the
// database's own run then tells why).
std::vector<std::optional<std::string>> ReadVersions(const std::vector<FleetTarget>& targets,
                                                     const DatabaseConnector& connect);

}  // namespace xemy::app
