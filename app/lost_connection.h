// A connection that breaks halfway through an update: where it was, what the server kept, and
// what to do. The server rolls back the session's open unit (or the whole trial) when the
// session ends, so a rerun finishes the job.
#pragma once

#include <optional>
#include <string>

#include "app/database.h"
#include "app/run_view.h"
#include "errors/dbu_error.h"

namespace xemy::app {

// Remembers the build and the detail line (task or script statement) the module last reported.
class WhereView : public IRunView {
 public:
  void Status(std::int32_t eEvent, const StatusValue& vParam) override;
  // "build 19.02.6, at 'SQL-Update 190206 (Statement 3 von 40)'"; empty before the first build.
  std::string Where() const;

 private:
  std::string build_;
  std::string detail_;
};

bool ConnectionLost(const DatabaseSession& db);

// The version the database records, read over a fresh connection; nullopt when that fails too.
// The watch bounds the read when the server has one (a hung server must not hold the program).
std::optional<std::string> ReadVersionAfresh(const DatabaseConnector& connect, const std::string& connection,
                                             const std::string& kind, const WatchSettings* watch = nullptr);

// The failure, its description led by what happened and what to do.
DBUError ExplainLostConnection(const DBUError& failure, const std::string& where, bool trial,
                               const std::optional<std::string>& versionNow);

}  // namespace xemy::app
