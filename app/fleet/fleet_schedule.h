// Which database of a fleet run starts when: limits overall and per server, the canary
// databases one after another first, no new start after too many failures, a locked
// database tried once more at the end. Pure bookkeeping: the caller starts and reaps.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/protocol/line_protocol.h"

namespace xemy::app {

struct ScheduleLimits {
  int parallel = 4;     // databases at once in all
  int perServer = 2;    // at once on one server
  int canary = 0;       // the first ones, one after another; a failure among them stops the run
  int maxFailures = 0;  // after this many failures nothing more starts; 0: no limit
  // A locked database is tried again no sooner than this after it was found locked: the
  // update holding it gets that long to finish.
  double retryLockedAfter = 15;
};

class FleetScheduler {
 public:
  // serverOf[i]: the server of target i, in the order the targets run.
  FleetScheduler(std::vector<std::string> serverOf, ScheduleLimits limits);

  // A target to start now, or nullopt (limits reached, nothing left, or stopped). Call it
  // until it says nullopt after every start and every Finished.
  // now: seconds on any steady clock.
  std::optional<std::size_t> Next(double now = 0);
  // A started target ended. False when it was locked for the first time and will be tried
  // once more at the end (its outcome is not final yet).
  bool Finished(std::size_t target, Outcome outcome, double now = 0);

  // Nothing runs and nothing more will start.
  bool Done() const;
  // Why no more start, "" while the run goes on.
  const std::string& StopReason() const { return stopReason_; }
  // Targets that were never started; they were skipped once Done.
  std::vector<std::size_t> NeverStarted() const;
  int Running() const { return running_; }
  // A target Next gave that could not be started after all (the system lacked descriptors or
  // processes): it is as if it had not been given, and comes again with a later Next.
  void GiveBack(std::size_t target);
  // Nothing more starts (the run was interrupted); the running ones are waited for.
  void Stop(std::string reason);

 private:

  std::vector<std::string> serverOf_;
  ScheduleLimits limits_;
  std::size_t nextFirst_ = 0;         // first pass: targets before it have been started
  std::vector<std::size_t> revisit_;  // locked once, waiting for the end of the first pass
  std::map<std::size_t, double> lockedAt_;
  std::vector<bool> started_;
  std::vector<bool> inRevisit_;  // started the second time
  std::map<std::string, int> onServer_;
  int running_ = 0;
  int firstPassRunning_ = 0;
  int canaryDone_ = 0;
  int failures_ = 0;
  std::string stopReason_;
};

}  // namespace xemy::app
