// The commands of xemydbu, callable in process (the program's main only parses options).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/exit_status.h"
#include "app/single/database.h"
#include "app/common/interrupts.h"

namespace xemy::app {

struct VersionOptions {
  std::string modulePath;
};

struct PlanOptions {
  std::string modulePath;
  bool allowRenamedModule = false;  // a module named for another release than the program's
  std::optional<std::string> from;
};

struct StatusOptions {
  std::string modulePath;
  bool allowRenamedModule = false;  // a module named for another release than the program's
  std::optional<std::string> connection;  // else XEMYDBU_CONNECTION
  bool json = false;                      // one result line
};

struct UpdateOptions {
  std::string modulePath;
  bool allowRenamedModule = false;  // a module named for another release than the program's
  bool dryRun = false;
  bool trial = false;                     // the whole update in one transaction, rolled back
  std::optional<std::string> connection;  // else XEMYDBU_CONNECTION
  std::optional<std::string> from;        // dry run only
  std::optional<std::string> to;
  std::optional<std::int32_t> installMode;
  std::optional<std::string> answers;     // dry run only
  bool traceCalls = false;                // dry run only
  bool json = false;
  std::optional<std::string> logFile;
  bool logOwnFile = false;  // the log only as a regular file reached through no link (the fleet's)
  // A statement blocked by another session this long is cancelled and the update stops;
  // 0 waits without limit (still reporting the wait).
  std::int32_t lockWaitSeconds = 300;
  // A server that has not answered this long is given up like a lost connection.
  std::int32_t serverTimeoutSeconds = 120;
  // Where SIGINT, SIGTERM and SIGHUP arrive; nullptr: the process's own.
  Interrupts* interrupts = nullptr;
};


// The program's version (the project's, set at build time).
const char* ProgramVersion();

// --version: the program's version, then the module found where the program loads it from and
// the release it serves. Exit 2 when there is no loadable module there.
int RunVersion(const VersionOptions& o, Console& c);
int RunPlan(const PlanOptions& o, Console& c);
int RunStatus(const StatusOptions& o, Console& c, const DatabaseConnector& connect);
int RunUpdate(const UpdateOptions& o, Console& c, const DatabaseConnector& connect);

// The last version of the module at modulePath, the one every update goes to; throws
// SetupError when there is no loadable module there.
std::int32_t ModuleLastVersion(const std::string& modulePath, bool allowRenamedModule);

}  // namespace xemy::app
