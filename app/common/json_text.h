// JSON string literals written directly: check-script emits one line per statement of
// scripts that may be large, without building a document per line.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace xemy::app {

// True when one of the eight bytes of w is a control character, a quote or a backslash (no
// byte of a UTF-8 sequence is any of them). Exact: each test below is true only when a byte
// meets it, though it may mark other bytes of the word besides.
inline bool AnyNeedsEscape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
  return (control | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\'))) != 0;
}

// Appends s (UTF-8) as a quoted JSON string: quote, backslash and control characters
// escaped, everything else as it is.
inline void AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the stretch that needs no escaping
  const auto byte = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') return;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  };
  // Statements are long stretches of plain text between line ends: eight bytes at a time,
  // one by one only in the words that hold something to escape.
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (!AnyNeedsEscape(w)) continue;
    for (std::size_t k = i; k < i + 8; ++k) byte(k);
  }
  for (; i < s.size(); ++i) byte(i);
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

}  // namespace xemy::app
