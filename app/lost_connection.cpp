#include "app/lost_connection.h"

#include <fmt/format.h>

namespace xemy::app {

namespace {

// "Aktualisierung auf Build '19.02.6'" -> "19.02.6".
std::string BuildOf(const std::string& information) {
  const auto a = information.find('\'');
  const auto b = information.rfind('\'');
  if (a == std::string::npos || b <= a) return information;
  return information.substr(a + 1, b - a - 1);
}

}  // namespace

void WhereView::Status(std::int32_t eEvent, const StatusValue& vParam) {
  if (!vParam.IsText()) return;
  if (eEvent == eStatusInformation) {
    build_ = BuildOf(vParam.Text());
    detail_.clear();
  } else if (eEvent == eStatusDetailInformation && !vParam.Text().empty()) {
    detail_ = vParam.Text();
  }
}

std::string WhereView::Where() const {
  if (build_.empty()) return {};
  std::string where = "build " + build_;
  where += detail_.empty() ? std::string(", between its steps") : ", at '" + detail_ + "'";
  return where;
}

bool ConnectionLost(const DatabaseSession& db) { return db.connectionLost && db.connectionLost(); }

std::optional<std::string> ReadVersionAfresh(const DatabaseConnector& connect, const std::string& connection,
                                             const std::string& kind, const WatchSettings* watch) {
  try {
    DatabaseSession fresh = connect(connection);
    if (!fresh.server) return std::nullopt;
    if (watch && fresh.watch) fresh.watch->StartWatch(*watch, nullptr);
    return fresh.server->gsGetDBVersion(kind);
  } catch (...) {
    return std::nullopt;
  }
}

DBUError ExplainLostConnection(const DBUError& failure, const std::string& where, bool trial,
                               const std::optional<std::string>& versionNow) {
  // A script statement's failure carries the server's number in its text.
  const bool silent = failure.Number() == kErrServerNotAnswering ||
                      failure.Description().find("Fehlernummer: " + std::to_string(kErrServerNotAnswering)) !=
                          std::string::npos;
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
  return DBUError(failure.Number(), failure.Source(), text + "\n" + failure.Description());
}

}  // namespace xemy::app
