// JSON string literals as check-script writes them: what is escaped and what is not, with the
// character to escape at every place of the eight-byte words the writer skips through.
#include <gtest/gtest.h>

#include <string>

#include "app/common/json_text.h"

namespace xemy::app {
namespace {

std::string Json(std::string_view s) {
  std::string out = "prefix:";  // appended to, not replaced
  AppendJsonString(out, s);
  return out;
}

TEST(JsonString, EscapesQuoteBackslashAndControlsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"SELECT 1", "\"SELECT 1\""},
      {"SELECT 1\r\nGO\r\n", "\"SELECT 1\\r\\nGO\\r\\n\""},
      {"'K\xC3\xA4se \xE2\x82\xAC'", "\"'K\xC3\xA4se \xE2\x82\xAC'\""},  // UTF-8 as it is
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\b\f\n", "\"\\t\\b\\f\\n\""},
      {std::string("\x00\x01\x1F", 3), "\"\\u0000\\u0001\\u001f\""},
      {" \x7F~!", "\" \x7F~!\""},  // space, DEL and the rest of ASCII stay
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Json(in), "prefix:" + out) << in;
}

TEST(JsonString, EscapesAnywhereInALongText) {
  const std::string plain = "UPDATE dbo.tBuchung SET sText = 'Gr\xC3\xBC\xC3\x9F" "e' WHERE lJahr = 2019";
  for (const char special : {'"', '\\', '\r', '\x01'}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string in = plain;
      in.insert(at, 1, special);
      const std::string escaped = special == '"'    ? "\\\""
                                  : special == '\\' ? "\\\\"
                                  : special == '\r' ? "\\r"
                                                    : "\\u0001";
      const std::string expected = "prefix:\"" + plain.substr(0, at) + escaped + plain.substr(at) + "\"";
      ASSERT_EQ(Json(in), expected) << "character " << int(special) << " at " << at;
    }
  }
}

}  // namespace
}  // namespace xemy::app
