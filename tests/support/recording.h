// Test support: a host callback and a status sink that record what they receive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_callback.h"

namespace xemy::testing {

// Event is one status callback exactly as received. Its defaulted == lets tests compare whole
// event sequences.
struct Event {
  std::int32_t code;
  StatusValue value;
  friend bool operator==(const Event&, const Event&) = default;
};

// Renders an event for readable expectations: "3:Aktualisiere Daten - X", "1:", "0:19",
// "5:src|msg|marker".
inline std::string Render(const Event& e) {
  // The output is the code and a colon, then the value: a long in decimal, text as is, a record as
  // its first three fields joined by '|', and nothing for any other kind.
  std::string s = std::to_string(e.code) + ":";
  if (e.value.IsLong()) s += std::to_string(e.value.Long());
  else if (e.value.IsText()) s += e.value.Text();
  else if (e.value.IsRecord())
    s += e.value.Record()[0] + "|" + e.value.Record()[1] + "|" + e.value.Record()[2];
  return s;
}

// Both recorders keep every call in arrival order. They differ only in the interface they
// implement: the host's gSetStatusbar versus the sink's evSetStatusbar.
class RecordingHost : public IMMCInterface {
 public:
  void gSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override { events.push_back({eEvent, vParam}); }
  std::vector<std::string> Rendered() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(Render(e));
    return out;
  }
  std::vector<Event> events;
};

class RecordingSink : public IStatusSink {
 public:
  void evSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) override { events.push_back({eEvent, vParam}); }
  std::vector<std::string> Rendered() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(Render(e));
    return out;
  }
  std::vector<Event> events;
};

}  // namespace xemy::testing
