// A trial: the whole update inside one transaction, rolled back whatever happens.
#pragma once

#include <cstdint>

#include "app/single/run_view.h"
#include "host/server_capabilities.h"
#include "host/update_server.h"

namespace xemy::app {

// Rolls the trial back when the run leaves its scope any other way than through RollBack.
class TrialGuard {
 public:
  explicit TrialGuard(ITrialTransaction* trial) : trial_(trial) {}
  ~TrialGuard() {
    if (!open_) return;
    try {
      trial_->RollBackTrial();
    } catch (...) {
      // The session's end rolls the transaction back on the server.
    }
  }
  TrialGuard(const TrialGuard&) = delete;
  TrialGuard& operator=(const TrialGuard&) = delete;
  void Begin() {
    if (!trial_) return;
    trial_->BeginTrial();
    open_ = true;
  }
  void RollBack() {
    if (!open_) return;
    open_ = false;
    trial_->RollBackTrial();
  }
  // Keeps the whole transaction (repair); the server rolls it back and throws when it cannot
  // keep it whole.
  void Commit() {
    if (!open_) return;
    open_ = false;
    trial_->CommitTrial();
  }

 private:
  ITrialTransaction* trial_;
  bool open_ = false;
};

// Rolls the trial back and checks that the source version is back; a failed rollback is a
// setup error, since nobody can tell what the database holds.
void EndTrial(TrialGuard& trial, IUpdateServer& server, std::int32_t source, RunResult& result);

}  // namespace xemy::app
