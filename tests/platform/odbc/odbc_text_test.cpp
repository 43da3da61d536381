// Connection-string masking and the UTF-8/UTF-16 conversion at the ODBC boundary.
#include <gtest/gtest.h>

#include "platform/odbc/odbc_server.h"
#include "platform/odbc/odbc_text.h"

namespace {

using xemy::odbc::ConnectionValue;
using xemy::odbc::PasswordOf;
using xemy::odbc::SplitConnectionString;
using xemy::odbc::ScrubSecret;
using xemy::odbc::Utf16ToUtf8;
using xemy::odbc::Utf8ToUtf16;

struct MaskCase {
  const char* input;
  const char* masked;
  const char* password;
};

// One masking case: the connection string, what MaskConnectionString must turn it into, and the
// password PasswordOf must extract from it. An empty password stands both for "no password key"
// and for an empty value.
TEST(MaskConnectionString, MasksEveryPasswordFormAndKeepsTheRest) {
  // The cases cover PWD and Password in any letter case and with spaces around key and value. They
  // also cover a braced value whose doubled "}}" reads as one '}' ("a;b}}c=d" gives "a;b}c=d"), an
  // unclosed brace that runs to the end of the string, and a key ExtraPwd that only ends in "Pwd"
  // and is kept.
  const MaskCase cases[] = {
      {"Driver=FreeTDS;Server=db1;Port=1433;Database=Kanzlei;UID=sa;PWD=geheim",
       "Driver=FreeTDS;Server=db1;Port=1433;Database=Kanzlei;UID=sa;PWD=***", "geheim"},
      {"DSN=kanzlei;Password=Sommer2026;", "DSN=kanzlei;Password=***;", "Sommer2026"},
      {"dsn=x; pwd = abc ;uid=u", "dsn=x; pwd =***;uid=u", "abc"},
      {"Driver={ODBC Driver 18 for SQL Server};PWD={a;b}}c=d};Server=s",
       "Driver={ODBC Driver 18 for SQL Server};PWD=***;Server=s", "a;b}c=d"},
      {"PASSWORD={unterminated;Server=s", "PASSWORD=***", "unterminated;Server=s"},
      {"Server=s;Database=d", "Server=s;Database=d", ""},
      {"Server=s;PWD=", "Server=s;PWD=***", ""},
      {"Server=s;Trusted_Connection=yes;ExtraPwd=keep", "Server=s;Trusted_Connection=yes;ExtraPwd=keep", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(xemy::MaskConnectionString(c.input), c.masked);
    EXPECT_EQ(PasswordOf(c.input), c.password);
  }
}

TEST(MaskConnectionString, ScrubRemovesEveryOccurrence) {
  // Every occurrence becomes "***". An empty secret leaves the text as it is, and a secret that is
  // itself "*" still gives one "***" per occurrence.
  EXPECT_EQ(ScrubSecret("login geheim failed for geheim", "geheim"), "login *** failed for ***");
  EXPECT_EQ(ScrubSecret("nothing", ""), "nothing");
  EXPECT_EQ(ScrubSecret("a*a", "*"), "a***a");
}

TEST(ApplicationName, AddedOnlyWhenMissing) {
  // APP is added only when neither APP nor Application Name is present, in any letter case. An
  // "APP=" inside a braced PWD value does not count. A trailing ';' is supplied when missing, so
  // "Server=s" and "Server=s;" end up the same.
  const std::pair<const char*, const char*> cases[] = {
      {"Driver=FreeTDS;Server=s", "Driver=FreeTDS;Server=s;APP=XemyDBU Admin;"},
      {"Driver=FreeTDS;Server=s;", "Driver=FreeTDS;Server=s;APP=XemyDBU Admin;"},
      {"DSN=k;app=Anderes", "DSN=k;app=Anderes"},
      {"DSN=k;Application Name=X", "DSN=k;Application Name=X"},
      {"DSN=k;PWD={APP=x}", "DSN=k;PWD={APP=x};APP=XemyDBU Admin;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xemy::WithApplicationName(in, "XemyDBU Admin"), out) << in;
  // Every value ends with ';', braced ones too, so no driver reads past it.
  EXPECT_EQ(xemy::WithApplicationName("DSN=k", "a}b"), "DSN=k;APP={a}}b};");
  EXPECT_EQ(xemy::WithApplicationName("DSN=k", "a;b"), "DSN=k;APP={a;b};");
}

TEST(ConnectionValue, WrittenSoThatBothDriversReadItBackOrRefused) {
  struct Case {
    const char* value;
    std::optional<std::string> written;
  };
  // Each value maps to the spelling both drivers read back, or to nullopt when none exists. Braces
  // are added for a ';', a leading '{' or white space at either end. A '}' stays bare when no
  // braces are needed, and a value that needs braces and also holds '}' is refused.
  const Case cases[] = {
      {"kanzlei_meier", "kanzlei_meier"},
      {"", ""},
      {"kanz}lei", "kanz}lei"},      // bare: FreeTDS would misread {kanz}}lei}
      {"a=b", "a=b"},
      {"Müller & Söhne", "Müller & Söhne"},
      {"kanz;lei", "{kanz;lei}"},
      {"{kanzlei", "{{kanzlei}"},
      {" kanzlei", "{ kanzlei}"},
      {"kanzlei\t", "{kanzlei\t}"},
      {"a;b}c", std::nullopt},       // needs braces and holds '}': FreeTDS cannot read it
      {"{a}", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionValue(c.value), c.written) << c.value;
    // Whatever is written reads back as the value it came from.
    if (!c.written) continue;
    // Embedding the written form in a two-key string, splitting it and stripping one pair of
    // braces must give the original value; for example "{kanz;lei}" gives back "kanz;lei".
    const std::string text = "Database=" + *c.written + ";UID=x";
    const auto parts = SplitConnectionString(text);
    ASSERT_EQ(parts.size(), 2u) << text;
    std::string_view raw = parts[0].rawValue;
    if (!raw.empty() && raw.front() == '{') raw = raw.substr(1, raw.size() - 2);
    EXPECT_EQ(raw, c.value) << text;
  }
}

TEST(Utf, UmlautsAndAstralCharactersRoundTrip) {
  const std::string text = "Änderung für Größe – Straße 😀";
  const std::u16string w = Utf8ToUtf16(text);
  EXPECT_EQ(w, u"Änderung für Größe – Straße 😀");
  EXPECT_EQ(Utf16ToUtf8(w), text);
}

TEST(Utf, InvalidInputBecomesReplacementCharacter) {
  // Each bad byte becomes U+FFFD. The overlong "\xC0\xAF" gives two of them, one per byte, while
  // the cut "\xC3" gives one. A lone high surrogate becomes the three-byte UTF-8 form of U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");               // cut sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");      // overlong '/'
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

}  // namespace
