// Versions as people type them: 190203, 19.02.3 or 19.2.3.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xemy::app {

// The version number (major * 10000 + minor * 100 + build), or nullopt for anything else.
std::optional<std::int32_t> ParseVersion(std::string_view text);

// 190203 -> "19.02.3", the way the module and the database show versions.
std::string FormatVersion(std::int32_t version);

}  // namespace xemy::app
