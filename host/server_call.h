// One call of the module on its update server, as a call trace shows it.
#pragma once

#include <string>

namespace xemy {

struct ServerCall {
  std::string op;    // operation name, e.g. "gExecute"
  std::string args;  // rendered arguments
  friend bool operator==(const ServerCall&, const ServerCall&) = default;
};

}  // namespace xemy
