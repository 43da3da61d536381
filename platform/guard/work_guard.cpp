/*
 * Keeps the doom and interrupt state that decides whether a server call may proceed. Failed
 * records the first session failure against the open unit and trial, Admit and CommitRefusal
 * replay it, and the Begun/Ended calls clear it. Interrupt may come from another thread: the flag
 * is atomic, and the reason sits behind a mutex.
 */
#include "platform/guard/work_guard.h"

#include <array>

namespace xemy {

namespace {

// Only these numbers count as session failures; any other number leaves the unit and trial
// undoomed.
constexpr std::array kSessionFailures{kErrLockWaitExceeded, kErrServerNotAnswering, kErrConnectionLost,
                                      kErrDeadlockVictim,   kErrTrialTransactionLost, kErrUnitTransactionLost,
                                      kErrInterrupted};

}  // namespace

WorkGuard& WorkGuard::operator=(WorkGuard&& other) noexcept {
  if (this == &other) return *this;
  trial_ = other.trial_;
  trialDoom_ = std::move(other.trialDoom_);
  unit_ = other.unit_;
  unitDoom_ = std::move(other.unitDoom_);
  // The flag is read from and written to separately; the move therefore depends on no concurrent
  // Interrupt.
  interrupted_.store(other.interrupted_.load());
  why_ = std::move(other.why_);
  return *this;
}

bool WorkGuard::EndsTheWork(const DBUError& e) {
  // By number alone: Babelfish gives PostgreSQL's deadlock SQL Server's 1205 too.
  for (const auto n : kSessionFailures)
    if (e.Number() == n) return true;
  return false;
}

void WorkGuard::Admit(Call call) const {
  // Rollbacks are checked first, so neither an interrupt nor a doom can block undoing work.
  if (call == Call::kRollBack) return;
  // After an interrupt, any call inside a unit or trial is refused, even a host read; only a host
  // read outside both gets past.
  if (Interrupted() && (call == Call::kWork || unit_ || trial_)) throw InterruptFailure("");
  if (call == Call::kHostRead && !unit_ && !trial_) return;
  // The unit's own failure is thrown before the trial's when both are doomed.
  if (unitDoom_) throw *unitDoom_;
  if (trialDoom_) throw *trialDoom_;
}

void WorkGuard::Failed(const DBUError& e) {
  if (!EndsTheWork(e)) return;
  // The first session failure stays; a later one never replaces it.
  if (unit_ && !unitDoom_) unitDoom_ = e;
  if (trial_ && !trialDoom_) trialDoom_ = e;
}

void WorkGuard::TrialBegun() {
  trial_ = true;
  trialDoom_.reset();
}

void WorkGuard::TrialEnded() {
  trial_ = false;
  trialDoom_.reset();
}

void WorkGuard::UnitBegun() {
  unit_ = true;
  unitDoom_.reset();
}

void WorkGuard::UnitEnded() {
  unit_ = false;
  unitDoom_.reset();
}

std::optional<DBUError> WorkGuard::CommitRefusal() const {
  if (unitDoom_) return unitDoom_;
  if (trialDoom_) return trialDoom_;
  if (Interrupted()) return InterruptFailure("");
  return std::nullopt;
}

void WorkGuard::Interrupt(std::string why) {
  {
    const std::lock_guard<std::mutex> lock(whyMutex_);
    // The check happens under the lock, so of two racing interrupts only the first stores its
    // reason.
    if (interrupted_.load()) return;  // the first reason stands
    why_ = std::move(why);
  }
  // The flag is set only after why_ is written, so a reader who sees it set finds the reason.
  interrupted_.store(true);
}

DBUError WorkGuard::InterruptFailure(std::string source) const {
  std::string why;
  {
    const std::lock_guard<std::mutex> lock(whyMutex_);
    why = why_;
  }
  // The source is left as passed (empty from Admit), so callers can name the refused operation
  // themselves.
  return DBUError(kErrInterrupted, std::move(source),
                  "Die Aktualisierung wurde unterbrochen" + (why.empty() ? std::string() : " (" + why + ")") +
                      ". Die laufende Anweisung ist abgebrochen, die offene Arbeitseinheit wird zurückgerollt; was vor "
                      "ihr festgeschrieben war, bleibt.");
}

}  // namespace xemy
