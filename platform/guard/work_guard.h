// The promises an update server keeps for the work it is handed, kept in one place that every
// call of every server passes:
//
// - A unit is whole or absent. A failure of the session (see EndsTheWork) dooms the unit in
//   hand: every later call in it fails with that same failure, and it cannot commit. A task
//   that tolerates the failures of its own statements can never turn it into success.
// - A trial keeps nothing. A failure of the session dooms the trial: until its final rollback
//   every call, unit and commit fails with the trial's failure, so nothing runs outside the
//   trial while the host believes it runs inside. The trial ends only with that rollback.
// - An interrupt stops everything after it. Only the rollbacks of a unit or of the trial, the
//   update lock's release and a version read outside any unit or trial still reach the server.
//
// Failures of a statement itself (a SQL error, an object missing or present) doom nothing: they
// are the task's to judge.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/dbu_error.h"

namespace xemy {

class WorkGuard {
 public:
  WorkGuard() = default;
  // A server may be moved before it is used (never while another thread may interrupt it).
  WorkGuard(WorkGuard&& other) noexcept { *this = std::move(other); }
  WorkGuard& operator=(WorkGuard&& other) noexcept;

  // What a call is to the guard.
  enum class Call {
    kWork,      // anything the update does: refused once the work is doomed or interrupted
    kRollBack,  // undoes work or lets go of a lock: always goes through
    kHostRead,  // the host reads where the database stands: refused only inside doomed work
  };

  // Lock wait given up, server given up, connection lost, deadlock victim, the trial's or a
  // unit's transaction gone, interrupted: the session, not the statement, failed.
  static bool EndsTheWork(const DBUError& e);

  // Before a call reaches the server: throws the failure that doomed the work in hand, or the
  // interrupt.
  void Admit(Call call = Call::kWork) const;
  // A call failed with e: a failure of the session dooms the unit in hand and the trial.
  void Failed(const DBUError& e);

  void TrialBegun();
  void TrialEnded();
  // Open or doomed: a trial lasts until its rollback.
  bool InTrial() const { return trial_; }
  const std::optional<DBUError>& TrialDoom() const { return trialDoom_; }

  void UnitBegun();
  void UnitEnded();
  bool InUnit() const { return unit_; }
  // The failure that keeps the unit in hand from committing (its own, the trial's, the
  // interrupt), if any.
  std::optional<DBUError> CommitRefusal() const;

  // From any thread.
  void Interrupt(std::string why);
  bool Interrupted() const { return interrupted_.load(); }
  DBUError InterruptFailure(std::string source) const;

 private:
  bool trial_ = false;
  std::optional<DBUError> trialDoom_;
  bool unit_ = false;
  std::optional<DBUError> unitDoom_;
  std::atomic<bool> interrupted_{false};
  mutable std::mutex whyMutex_;
  std::string why_;
};

}  // namespace xemy
