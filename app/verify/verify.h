// xemydbu verify: whether the database holds everything the release's builds up to its version
// put in place. The builds run again over it inside one transaction that is rolled back; what
// they would change is drift. Exit 0 clean, 1 drift found, 2 could not verify.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/interrupts.h"
#include "app/single/database.h"
#include "app/verify/drift.h"

namespace xemy::app {

struct VerifyOptions {
  std::string modulePath;
  bool allowRenamedModule = false;
  std::optional<std::string> connection;  // else XEMYDBU_CONNECTION
  bool json = false;
  std::optional<std::string> logFile;
  bool logOwnFile = false;  // the log only as a regular file reached through no link (the fleet's)
  std::int32_t lockWaitSeconds = 300;
  std::int32_t serverTimeoutSeconds = 120;
  Interrupts* interrupts = nullptr;
};

int RunVerify(const VerifyOptions& o, Console& c, const DatabaseConnector& connect);

// xemydbu repair: the release's builds up to the database's version run again over it, with the
// update's units, lock and watch, so that the tasks put back what is missing (every row of a
// client-field block, the columns of a group). The version stays; one history row records the
// repair. With trial, inside one transaction rolled back at the end. Exit 0 done, 1 failed, 2
// could not start.
struct RepairOptions {
  VerifyOptions replay;
  bool trial = false;
};
int RunRepair(const RepairOptions& o, Console& c, const DatabaseConnector& connect);

// What a verify found, for its views.
struct VerifyOutcome {
  std::string version;  // the database's, as verified
  std::vector<Finding> findings;
  std::size_t writes = 0;              // writes of the replay judged
  std::optional<std::string> failure;  // why it could not verify (all of it)
};

// Exit status of a verify: 0 clean, 1 drift found, 2 could not verify.
int VerifyExit(const VerifyOutcome& v);

// The plain report: findings grouped by build, then the verdict.
std::vector<std::string> VerifyLines(const VerifyOutcome& v);
// The JSON lines: one a finding, then the result.
std::vector<std::string> VerifyJsonLines(const VerifyOutcome& v);

}  // namespace xemy::app
