/*
 * Decides which target starts next in a fleet run and keeps the counts that decision needs; the
 * caller starts the processes and reports back. Next serves the canaries one at a time, then the
 * first pass in list order under the overall and per-server limits. Targets found locked once wait
 * until every first-pass target has ended. Finished turns a first lock into a revisit and counts
 * failures toward a stop, and GiveBack undoes a Next.
 */
#include "app/fleet/fleet_schedule.h"

#include <fmt/format.h>

#include <algorithm>

namespace xemy::app {

FleetScheduler::FleetScheduler(std::vector<std::string> serverOf, ScheduleLimits limits)
    : serverOf_(std::move(serverOf)), limits_(limits), started_(serverOf_.size()), inRevisit_(serverOf_.size()) {
  // Clamped so Next can always start something: parallel 0 becomes 1, and canary 5 with 3 targets
  // becomes 3.
  limits_.parallel = std::max(1, limits_.parallel);
  limits_.perServer = std::max(1, limits_.perServer);
  limits_.canary = std::clamp(limits_.canary, 0, static_cast<int>(serverOf_.size()));
}

std::optional<std::size_t> FleetScheduler::Next(double now) {
  if (!stopReason_.empty() || running_ >= limits_.parallel) return std::nullopt;
  const auto start = [&](std::size_t i) {
    started_[i] = true;
    ++running_;
    ++firstPassRunning_;
    ++onServer_[serverOf_[i]];
    while (nextFirst_ < started_.size() && started_[nextFirst_]) ++nextFirst_;
    return i;
  };
  const auto room = [&](std::size_t i) { return onServer_[serverOf_[i]] < limits_.perServer; };
  // The canaries one after another, alone.
  if (canaryDone_ < limits_.canary) {
    // A canary starts only when nothing else runs, so the per-server limit cannot hold it back.
    if (running_ > 0) return std::nullopt;
    return start(nextFirst_);
  }
  // The first pass in order; a target whose server is full waits, the ones behind it go on.
  for (std::size_t i = nextFirst_; i < started_.size(); ++i)
    if (!started_[i] && room(i)) return start(i);
  // Some first-pass target is still waiting for room on its server.
  if (nextFirst_ < started_.size()) return std::nullopt;
  // The locked ones once more, once the first pass is over: their holders had that long.
  if (firstPassRunning_ > 0) return std::nullopt;
  for (auto it = revisit_.begin(); it != revisit_.end(); ++it) {
    // A target that is not ready stays in the list for a later Next, and the ones behind it may go
    // first.
    if (!room(*it) || now < lockedAt_[*it] + limits_.retryLockedAfter) continue;
    const std::size_t i = *it;
    revisit_.erase(it);
    inRevisit_[i] = true;
    ++running_;
    ++onServer_[serverOf_[i]];
    return i;
  }
  return std::nullopt;
}

bool FleetScheduler::Finished(std::size_t target, Outcome outcome, double now) {
  --running_;
  --onServer_[serverOf_[target]];
  // A revisited target counts neither toward the first pass nor as a canary, and a second lock is
  // final.
  const bool again = inRevisit_[target];
  if (!again) --firstPassRunning_;
  const bool canary = !again && canaryDone_ < limits_.canary;
  if (canary) ++canaryDone_;
  if (outcome == Outcome::kLocked && !again && stopReason_.empty()) {
    revisit_.push_back(target);
    lockedAt_[target] = now;
    return false;
  }
  if (outcome == Outcome::kFailed) {
    ++failures_;
    if (canary)
      Stop("a canary database failed");
    else if (limits_.maxFailures > 0 && failures_ >= limits_.maxFailures)
      Stop(fmt::format("{} failure{} (--max-failures {})", failures_, failures_ == 1 ? "" : "s", limits_.maxFailures));
  }
  return true;
}

bool FleetScheduler::Done() const {
  if (running_ > 0) return false;
  return !stopReason_.empty() || (nextFirst_ == started_.size() && revisit_.empty());
}

std::vector<std::size_t> FleetScheduler::NeverStarted() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < started_.size(); ++i)
    if (!started_[i]) out.push_back(i);
  return out;
}

void FleetScheduler::GiveBack(std::size_t target) {
  --running_;
  --onServer_[serverOf_[target]];
  if (inRevisit_[target]) {
    inRevisit_[target] = false;
    // Put back at the front, so it is the first revisit tried again.
    revisit_.insert(revisit_.begin(), target);
    return;
  }
  --firstPassRunning_;
  started_[target] = false;
  nextFirst_ = std::min(nextFirst_, target);
}

void FleetScheduler::Stop(std::string reason) {
  if (stopReason_.empty()) stopReason_ = std::move(reason);
}

}  // namespace xemy::app
