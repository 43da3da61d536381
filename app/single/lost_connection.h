// A connection that breaks halfway through an update: where it was, what the server kept, and
// what to do. The server rolls back the session's open unit (or the whole trial) when the
// session ends, so a rerun finishes the job.
#pragma once

#include <optional>
#include <string>

#include "app/single/database.h"
#include "app/single/run_view.h"
#include "host/dbu_error.h"

namespace xemy::app {

// Remembers the build and the detail line (task or script statement) the module last reported.
class WhereView : public IRunView {
 public:
  void Status(std::int32_t eEvent, const StatusValue& vParam) override;
  // "build 19.02.6, at 'SQL-Update 190206 (Statement 3 von 40)'"; empty before the first build.
  std::string Where() const;
  // The same with the build's step in hand: "build 19.02.6, step 4 of 41, at 'SQL-Update
  // 190206 (Statement 3 von 40)'".
  std::string WhereWithStep() const;

 private:
  std::string build_;
  std::string detail_;
  std::int32_t steps_ = 0;  // the build's steps, as it announced them
  std::int32_t done_ = 0;   // its steps done
};

bool ConnectionLost(const DatabaseSession& db);

// The version the database records, read over a fresh connection; nullopt when that fails too.
// The watch bounds the read when the server has one (a hung server must not hold the program).
std::optional<std::string> ReadVersionAfresh(const DatabaseConnector& connect, const std::string& connection,
                                             const std::string& kind, const WatchSettings* watch = nullptr);

// A run stopped by a signal: error 50512, its description led by where it stopped, what the
// server kept and what to do, then the failure that stopped the module. keptUnknown: a trial
// whose rollback cannot show that nothing was kept.
DBUError ExplainInterrupt(const DBUError& failure, const std::string& signal, const std::string& where, bool trial,
                          const std::optional<std::string>& versionNow, bool keptUnknown = false);

// The failure, its description led by what happened and what to do.
DBUError ExplainLostConnection(const DBUError& failure, const std::string& where, bool trial,
                               const std::optional<std::string>& versionNow);

}  // namespace xemy::app
