// The JSON line protocol: how a database's own run tells the fleet what it does, and how the
// fleet tells its caller. One JSON object a line, written and flushed as it happens; "type"
// names the line. A reader goes by the fields, never by their order, and passes over types and
// fields it does not know.
//
// Written by `xemydbu update --json` and `xemydbu status --json` (app/single/run_view.cpp:
// JsonView, WriteSetupResult, WriteStatusResult); read by the fleet (app/fleet/run_report.cpp:
// RunReport), which decides each database's outcome from it. The fleet looks a line through
// before it parses it (app/fleet/child_line.h): a line in the form line::Text writes is known by
// its type without being built, and passed on by copying its members.
//
// A database's run, in this order:
//   plan     once, before the first build: from, to (version numbers, 190221), steps (the
//            builds to run; 0: nothing to do), trial (a trial only)
//   warning  right after the plan, when other sessions use the database: kind ("sessions"),
//            visible, sessions (each: id, host, program, login, openTransaction), message
//   status   every host event: event (its number), value (null, a number, a text, or for a log
//            entry [source, text, marker]; a finished build is ["Datenbankupdate", ..., "--> OK"])
//   call     every update server call, where traced: op, args
//   waiting  a statement that waits, whenever reported: reason (blocked, unseen, deadlock),
//            seconds, session, host, program, login, openTransaction, statement, where, why,
//            attempt, of, message
//   result   last, once: ok; a failure adds number, description, source, version (where it
//            stopped) and interrupted (the signal that stopped it); a trial adds trial, restored,
//            keptUnknown.
// A run that cannot start writes its result line alone: ok false, exit, error, reason (one of
// the setup reasons below). status --json writes its result line alone: ok, version, last,
// pending.
//
// `xemydbu verify --json` and `xemydbu repair --json`: plan (from the release's first build to
// the database's version; trial true for verify and repair --trial), every status line of the
// replay and the waiting lines as an update writes them, one finding a difference (build, task,
// statement, object, expected, found, kind: missing, different or unknown: a row-writing
// statement the release's table does not name), then result. verify's: ok (verified), clean,
// version, findings, missing, different, unknown, notJudged (the office's conversions left
// alone, one text each), exit; a failure adds error, a signal interrupted (true) with its exit.
// repair's: ok, version, trial, findings (put back, or that would be), exit; a failure (or a
// signal) adds error.
//
// The fleet's own stream (fleet --json, written by app/fleet): discovered first with
// --discover (databases, unknown, others, leftOut; refused, where a name cannot be run on: each
// with its database and error); share with --shard (shard, of: the targets
// of all runners, targets: each one this runner takes with its database and identity, the key
// shares are cut by); every line of each database's run but its
// result, with database right after type (taken in rounds at most a quarter second apart); a result line per database (database, outcome, from,
// to, the fields of its run's own result line, seconds); summary last (counts by outcome,
// stopped, seconds, exit).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/common/module_loader.h"

namespace xemy::app {

namespace line {

inline constexpr const char* kType = "type";

// The values of "type".
namespace type {
inline constexpr const char* kPlan = "plan";
inline constexpr const char* kWarning = "warning";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kCall = "call";
inline constexpr const char* kWaiting = "waiting";
inline constexpr const char* kResult = "result";
// The fleet's own.
inline constexpr const char* kDiscovered = "discovered";
inline constexpr const char* kShare = "share";
inline constexpr const char* kSummary = "summary";
// verify's: one a difference, then its result.
inline constexpr const char* kFinding = "finding";
}  // namespace type

namespace field {
// plan
inline constexpr const char* kFrom = "from";
inline constexpr const char* kTo = "to";
inline constexpr const char* kSteps = "steps";
inline constexpr const char* kTrial = "trial";  // also result
// warning; host, program, login and openTransaction also of waiting
inline constexpr const char* kKind = "kind";
inline constexpr const char* kVisible = "visible";
inline constexpr const char* kSessions = "sessions";
inline constexpr const char* kId = "id";
inline constexpr const char* kHost = "host";
inline constexpr const char* kProgram = "program";
inline constexpr const char* kLogin = "login";
inline constexpr const char* kOpenTransaction = "openTransaction";
inline constexpr const char* kMessage = "message";  // also waiting
// status
inline constexpr const char* kEvent = "event";
inline constexpr const char* kValue = "value";
// call
inline constexpr const char* kOp = "op";
inline constexpr const char* kArgs = "args";
// waiting
inline constexpr const char* kReason = "reason";  // also result
inline constexpr const char* kSeconds = "seconds";  // also the fleet's result and summary
inline constexpr const char* kSession = "session";
inline constexpr const char* kStatement = "statement";
inline constexpr const char* kWhere = "where";
inline constexpr const char* kWhy = "why";
inline constexpr const char* kAttempt = "attempt";
inline constexpr const char* kOf = "of";
// result
inline constexpr const char* kOk = "ok";
inline constexpr const char* kNumber = "number";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kSource = "source";
inline constexpr const char* kVersion = "version";
inline constexpr const char* kInterrupted = "interrupted";
inline constexpr const char* kRestored = "restored";
inline constexpr const char* kKeptUnknown = "keptUnknown";
inline constexpr const char* kExit = "exit";  // also the fleet's summary
inline constexpr const char* kError = "error";
inline constexpr const char* kLast = "last";
inline constexpr const char* kPending = "pending";
// the fleet's own lines
inline constexpr const char* kDatabase = "database";
inline constexpr const char* kOutcome = "outcome";
inline constexpr const char* kDatabases = "databases";
inline constexpr const char* kUnknown = "unknown";
inline constexpr const char* kOthers = "others";
inline constexpr const char* kLeftOut = "leftOut";
inline constexpr const char* kRefused = "refused";
inline constexpr const char* kCounts = "counts";
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kShard = "shard";
inline constexpr const char* kTargets = "targets";
inline constexpr const char* kIdentity = "identity";
// verify's finding (kind: missing, different, unknown; statement as waiting's) and result
inline constexpr const char* kBuild = "build";
inline constexpr const char* kTask = "task";
inline constexpr const char* kObject = "object";
inline constexpr const char* kExpected = "expected";
inline constexpr const char* kFound = "found";
inline constexpr const char* kClean = "clean";
inline constexpr const char* kFindings = "findings";
inline constexpr const char* kMissing = "missing";
inline constexpr const char* kDifferent = "different";
inline constexpr const char* kNotJudged = "notJudged";  // the office's conversions left alone, one text each
}  // namespace field

// The warning's kind: other sessions use the database.
inline constexpr const char* kSessionsWarning = "sessions";

// The reasons of a waiting line.
namespace waiting {
inline constexpr const char* kBlocked = "blocked";
inline constexpr const char* kUnseen = "unseen";
inline constexpr const char* kDeadlock = "deadlock";
}  // namespace waiting

// A line as written: the object on one line, bytes that are no UTF-8 replaced.
inline std::string Text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A text field of a line read; "" where it is missing or no text.
inline std::string TextField(const nlohmann::ordered_json& j, const char* name) {
  const auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The type of a line read; "" for a line without one.
inline std::string TypeOf(const nlohmann::ordered_json& j) { return TextField(j, kType); }

}  // namespace line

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
  kClean,        // fleet verify: everything in place
  kDrifted,      // fleet verify: findings
  kRepaired,     // fleet repair: the builds ran again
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
    case Outcome::kClean: return "clean";
    case Outcome::kDrifted: return "drifted";
    case Outcome::kRepaired: return "repaired";
  }
  return "failed";
}

// Outcomes that need nobody's attention.
inline bool IsGood(Outcome outcome) {
  return outcome == Outcome::kUpdated || outcome == Outcome::kCurrent || outcome == Outcome::kPassed ||
         outcome == Outcome::kClean || outcome == Outcome::kRepaired;
}

// What kept a run from starting: the kind of its SetupError, the reason its result line
// gives, and the outcome the fleet reads from that reason.
struct SetupReason {
  SetupKind kind;
  const char* reason;
  Outcome outcome;
};
inline constexpr SetupReason kSetupReasons[] = {
    {SetupKind::kOther, "setup", Outcome::kFailed},
    {SetupKind::kUnreachable, "unreachable", Outcome::kUnreachable},
    {SetupKind::kLocked, "locked", Outcome::kLocked},
    {SetupKind::kNotSuite, "not-suite", Outcome::kNotSuite},
    {SetupKind::kInterrupted, "interrupted", Outcome::kInterrupted},
};

inline const char* SetupReasonOf(SetupKind kind) {
  for (const auto& r : kSetupReasons)
    if (r.kind == kind) return r.reason;
  return kSetupReasons[0].reason;
}

// A reason no entry names (from a newer or older program) is a failure, as "setup" is.
inline Outcome OutcomeOfSetupReason(std::string_view reason) {
  for (const auto& r : kSetupReasons)
    if (reason == r.reason) return r.outcome;
  return Outcome::kFailed;
}

}  // namespace xemy::app
