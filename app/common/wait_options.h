// --lock-wait and --server-timeout: whole seconds, within what the server can take. SQL
// Server's SET LOCK_TIMEOUT holds milliseconds in an int, so 2147483 s is the most either may
// be. The single update checks them before anything runs, and the fleet, which hands them to
// each database's update, checks them once with the same rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace xemy::app {

inline constexpr std::int64_t kMaxWaitSeconds = 2147483;

// What is wrong with the value text of --lock-wait (0: wait without limit) or --server-timeout
// (at least 1), without the option's name; nullopt when it is fine.
std::optional<std::string> WaitSecondsMistake(const std::string& option, const std::string& text);

// The same, led by the option's name as the command line's errors are: "--lock-wait: ...".
std::optional<std::string> WaitOptionMistake(const std::string& option, const std::string& text);

// Whether the fleet passes this option to each database's update with a wait's bounds.
bool IsWaitOption(const std::string& option);

}  // namespace xemy::app
