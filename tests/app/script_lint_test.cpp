// What check-script reports in a script's bytes, beside the owner check: each case names the
// lines and what the module would do there. Clean Windows-1252 scripts with CR LF give nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/script_lint.h"
#include "program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

struct LintCase {
  const char* name;
  std::string bytes;
  std::vector<std::pair<std::size_t, std::string>> findings;  // line, part of the message
};

std::vector<ScriptFinding> Lint(const std::string& bytes, std::size_t chunk) {
  ScriptLint lint;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) lint.Add(bytes.data() + i, std::min(chunk, bytes.size() - i));
  return lint.Finish();
}

TEST(ScriptLint, FindsWhatTheModuleWouldRunOtherwise) {
  const std::vector<LintCase> cases = {
      {"clean Windows-1252 with CR LF", "UPDATE t SET x = 'K\xE4se \x80'\r\nGO\r\n/* a\r\ncomment */\r\nSELECT 1\r\n", {}},
      {"a comment opened and closed on one line", "SELECT 1 /* x */\r\nGO\r\n", {}},
      {"a /* after -- is no comment", "SELECT 1 -- not /* a comment\r\nGO\r\n", {}},
      {"no line end at the end", "SELECT 1", {}},
      {"empty", "", {}},
      {"UTF-16 LE with BOM", "\xFF\xFE"s + "C\0R\0"s, {{1, "UTF-16"}}},
      {"UTF-16 BE with BOM", "\xFE\xFF"s + "\0C\0R"s, {{1, "UTF-16"}}},
      {"UTF-16 LE without BOM", "C\0R\0E\0"s, {{1, "UTF-16"}}},
      {"UTF-8 with BOM", "\xEF\xBB\xBFSELECT 1\r\n", {{1, "byte order mark"}}},
      {"UTF-8 umlauts", "SELECT 1\r\nUPDATE t SET x = 'K\xC3\xA4se'\r\n", {{2, "UTF-8 text"}}},
      {"a NUL byte", "SELECT 1\r\nDELETE FROM t\0 WHERE id = 1\r\n"s, {{2, "NUL byte (1 in all)"}}},
      {"a control byte", "SELECT 1\r\nSELECT '\x1b[2J'\r\n", {{2, "control byte 0x1B"}}},
      {"binary", "\x7f" "ELF\x02\x01\x01\0\0\0"s, {{1, "NUL byte (3 in all)"}, {1, "control byte 0x7F"}}},
      {"LF only", "SELECT 1\nGO\nSELECT 2\n", {{1, "lone LF"}}},
      {"CR only", "SELECT 1\rGO\rSELECT 2\r", {{1, "lone CR"}}},
      {"a lone LF further down", "SELECT 1\r\nGO\r\nSELECT 2\nGO\r\n", {{3, "lone LF"}}},
      {"unclosed comment", "SELECT 1\r\nGO\r\n  /* from here\r\nSELECT 2\r\nGO\r\n", {{3, "never closed"}}},
      {"a -- line inside a comment closes nothing", "/* a\r\n-- b */\r\nSELECT 1\r\n", {{1, "never closed"}}},
      {"a closed and a reopened comment", "/* a\r\nb */\r\nSELECT 1\r\n/* c\r\n", {{4, "never closed"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      const auto got = Lint(c.bytes, chunk);
      ASSERT_EQ(got.size(), c.findings.size()) << c.name << " (chunks of " << chunk << ")";
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].line, c.findings[i].first) << c.name << ": " << got[i].message;
        EXPECT_THAT(got[i].message, HasSubstr(c.findings[i].second)) << c.name;
      }
    }
  }
}

std::vector<std::string> OutLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The script author's last check: each of these fails it, naming the line.
TEST(CheckScriptFindings, EveryFileTheModuleWouldMisrunFails) {
  apptest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"utf16.sql", "\xFF\xFE"s + "C\0R\0E\0A\0T\0E\0 \0P\0R\0O\0C\0E\0D\0U\0R\0E\0 \0p\0\r\0\n\0"s},
      {"bom.sql", "\xEF\xBB\xBF" "CREATE PROCEDURE dbo.p AS SELECT 1\r\n"},
      {"lf.sql", "SELECT 1\nGO\nSELECT 2\n"},
      {"cr.sql", "SELECT 1\rGO\rSELECT 2\r"},
      {"comment.sql", "/* never closed\r\nSELECT 1\r\nGO\r\n"},
      {"nul.sql", "DELETE FROM t\0 WHERE id = 1\r\n"s},
      {"binary.sql", "\x7f" "ELF\x02\x01\x01\0\0\0\x1b[31m"s},
  };
  for (const auto& [name, bytes] : files) {
    const auto path = dir.Write(name, bytes);
    const auto plain = apptest::RunProgram({"check-script", path.string()});
    EXPECT_EQ(plain.status, 1) << name << "\n" << plain.out << plain.err;
    EXPECT_THAT(plain.out, Not(HasSubstr("owner check passed\n"))) << name;
    EXPECT_THAT(plain.out, HasSubstr("  line 1: ")) << name << "\n" << plain.out;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << name << ": an escape byte reached the terminal";
    const auto json = apptest::RunProgram({"check-script", "--json", path.string()});
    EXPECT_EQ(json.status, 1) << name;
    const auto lines = OutLines(json.out);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_THAT(lines.back(), HasSubstr(R"("findings":[{"line":1,"message":")")) << name;
  }
}

TEST(CheckScriptFindings, TheOwnerMessagePassesNoControlBytes) {
  apptest::TempDir dir;
  const auto path = dir.Write("owner.sql", "CREATE VIEW v\x1b]0;owned\x07 AS SELECT 1\r\n");
  const auto run = apptest::RunProgram({"check-script", path.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("owner check FAILED"));
  EXPECT_THAT(run.out, HasSubstr("CREATE VIEW v ]0;owned  AS SELECT 1"));
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace xemy::app
