// Test support: the units of work in a memory server's call trace (SetTraceUnits(true)), and
// what a transactional server would keep of the calls: those of committed units and those
// outside any unit, none of a unit rolled back or left open.
//
// A commit that a rule fails still shows as "CommitUnit" in the trace; tests of that case read
// the server's versions, which the failed commit restored.
#pragma once

#include <string>
#include <vector>

#include "platform/memory/memory_server.h"

namespace xemy::testing {

struct TracedUnit {
  std::vector<ServerCall> calls;  // between its BeginUnit and its end
  std::string end;                // "CommitUnit", "RollBackUnit", or "" while still open
};

struct UnitTrace {
  std::vector<TracedUnit> units;
  std::vector<ServerCall> outside;  // calls outside every unit
  std::vector<ServerCall> kept;
  int nested = 0;                   // BeginUnit calls inside an open unit
  int stray = 0;                    // CommitUnit or RollBackUnit without an open unit
};

inline UnitTrace ReadUnits(const std::vector<ServerCall>& calls) {
  UnitTrace t;
  bool open = false;
  for (const auto& c : calls) {
    if (c.op == "BeginUnit") {
      if (open) ++t.nested;
      t.units.push_back(TracedUnit{});
      open = true;
    } else if (c.op == "CommitUnit" || c.op == "RollBackUnit") {
      if (!open) {
        ++t.stray;
        continue;
      }
      t.units.back().end = c.op;
      if (c.op == "CommitUnit") t.kept.insert(t.kept.end(), t.units.back().calls.begin(), t.units.back().calls.end());
      open = false;
    } else if (open) {
      t.units.back().calls.push_back(c);
    } else {
      t.outside.push_back(c);
      t.kept.push_back(c);
    }
  }
  return t;
}

// "op|args" of each call, for readable expectations.
inline std::vector<std::string> Rendered(const std::vector<ServerCall>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.op + "|" + c.args);
  return out;
}

// The SQL of the gExecute calls among them.
inline std::vector<std::string> Executed(const std::vector<ServerCall>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.op == "gExecute") out.push_back(c.args);
  return out;
}

}  // namespace xemy::testing
