#include "sql/codepage.h"

#include <cstdint>
#include <cstring>

namespace xemy {
namespace {

// Code points of the bytes 0x80-0x9F. The five bytes Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep the C1 control of the same code, so every byte
// survives the round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Length of the leading run of bytes below 0x80; scripts are mostly ASCII, so this is the
// part worth doing eight bytes at a time.
std::size_t AsciiPrefix(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

int ByteFor(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  const std::size_t first = AsciiPrefix(bytes);
  if (first == bytes.size()) return std::string(bytes);

  // Scripts run to tens of megabytes: size the result once, then fill it.
  std::size_t size = bytes.size();
  for (std::size_t i = first; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) size += (b < 0xA0 && kHigh[b - 0x80] >= 0x800) ? 2 : 1;
  }
  std::string out(size, '\0');
  char* o = out.data();
  std::memcpy(o, bytes.data(), first);
  o += first;
  for (std::size_t i = first; i < bytes.size();) {
    const std::size_t run = AsciiPrefix(bytes.substr(i));
    std::memcpy(o, bytes.data() + i, run);
    o += run;
    i += run;
    if (i == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i++]);
    const char32_t cp = b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b);
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Decode one sequence; anything malformed costs one '?' per byte it spoils.
    int len = 0;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += static_cast<char>(ByteFor(cp));
    i += len;
  }
  return out;
}

}  // namespace xemy
