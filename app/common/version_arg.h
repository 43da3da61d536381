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

// Why --to TEXT cannot be given to a module whose last version is last, or nullopt. The module
// runs every build it carries above the database's version, whatever the target; the target
// only decides what is recorded, so any other would record a version below the schema.
std::optional<std::string> ToOptionMistake(const std::string& text, std::int32_t last);

}  // namespace xemy::app
