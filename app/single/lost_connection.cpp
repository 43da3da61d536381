/*
 * Follows where a running update stands and builds the messages for a run that a signal or a
 * broken connection stopped. WhereView reads the module's status events: an information event
 * opens a new build and clears the detail and the step counts, an initialize event with a number
 * sets the build's step total, and each update event counts one step done. ExplainInterrupt and
 * ExplainLostConnection take a position text like the one WhereView gives, plus a version read
 * over a new session by ReadVersionAfresh. They put that text ahead of the failure's own
 * description.
 */
#include "app/single/lost_connection.h"

#include <fmt/format.h>

#include <algorithm>

namespace xemy::app {

namespace {

// "Aktualisierung auf Build '19.02.6'" -> "19.02.6".
std::string BuildOf(const std::string& information) {
  // The first and the last quote bound the build; with no quote, or a single one (then b equals
  // a), the text is kept whole.
  const auto a = information.find('\'');
  const auto b = information.rfind('\'');
  if (a == std::string::npos || b <= a) return information;
  return information.substr(a + 1, b - a - 1);
}

}  // namespace

void WhereView::Status(std::int32_t eEvent, const StatusValue& vParam) {
  // Only a numeric initialize resets the counts; one without a number leaves them as they stand.
  if (eEvent == eStatusInitialize && vParam.IsLong()) {
    steps_ = vParam.Long();
    done_ = 0;
  } else if (eEvent == eStatusUpdate) {
    ++done_;
  }
  // From here on only text values matter: a numeric or record value has already been counted
  // above.
  if (!vParam.IsText()) return;
  if (eEvent == eStatusInformation) {
    build_ = BuildOf(vParam.Text());
    detail_.clear();
    // A new build drops the previous build's detail and counts, so a detail or step of the earlier
    // build never shows under the new one.
    steps_ = done_ = 0;
  } else if (eEvent == eStatusDetailInformation && !vParam.Text().empty()) {
    detail_ = vParam.Text();
  }
}

std::string WhereView::Where() const {
  // No information event has come yet; ExplainInterrupt turns this empty text into "before the
  // first build".
  if (build_.empty()) return {};
  std::string where = "build " + build_;
  where += detail_.empty() ? std::string(", between its steps") : ", at '" + detail_ + "'";
  return where;
}

std::string WhereView::WhereWithStep() const {
  if (build_.empty()) return {};
  // Worked example: 41 steps with 3 done gives "step 4 of 41"; with all 41 done it still gives
  // "step 41 of 41".
  std::string where = "build " + build_;
  // The step in hand is the one after those done; the last one stays the last.
  if (steps_ > 0) where += fmt::format(", step {} of {}", std::min(done_ + 1, steps_), steps_);
  where += detail_.empty() ? std::string(", between its steps") : ", at '" + detail_ + "'";
  return where;
}

// An unset callback means the server cannot tell, which counts as not lost.
bool ConnectionLost(const DatabaseSession& db) { return db.connectionLost && db.connectionLost(); }

std::optional<std::string> ReadVersionAfresh(const DatabaseConnector& connect, const std::string& connection,
                                             const std::string& kind, const WatchSettings* watch) {
  try {
    // A failure to connect, to start the watch or to read gives nullopt, and so does a session
    // without a server; the fresh session goes out of scope on return.
    DatabaseSession fresh = connect(connection);
    if (!fresh.server) return std::nullopt;
    // The read is bounded only when both the settings and the server's watch exist.
    if (watch && fresh.watch) fresh.watch->StartWatch(*watch, nullptr);
    return fresh.server->gsGetDBVersion(kind);
  } catch (...) {
    return std::nullopt;
  }
}

DBUError ExplainInterrupt(const DBUError& failure, const std::string& signal, const std::string& where, bool trial,
                          const std::optional<std::string>& versionNow, bool keptUnknown) {
  // Example: signal "SIGINT" and where "build 19.02.6, at 'x'" give "Interrupted by SIGINT at
  // build 19.02.6, at 'x'. ".
  std::string text = "Interrupted by " + signal + " " + (where.empty() ? std::string("before the first build") : "at " + where) + ". ";
  // Three endings: a trial whose rollback cannot show that nothing was kept, a trial rolled back
  // cleanly, and a normal update that keeps what it committed.
  if (trial && keptUnknown) {
    text += fmt::format("The trial was rolled back, but it cannot show that nothing was kept (the database reports "
                        "{}). Check the database before an update.",
                        versionNow.value_or("an unknown version"));
  } else if (trial) {
    text += "The trial was rolled back: nothing was kept";
    text += versionNow ? fmt::format(", the database is back at {}. ", *versionNow) : std::string(". ");
    text += "Run the trial again when there is time for it.";
  } else {
    text += "The unit of work in hand (a task, a script statement or a version record) was rolled back; everything "
            "committed before it stays. ";
    text += versionNow ? fmt::format("The database records version {}. ", *versionNow)
                       : std::string("The recorded version could not be read; xemydbu status shows it. ");
    text += "Run the update again: it goes on from the recorded version and does only what is missing.";
  }
  // The number becomes kErrInterrupted whatever the failure's number was; the source is kept, and
  // the original description follows the explanation after a newline.
  return DBUError(kErrInterrupted, failure.Source(), text + "\n" + failure.Description());
}

DBUError ExplainLostConnection(const DBUError& failure, const std::string& where, bool trial,
                               const std::optional<std::string>& versionNow) {
  // A script statement's failure (50001) carries the server's number inside.
  const bool silent = failure.Number() == kErrServerNotAnswering || failure.InnerNumber() == kErrServerNotAnswering;
  // "during" and the position appear only when the position is known.
  std::string text = silent
                         ? "The server stopped answering" + (where.empty() ? std::string() : " during " + where) +
                               "; the program gave the connection up. "
                         : "The connection to the database was lost" +
                               (where.empty() ? std::string() : " during " + where) + ". ";
  if (trial) {
    text += "The server rolled back the trial's transaction: nothing was kept. Run the trial again.";
  } else {
    text += "The server rolled back the unit of work in hand (a task, a script statement or a version record); "
            "everything committed before it stays. ";
    text += versionNow ? fmt::format("The database records version {}. ", *versionNow)
                       : std::string("The recorded version could not be read (the server is not reachable); "
                                     "xemydbu status shows it. ");
    text += "Run the update again: it goes on from the recorded version and does only what is missing.";
  }
  // Unlike ExplainInterrupt, this keeps the failure's own number and inner number, so callers can
  // still tell a silent server from a dropped one.
  return DBUError(failure.Number(), failure.Source(), text + "\n" + failure.Description(), failure.InnerNumber());
}

}  // namespace xemy::app
