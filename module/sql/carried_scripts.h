// The build scripts carried inside the module, found by resource name ("DBU190221").
#pragma once

#include <optional>
#include <string_view>

namespace xemy {

struct CarriedScript {
  std::string_view name;
  std::string_view bytes;  // Windows-1252, CR LF, as the file holds them
};

// The table generated at build time from module/sql/scripts; ends with an entry of empty name.
// Reached through a function, not an exported array: two copies of the module loaded in one
// process (a renamed release) each keep to their own table.
const CarriedScript* CarriedScripts();

// The bytes of a carried script, or nullopt when the module carries none of that name.
std::optional<std::string_view> FindCarriedScript(std::string_view name);

}  // namespace xemy
