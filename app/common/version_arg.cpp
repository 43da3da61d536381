#include "app/common/version_arg.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace xemy::app {

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::int64_t> Number(std::string_view s, std::size_t maxDigits) {
  if (!AllDigits(s) || s.size() > maxDigits) return std::nullopt;
  std::int64_t n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

}  // namespace

std::optional<std::int32_t> ParseVersion(std::string_view text) {
  if (text.find('.') == std::string_view::npos) {
    // A plain number: at most 9 digits keeps it inside a 32-bit version.
    const auto n = Number(text, 9);
    if (!n) return std::nullopt;
    return static_cast<std::int32_t>(*n);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  const auto major = Number(parts[0], 5);
  const auto minor = Number(parts[1], 2);
  const auto build = Number(parts[2], 2);
  if (!major || !minor || !build) return std::nullopt;
  const std::int64_t v = *major * 10000 + *minor * 100 + *build;
  if (v > 2147483647) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string FormatVersion(std::int32_t version) {
  if (version < 0) return std::to_string(version);
  const std::int32_t major = version / 10000;
  const std::int32_t minor = version / 100 % 100;
  const std::int32_t build = version % 100;
  std::string out = std::to_string(major) + ".";
  if (minor < 10) out += '0';
  out += std::to_string(minor) + "." + std::to_string(build);
  return out;
}

std::optional<std::string> ToOptionMistake(const std::string& text, std::int32_t last) {
  const auto to = ParseVersion(text);
  if (!to) return fmt::format("--to {}: not a version. Write it as a number (190203) or as a text (19.02.3).", text);
  if (*to == last) return std::nullopt;
  return fmt::format("--to {}: this module always updates to its last version {}: it runs every build it carries "
                     "above the database's version. Leave out --to, or give {}.",
                     FormatVersion(*to), FormatVersion(last), FormatVersion(last));
}

}  // namespace xemy::app
