/*
 * Returns the given option, else XEMYDBU_CONNECTION unless it is unset or empty, else nothing.
 */
#include "app/common/connection.h"

#include <cstdlib>

namespace xemy::app {

std::optional<std::string> ConnectionFrom(const std::optional<std::string>& option) {
  if (option) return option;
  if (const char* env = std::getenv(kConnectionVariable); env && *env) return std::string(env);
  return std::nullopt;
}

}  // namespace xemy::app
