// Where a command finds its database: --connection, else the environment.
#pragma once

#include <optional>
#include <string>

namespace xemy::app {

// The environment variable that holds the connection string where no --connection is given.
inline constexpr const char* kConnectionVariable = "XEMYDBU_CONNECTION";

// The option's connection string, else XEMYDBU_CONNECTION's when set and not empty.
std::optional<std::string> ConnectionFrom(const std::optional<std::string>& option);

}  // namespace xemy::app
