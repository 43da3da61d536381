/*
 * Checks the two conversions between Windows-1252 and UTF-8 from module/sql/codepage.h. A table of
 * single bytes is converted both ways. ASCII and control bytes pass through unchanged, and long
 * text mixing every byte with plain runs survives a round trip. Converting to Windows-1252
 * replaces each character the code page lacks with one question mark, and each byte of malformed
 * UTF-8 with one question mark. Empty text stays empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "module/sql/codepage.h"

namespace xemy {
namespace {

// One Windows-1252 byte and the UTF-8 text it must convert to.
struct ByteCase {
  unsigned char byte;
  const char* utf8;
};

// Every byte of 0x80-0x9F, then samples above: the Windows-1252 characters scripts use.
constexpr ByteCase kTable[] = {
    {0x80, "\u20AC"}, {0x81, "\u0081"}, {0x82, "\u201A"}, {0x83, "\u0192"}, {0x84, "\u201E"}, {0x85, "\u2026"},
    {0x86, "\u2020"}, {0x87, "\u2021"}, {0x88, "\u02C6"}, {0x89, "\u2030"}, {0x8A, "\u0160"}, {0x8B, "\u2039"},
    {0x8C, "\u0152"}, {0x8D, "\u008D"}, {0x8E, "\u017D"}, {0x8F, "\u008F"}, {0x90, "\u0090"}, {0x91, "\u2018"},
    {0x92, "\u2019"}, {0x93, "\u201C"}, {0x94, "\u201D"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"},
    {0x98, "\u02DC"}, {0x99, "\u2122"}, {0x9A, "\u0161"}, {0x9B, "\u203A"}, {0x9C, "\u0153"}, {0x9D, "\u009D"},
    {0x9E, "\u017E"}, {0x9F, "\u0178"}, {0xA0, "\u00A0"}, {0xA7, "§"},      {0xB0, "°"},      {0xC4, "Ä"},
    {0xD6, "Ö"},      {0xDC, "Ü"},      {0xDF, "ß"},      {0xE4, "ä"},      {0xF6, "ö"},      {0xFC, "ü"},
    {0xFF, "ÿ"},
};

// Each entry is checked in both directions, so the table also proves the round trip byte by byte.
TEST(Codepage, EachByteMapsToItsCharacterAndBack) {
  for (const auto& c : kTable) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToUtf8(byte), c.utf8) << std::hex << int(c.byte);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), byte) << std::hex << int(c.byte);
  }
}

TEST(Codepage, NoBreakSpaceIsTwoBytesInUtf8) { EXPECT_EQ(Cp1252ToUtf8("a\xA0" "b"), "a\xC2\xA0" "b"); }

// Bytes below 0x80 are the same in both encodings, control characters included.
TEST(Codepage, AsciiAndControlsPassUnchanged) {
  std::string all;
  for (int b = 0; b < 0x80; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Cp1252ToUtf8(all), all);
  EXPECT_EQ(Utf8ToCp1252(all), all);
}

// Every byte value appears five times, each followed by an ASCII run. Converting to UTF-8 and back
// must give the exact input.
TEST(Codepage, RoundTripOfEveryByteInLongText) {
  std::string bytes;
  for (int rep = 0; rep < 5; ++rep)
    for (int b = 0; b < 256; ++b) {
      bytes += static_cast<char>(b);
      bytes += "plain ascii run ";  // mixes the fast ASCII path with converted bytes
    }
  const std::string utf8 = Cp1252ToUtf8(bytes);
  EXPECT_EQ(Utf8ToCp1252(utf8), bytes);
}

TEST(Codepage, MixedTextConvertsInPlace) {
  EXPECT_EQ(Cp1252ToUtf8("Gr\xFC\xDF" "e \x80 5 \x96 M\xE4rz"), "Grüße € 5 – März");
  EXPECT_EQ(Utf8ToCp1252("Grüße € 5 – März"), "Gr\xFC\xDF" "e \x80 5 \x96 M\xE4rz");
}

// Each character the code page cannot hold costs one question mark, however many UTF-8 bytes it
// takes, whether two, three or four.
TEST(Codepage, CharactersOutsideWindows1252BecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("a\u0080b"), "a?b");       // C1 control that 0x80 does not carry
  EXPECT_EQ(Utf8ToCp1252("\u03A9"), "?");           // Greek capital omega
  EXPECT_EQ(Utf8ToCp1252("\u4E2D\u6587"), "??");    // three-byte sequences
  EXPECT_EQ(Utf8ToCp1252("\U0001F600x"), "?x");     // four-byte sequence
}

// Unlike the previous test, malformed input is replaced per byte. A two-byte overlong form gives
// two marks and a three-byte surrogate gives three.
TEST(Codepage, MalformedUtf8CostsOneQuestionMarkPerByte) {
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "?");              // truncated
  EXPECT_EQ(Utf8ToCp1252("\xC3(" ), "?(");           // bad continuation
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");         // overlong
  EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80"), "???");    // surrogate
  EXPECT_EQ(Utf8ToCp1252("\xA4"), "?");              // lone continuation
}

TEST(Codepage, EmptyText) {
  EXPECT_EQ(Cp1252ToUtf8(""), "");
  EXPECT_EQ(Utf8ToCp1252(""), "");
}

}  // namespace
}  // namespace xemy
