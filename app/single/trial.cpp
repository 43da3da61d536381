/*
 * Ends a trial by rolling back its transaction, then reading the version back from the server and
 * comparing it with the source version. Anything that leaves doubt about what stayed sets
 * keptUnknown and a failure in the result; a rollback or read that cannot be done at all is thrown
 * as a SetupError.
 */
#include "app/single/trial.h"

#include <fmt/format.h>

#include "app/common/module_loader.h"
#include "app/common/version_arg.h"
#include "app/single/command_support.h"
#include "host/dbupdate.h"

namespace xemy::app {

void EndTrial(TrialGuard& trial, IUpdateServer& server, std::int32_t source, RunResult& result) {
  try {
    // Only a DBUError is caught here; other exceptions from the rollback propagate to the caller.
    trial.RollBack();
  } catch (const DBUError& e) {
    // Rolled back, but not the transaction the trial began: what ran in between may stay.
    if (e.Number() != kErrTrialTransactionLost) throw SetupError("the trial could not be rolled back: " + DescribeFailure(e));
    // A lost trial transaction is not thrown: it becomes the run's failure, so the version check
    // below still runs.
    result.keptUnknown = true;
    result.failure = e;
  }
  try {
    result.versionRestored = server.gsGetDBVersion(kVersionKind);
  } catch (const std::exception& e) {
    // The rollback may have worked, but without the version nobody can tell, so this is a setup
    // error.
    throw SetupError("the trial could not be rolled back: " + DescribeFailure(AsDBUError(e)) +
                     ". The server rolls back the open transaction when the session ends; check the database "
                     "version before anything else.");
  }
  // A version, not a text: the database may spell it otherwise (19.2.0).
  const auto restored = ParseVersion(result.versionRestored);
  // A version that cannot be parsed counts as not restored.
  if (!restored || *restored != source) {
    result.keptUnknown = true;
    // Replaces any earlier failure, but keeps its number and description at the end of the new
    // message.
    result.failure = DBUError(kErrInternal, "xemydbu",
                              fmt::format("after the trial the database reports {} instead of {}: something was "
                                          "kept. Check the database before an update.{}",
                                          result.versionRestored, FormatVersion(source),
                                          result.failure ? " The trial had failed with error " +
                                                               std::to_string(result.failure->Number()) + ": " +
                                                               result.failure->Description()
                                                         : std::string()));
  }
}

}  // namespace xemy::app
