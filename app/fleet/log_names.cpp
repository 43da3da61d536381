#include "app/fleet/log_names.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>

namespace xemy::app {

// A file name for a database's log. It depends on the target alone, never on which other
// targets a run holds, so runners sharing a folder never write to one another's logs: the
// database's name where that is a file name and the target is on the base server, else that name
// with anything but letters, digits, '.', '_' and '-' replaced and a tag of the target's identity.
std::string LogNameOf(const FleetTarget& t) {
  std::string base;
  for (char c : t.database) base += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ? c : '_';
  const bool plain = !base.empty() && base.front() != '.' && base == t.database && base != "summary" &&
                     base.rfind("summary-", 0) != 0 && t.identity.find('=') == std::string::npos;
  if (plain) return base + ".log";
  std::uint32_t hash = 2166136261u;  // FNV-1a: short, and the same on every machine
  for (const unsigned char c : t.identity) hash = (hash ^ c) * 16777619u;
  return fmt::format("{}{}-{:08x}.log", base.empty() || base.front() == '.' ? "_" : "", base, hash);
}

std::string SummaryFileName(const std::optional<std::string>& shard) {
  const auto parsed = shard ? ParseShard(*shard) : std::nullopt;
  return parsed ? fmt::format("summary-{}-of-{}.txt", parsed->index, parsed->count) : std::string("summary.txt");
}

std::vector<std::string> LogNames(const std::vector<FleetTarget>& targets) {
  std::vector<std::string> names;
  for (const auto& t : targets) names.push_back(LogNameOf(t));
  return names;
}

}  // namespace xemy::app
