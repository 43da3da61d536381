// What a fleet run is told: the command, where its databases come from, the limits of the
// schedule and what each database's run gets passed on.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/interrupts.h"
#include "app/fleet/fleet_schedule.h"

namespace xemy::app {

enum class FleetCommand { kUpdate, kTrial, kStatus, kVerify, kRepair };
inline const char* FleetCommandName(FleetCommand command) {
  switch (command) {
    case FleetCommand::kUpdate: return "update";
    case FleetCommand::kTrial: return "trial";
    case FleetCommand::kStatus: return "status";
    case FleetCommand::kVerify: return "verify";
    case FleetCommand::kRepair: return "repair";
  }
  return "update";
}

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
  std::optional<std::string> metricsFile;  // the run's figures for monitoring, replaced whole
  bool json = false;
  PassedOptions passed;
  // Where SIGINT, SIGTERM and SIGHUP arrive; nullptr: the process's own.
  Interrupts* interrupts = nullptr;
  // After a signal: how long the running databases get to stop before they are killed.
  double interruptGraceSeconds = 30;
};

}  // namespace xemy::app
