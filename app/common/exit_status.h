// The exit statuses every command of xemydbu ends with.
#pragma once

namespace xemy::app {

// Exit statuses: 0 done, 1 the update (or a script check) failed, 2 a usage or setup error
// (nothing was changed).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// The command did its work, but part of what it printed or logged was lost (a full disk):
// the warning on stderr says what.
inline constexpr int kExitRecordLost = 3;
// A run a signal stopped ends with 128 + the signal (InterruptedExit): 129 SIGHUP, 130 SIGINT,
// 143 SIGTERM.

}  // namespace xemy::app
