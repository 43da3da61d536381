// One update at a time: before the module runs, the host takes an exclusive lock on the
// database that lives as long as its session; a second update finds it taken and stops.
#pragma once

#include "host/server_capabilities.h"

namespace xemy::app {

// The lock every update takes, whatever module release runs; the server names it after its
// database too (see IUpdateLock), so updates of two databases do not exclude each other.
inline constexpr const char* kUpdateLockResource = "XemyDBU.Update";

using xemy::IUpdateLock;
using xemy::LockAttempt;

}  // namespace xemy::app
