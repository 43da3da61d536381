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

// xemydbu repair: verify's replay, kept. Inside one transaction, under the update's lock and
// watch, the release's builds up to the database's version run again (the office's conversions
// not) and what they changed is compared; that, and only when there is any, is kept as a whole
// with one history row; a clean database gets the history row alone. Stopped, cut or failed
// anywhere, nothing of it stays. With trial, it lists what it would write and keeps nothing.
// The version stays. Exit 0 done, 1 failed, 2 could not start.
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
  // The office's conversions the replay did not run, one line each: "why (since build N)".
  std::vector<std::string> notJudged;
  std::optional<std::string> failure;  // why it could not verify (all of it)
  std::optional<int> interrupted;      // the exit of a verify a signal stopped
};

// Exit status of a verify: 0 clean, 1 drift found, 2 could not verify.
int VerifyExit(const VerifyOutcome& v);

// The plain report: findings grouped by build, what was not judged, then (with verdict) the verdict.
std::vector<std::string> VerifyLines(const VerifyOutcome& v, bool verdict = true);
// The JSON lines: one a finding, then (with verdict) the result.
std::vector<std::string> VerifyJsonLines(const VerifyOutcome& v, bool verdict = true);

}  // namespace xemy::app
