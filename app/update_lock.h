// One update at a time: before the module runs, the host takes an exclusive lock on the
// database that lives as long as its session; a second update finds it taken and stops.
#pragma once

#include <string>

namespace xemy::app {

// The lock every update takes, whatever module release runs.
inline constexpr const char* kUpdateLockResource = "XemyDBU.Update";

struct LockAttempt {
  bool acquired = false;
  // When not acquired: the session holding the lock as the server describes it (host,
  // program, login), or why it cannot be seen.
  std::string holder;
};

class IUpdateLock {
 public:
  virtual ~IUpdateLock() = default;
  // Does not wait: a lock held by someone else is reported at once.
  virtual LockAttempt TryAcquire(const std::string& resource) = 0;
  virtual void Release(const std::string& resource) = 0;
};

}  // namespace xemy::app
