// Cp1252ToUtf8 into a caller's buffer: the same text as byte-by-byte conversion for every
// length and mix (its fast path takes sixteen bytes at a time), and never a byte written
// beyond the three bytes per byte the caller has room for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/sql/codepage.h"

namespace xemy {
namespace {

std::string ByteByByte(const std::string& bytes) {
  std::string out;
  for (const char b : bytes) out += Cp1252ToUtf8(std::string(1, b));
  return out;
}

struct Mix {
  const char* name;
  std::string pattern;  // repeated to every length
};

TEST(CodepageIntoBuffer, EveryLengthAndMixGivesTheByteByByteTextWithinItsRoom) {
  const Mix mixes[] = {
      {"ascii", "SELECT 1\r\n"},
      {"euro signs (three bytes each)", "\x80"},
      {"umlauts (two bytes each)", "\xE4\xF6\xFC"},
      {"sparse", "UPDATE t SET s = 'Gr\xFC\xDF" "e' -- Jahr\xA0" "2019\r\n"},
      {"every byte", [] {
         std::string all;
         for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
         return all;
       }()},
  };
  constexpr char kUntouched = '\x5A';
  for (const Mix& mix : mixes) {
    for (std::size_t length = 0; length <= 80; ++length) {
      std::string bytes;
      while (bytes.size() < length) bytes += mix.pattern;
      bytes.resize(length);
      const std::size_t room = kUtf8BytesPerCp1252Byte * length;
      std::vector<char> out(room + 16, kUntouched);
      const std::size_t written = Cp1252ToUtf8(bytes, out.data());
      ASSERT_EQ(std::string(out.data(), written), ByteByByte(bytes)) << mix.name << ", " << length << " bytes";
      for (std::size_t i = room; i < out.size(); ++i)
        ASSERT_EQ(out[i], kUntouched) << mix.name << ", " << length << " bytes: written beyond the room at " << i;
      EXPECT_EQ(Cp1252ToUtf8(bytes), ByteByByte(bytes)) << mix.name << ", " << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace xemy
