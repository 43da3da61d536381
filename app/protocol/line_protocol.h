// The JSON line protocol between a database's own run and the fleet that runs many.
#pragma once

namespace xemy::app {

// One per database, spelled as administrators and scripts read them.
enum class Outcome {
  kUpdated,      // brought up from one version to another
  kCurrent,      // nothing to do
  kFailed,       // the update (or the trial) failed, or its process ended without a result
  kLocked,       // another update holds it, also when tried once more at the end
  kUnreachable,  // no connection
  kNotSuite,     // no version table of the suite
  kSkipped,      // not started: the run stopped early
  kPassed,       // fleet trial: the update would go through
  kPending,      // fleet status: builds to run
  kInterrupted,  // stopped by a signal passed on from the fleet (or sent to its process)
};

inline const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kUpdated: return "updated";
    case Outcome::kCurrent: return "current";
    case Outcome::kFailed: return "failed";
    case Outcome::kLocked: return "locked";
    case Outcome::kUnreachable: return "unreachable";
    case Outcome::kNotSuite: return "not-suite";
    case Outcome::kSkipped: return "skipped";
    case Outcome::kPassed: return "passed";
    case Outcome::kPending: return "pending";
    case Outcome::kInterrupted: return "interrupted";
  }
  return "failed";
}

// Outcomes that need nobody's attention.
inline bool IsGood(Outcome outcome) {
  return outcome == Outcome::kUpdated || outcome == Outcome::kCurrent || outcome == Outcome::kPassed;
}

}  // namespace xemy::app
