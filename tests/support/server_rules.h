// Test support: rules for the in-memory update server, written the way the tests read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/dbu_error.h"
#include "platform/memory/memory_server.h"

namespace xemy::testing {

// The failure a server raises for a rule: its number, source srvDBU.
inline DBUError ServerError(std::int32_t number) {
  return DBUError(number, "srvDBU", "Serverfehler " + std::to_string(number));
}

// op with arguments matching argsRegex (any arguments when nullopt) answers result.
inline ServerRule Answers(std::string op, std::optional<std::string> argsRegex, RuleResult result) {
  ServerRule r;
  r.op = std::move(op);
  r.args = std::move(argsRegex);
  r.result = std::move(result);
  return r;
}

// op with arguments matching argsRegex fails with ServerError(number).
inline ServerRule Fails(std::string op, std::string argsRegex, std::int32_t number) {
  ServerRule r;
  r.op = std::move(op);
  r.args = std::move(argsRegex);
  r.error = ServerError(number);
  return r;
}

// Regular expression that matches the text exactly.
inline std::string Exactly(const std::string& text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

}  // namespace xemy::testing
