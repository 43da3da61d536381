// A module's release is written in its file name, so a renamed copy serves another release
// with the same code: "XemyDBU1902" is release 19.2. The module reads it from the file it was
// loaded from; the host reads it from the file it is about to load.
#pragma once

#include <cstdint>
#include <string_view>

namespace xemy {

struct Release {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t BaseVersion() const { return major * 10000 + minor * 100; }
};

// Characters 8 and 9 (counted from 1) of the name give the major number, 10 and 11 the minor;
// a pair that is not two digits counts 0.
inline Release ReleaseFromModuleName(std::string_view moduleName) {
  const auto pair = [&](std::size_t pos) -> std::int32_t {
    if (moduleName.size() < pos + 2) return 0;
    const char a = moduleName[pos], b = moduleName[pos + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
  };
  return Release{pair(7), pair(9)};
}

}  // namespace xemy
