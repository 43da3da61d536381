/*
 * Looks a script up by name, walking the carried table up to its empty-named end.
 */
#include "module/sql/carried_scripts.h"

namespace xemy {

std::optional<std::string_view> FindCarriedScript(std::string_view name) {
  for (const CarriedScript* s = CarriedScripts(); !s->name.empty(); ++s)
    if (s->name == name) return s->bytes;
  return std::nullopt;
}

}  // namespace xemy
