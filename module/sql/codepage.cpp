#include "module/sql/codepage.h"

#include <bit>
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

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The UTF-8 bytes of 0x80-0xFF, padded to four so that each is stored with one move.
struct Utf8Sequence {
  char bytes[4];
  unsigned char size;
};

constexpr Utf8Sequence Encode(char32_t cp) {
  if (cp < 0x800)
    return {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0, 0}, 2};
  return {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F)), 0},
          3};
}

struct HighTable {
  Utf8Sequence of[128];
};

constexpr HighTable MakeHighTable() {
  HighTable t{};
  for (int b = 0x80; b <= 0xFF; ++b) t.of[b - 0x80] = Encode(b < 0xA0 ? kHigh[b - 0x80] : static_cast<char32_t>(b));
  return t;
}

constexpr HighTable kUtf8Of = MakeHighTable();

std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Index of the first byte in memory order among the marked bits of a loaded word.
unsigned FirstMarkedByte(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<unsigned>(std::countr_zero(marks)) / 8;
  else
    return static_cast<unsigned>(std::countl_zero(marks)) / 8;
}

int ByteFor(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return '?';
}

}  // namespace

std::size_t Cp1252ToUtf8(std::string_view bytes, char* out) {
  // Scripts are mostly ASCII: eight bytes at a time up to the next byte of 0x80 or above.
  // Every byte gives at least one byte of output, so while sixteen bytes of input are left,
  // eight bytes (or the four of a sequence) may be stored at o even when fewer of them count.
  const char* in = bytes.data();
  const std::size_t n = bytes.size();
  char* o = out;
  std::size_t i = 0;
  while (i + 16 <= n) {
    const std::uint64_t w = Load8(in + i);
    std::memcpy(o, &w, 8);
    const std::uint64_t high = w & kHighBits;
    if (high == 0) {
      o += 8;
      i += 8;
      continue;
    }
    const unsigned ascii = FirstMarkedByte(high);
    o += ascii;
    i += ascii;
    const Utf8Sequence& s = kUtf8Of.of[static_cast<unsigned char>(in[i++]) - 0x80];
    std::memcpy(o, s.bytes, 4);
    o += s.size;
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
      continue;
    }
    const Utf8Sequence& s = kUtf8Of.of[b - 0x80];
    std::memcpy(o, s.bytes, s.size);
    o += s.size;
  }
  return static_cast<std::size_t>(o - out);
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  // Scripts run to tens of megabytes: size the result once, then fill it.
  std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (i + 8 <= bytes.size() && (Load8(bytes.data() + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes[i++]);
    if (b >= 0x80) size += kUtf8Of.of[b - 0x80].size - 1u;
  }
  std::string out(size, '\0');
  const std::size_t written = Cp1252ToUtf8(bytes, out.data());
  out.resize(written);  // equal to size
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
