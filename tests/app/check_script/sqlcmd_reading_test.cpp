// Where check-script says the module runs something else than sqlcmd: one row per kind, with
// the statements the module's own runner cuts from the row's script (so that the row shows the
// fault, not only the words), and the finding with its line. Rows where the two readings agree,
// or differ harmlessly, must give nothing.
#include "app/check_script/sqlcmd_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/check_script/module_lines.h"
#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"
#include "tests/app/program.h"

namespace xemy::app {
namespace {

using ::testing::HasSubstr;
using namespace std::string_literals;

std::vector<ScriptFinding> Compare(const std::string& bytes, std::size_t chunk, LintScan scan = LintScan::kBest) {
  SqlcmdComparison c(scan);
  for (std::size_t i = 0; i < bytes.size(); i += chunk) c.Add(bytes.data() + i, std::min(chunk, bytes.size() - i));
  return c.Finish();
}

std::vector<std::string> ModuleStatements(const std::string& bytes) {
  CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  std::string message;
  runner.gbStart(Cp1252ToUtf8(bytes), true, message);
  return runner.poStatementsCollection()->ToVector();
}

struct Kind {
  const char* name;
  std::string script;
  std::vector<std::string> module;  // the statements the module's runner cuts
  std::size_t line;                 // 0: no finding
  std::string says;                 // part of the finding
};

TEST(SqlcmdComparison, EachKindIsAFindingWithItsLine) {
  const std::vector<Kind> kinds = {
      {"GO inside a multi-line string literal",
       "INSERT t VALUES ('a\r\nGO\r\nb')\r\n",
       {"INSERT t VALUES ('a\r\n", "b')\r\n"},
       2,
       "inside the string literal opened on line 1"},
      {"GO inside a multi-line bracketed name",
       "SELECT 1 AS [a\r\ngo\r\nb]\r\n",
       {"SELECT 1 AS [a\r\n", "b]\r\n"},
       2,
       "inside the [bracketed] identifier opened on line 1"},
      {"empty line inside a string literal",
       "INSERT t VALUES ('a\r\n\r\nb')\r\n",
       {"INSERT t VALUES ('a\r\nb')\r\n"},
       2,
       "empty line is inside the string literal opened on line 1"},
      {"-- line inside a string literal",
       "INSERT t VALUES ('a\r\n-- b\r\nc')\r\n",
       {"INSERT t VALUES ('a\r\nc')\r\n"},
       2,
       "reads it as a -- comment line"},
      {"tab inside a string literal",
       "INSERT t VALUES ('a\tb')\r\n",
       {"INSERT t VALUES ('a b')\r\n"},
       1,
       "a tab inside the string literal"},
      {"no-break space inside a string literal",
       "INSERT t VALUES ('a\xA0"
       "b')\r\n",
       {"INSERT t VALUES ('a b')\r\n"},
       1,
       "no-break space inside the string literal"},
      {"GO with a count",
       "INSERT t VALUES (1)\r\nGO 3\r\n",
       {"INSERT t VALUES (1)\r\n"},
       2,
       "sqlcmd runs the batch before it 3 times; the module runs it once"},
      {"text after GO",
       "SELECT 1\r\nGO x\r\nSELECT 2\r\n",
       {"SELECT 1\r\n", "SELECT 2\r\n"},
       2,
       "sqlcmd refuses this GO line"},
      {"GO with a count of 0", "SELECT 1\r\nGO 0\r\n", {"SELECT 1\r\n"}, 2, "sqlcmd refuses this GO line"},
      {"code before an opening /*", "SELECT 1 /* c\r\n*/\r\n", {}, 1, "the SQL beside the comment is lost"},
      {"code after a closing */", "/* c\r\n*/ SELECT 2\r\n", {}, 2, "sqlcmd reads \"*/ SELECT 2\" as SQL"},
      {"/*/ opens a comment for sqlcmd, not for the module",
       "/*/ x\r\nGO\r\n*/\r\n",
       {"/*/ x\r\n", "*/\r\n"},
       2,
       "inside the /* comment opened on line 1"},
      {"/* inside a string literal",
       "SELECT '/*'\r\nSELECT 2\r\n",
       {},
       1,
       "reads the /* inside the string literal opened on line 1 as opening a comment"},
      {"-- */ ends a comment for sqlcmd",
       "/* a\r\n-- */\r\nSELECT 1\r\n*/\r\n",
       {},
       3,
       "for sqlcmd the comment ended at the */ on line 2"},
      {"GO after a no-break space", "SELECT 1\r\n\xA0GO\r\n", {"SELECT 1\r\n"}, 2, "sqlcmd sends it as SQL"},
      {"GO followed by a digit", "SELECT 1\r\nGO1\r\n", {"SELECT 1\r\n"}, 2, "reads \"GO1\" as a GO line"},
      {"GO inside a comment the module saw open",
       "/* a\r\n-- */\r\nSELECT 1\r\nGO\r\n*/\r\n",
       {},
       4,
       "sqlcmd ends a batch at this GO line; the module does not"},
      // Where the two agree or the module's reading is harmless: nothing.
      {"GO after other text on its line", "SELECT 1 GO\r\nGO\r\n", {"SELECT 1 GO\r\n"}, 0, ""},
      {"GO--comment", "SELECT 1\r\nGO--Ende\r\nSELECT 2\r\n", {"SELECT 1\r\n", "SELECT 2\r\n"}, 0, ""},
      {"GO;", "SELECT 1\r\nGO;\r\nSELECT 2\r\n", {"SELECT 1\r\n", "SELECT 2\r\n"}, 0, ""},
      {"GO 1 and GO -- comment",
       "SELECT 1\r\nGO 1\r\nSELECT 2\r\n\tgo -- Ende\r\n",
       {"SELECT 1\r\n", "SELECT 2\r\n"},
       0,
       ""},
      {"a name that starts with Go at a line's start",
       "SELECT a,\r\n  GovernmentInCents\r\nFROM t\r\n",
       {"SELECT a,\r\n  GovernmentInCents\r\nFROM t\r\n"},
       0,
       ""},
      {"GOTO", "GOTO Ende\r\nEnde:\r\n", {"GOTO Ende\r\nEnde:\r\n"}, 0, ""},
      {"a one-line comment", "SELECT 1 /* c */\r\n", {"SELECT 1 /* c */\r\n"}, 0, ""},
      {"whole comment lines", "/* a\r\nGO\r\nb */\r\nSELECT 1\r\n", {"SELECT 1\r\n"}, 0, ""},
      {"comment marks in a -- comment", "SELECT 1 -- no /* here\r\nGO\r\n", {"SELECT 1 -- no /* here\r\n"}, 0, ""},
      {"quotes in a -- comment", "-- it's\r\nSELECT 'a' -- don't\r\nGO\r\n", {"SELECT 'a' -- don't\r\n"}, 0, ""},
      {"doubled quotes", "SELECT 'it''s', \"a\"\"b\", [c]]d]\r\n", {"SELECT 'it''s', \"a\"\"b\", [c]]d]\r\n"}, 0, ""},
      {"tabs and empty lines outside literals", "\tSELECT 1\r\n\r\n\tFROM t\r\n", {" SELECT 1\r\n FROM t\r\n"}, 0, ""},
      {"indented dynamic SQL in a literal",
       "EXEC (N'SELECT 1\r\n\tFROM t')\r\n",
       {"EXEC (N'SELECT 1\r\n FROM t')\r\n"},
       0,
       ""},
      {"an unclosed comment (the byte checks report it)", "SELECT 1\r\n/* open\r\nGO\r\n", {"SELECT 1\r\n"}, 0, ""},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ModuleStatements(k.script), k.module);
    const auto findings = Compare(k.script, k.script.size() + 1);
    if (k.line == 0) {
      EXPECT_TRUE(findings.empty()) << findings.front().line << ": " << findings.front().message;
      continue;
    }
    ASSERT_FALSE(findings.empty());
    // The finding at the row's line (a row may part the readings at more lines than one).
    const auto at = std::find_if(findings.begin(), findings.end(), [&](const ScriptFinding& f) {
      return f.line == k.line && f.message.find(k.says) != std::string::npos;
    });
    EXPECT_NE(at, findings.end()) << findings.front().line << ": " << findings.front().message;
    // In pieces of every size and byte by byte in the classification, the same.
    for (std::size_t chunk = 1; chunk <= k.script.size(); ++chunk) {
      const auto pieces = Compare(k.script, chunk);
      ASSERT_EQ(pieces.size(), findings.size()) << "chunk " << chunk;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].line, findings[i].line) << "chunk " << chunk;
        EXPECT_EQ(pieces[i].message, findings[i].message) << "chunk " << chunk;
      }
    }
  }
}

// The cases sit after 100 lines of plain code, so that they are found through the blocks of 64
// bytes and not only in a script's first block, and the line numbers count past them.
TEST(SqlcmdComparison, FindsTheCasesFarIntoAScriptWithTheirLines) {
  std::string prefix;
  for (int i = 0; i < 100; ++i) prefix += "UPDATE dbo.t SET n = " + std::to_string(i) + " WHERE k = 1\r\n";
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"INSERT t VALUES ('a\r\nGO\r\nb')\r\n", 102},
      {"SELECT 1\r\nGO 2\r\n", 102},
      {"SELECT 1 /* c\r\n*/\r\n", 101},
      {"  \tGO x\r\n", 101},
      {"SELECT 'x\ty'\r\n", 101},
  };
  for (const auto& [tail, line] : cases) {
    for (const LintScan scan : {LintScan::kBest, LintScan::kBytewise}) {
      const auto findings = Compare(prefix + tail, 4096, scan);
      ASSERT_EQ(findings.size(), 1u) << tail;
      EXPECT_EQ(findings[0].line, line) << tail;
    }
  }
}

TEST(SqlcmdComparison, ManyFindingsAreListedUpToALimitAndCounted) {
  std::string script;
  for (std::size_t i = 0; i < SqlcmdComparison::kListed + 5; ++i) script += "SELECT 1\r\nGO 2\r\n";
  const auto findings = Compare(script, 1000);
  ASSERT_EQ(findings.size(), SqlcmdComparison::kListed + 1);
  EXPECT_THAT(findings.back().message, HasSubstr("5 more places"));
}

TEST(SqlcmdComparison, TheClassificationOfBlocksIsTheSameEveryWay) {
  std::mt19937 rng(36);
  const std::string alphabet = "'\"[]-/*Gg o\r\n\t\xA0xX;1";
  for (int round = 0; round < 5000; ++round) {
    unsigned char block[64];
    for (auto& b : block) b = static_cast<unsigned char>(round % 3 == 0 ? rng() : alphabet[rng() % alphabet.size()]);
    for (const bool start : {false, true})
      ASSERT_EQ(detail::ClassifyCode(LintScan::kBest, block, start),
                detail::ClassifyCode(LintScan::kBytewise, block, start))
          << round;
  }
}

// Scripts made of the pieces that matter, at random: the reading by events (in pieces of
// several sizes, AVX2 and byte by byte) must find what reading every line byte by byte finds.
TEST(SqlcmdComparison, ReadingByEventsFindsWhatReadingEveryLineFinds) {
  // The first ones part the readings seldom; the rest often.
  const std::vector<std::string> pieces = {"SELECT 1",   " ",
                                           "''",         "'a'",
                                           "[b]",        "\"c\"",
                                           "-- c",       "/* d */",
                                           "x",          "GOTO",
                                           "\r\n",       "\r\n",
                                           "\r\nGO\r\n", "\r\n\tGO\r\n",
                                           "\r\n\r\n",   "\r\n-- c\r\n",
                                           "N'a b'",     "UPDATE t SET a = 'b' -- it's\r\n",
                                           "\t",         "\xA0",
                                           "'",          "\"",
                                           "[",          "]",
                                           "--",         "-",
                                           "/*",         "*/",
                                           "/*/",        "/",
                                           "*",          "GO",
                                           "go 3",       "GO x",
                                           "GO;",        "\r\n\xA0GO\r\n"};
  const std::size_t tame = 18;
  std::mt19937 rng(1902);
  int withFindings = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string script;
    const int n = 1 + static_cast<int>(rng() % (round % 4 == 0 ? 400 : 60));
    const std::size_t from = round % 2 ? pieces.size() : tame;
    for (int i = 0; i < n; ++i) script += pieces[rng() % from];
    if (round % 10 == 0) script = std::string(static_cast<std::size_t>(rng() % 130), 'y') + "\r\n" + script;
    SqlcmdComparison reference(LintScan::kBytewise, true);
    reference.Add(script.data(), script.size());
    const auto expected = reference.Finish();
    withFindings += expected.empty() ? 0 : 1;
    for (const LintScan scan : {LintScan::kBest, LintScan::kBytewise}) {
      for (const std::size_t chunk : {std::size_t{3}, std::size_t{64}, script.size() + 1}) {
        const auto got = Compare(script, chunk, scan);
        ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(script) << " chunk " << chunk;
        for (std::size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i].line, expected[i].line) << ::testing::PrintToString(script) << " chunk " << chunk;
          ASSERT_EQ(got[i].message, expected[i].message) << ::testing::PrintToString(script) << " chunk " << chunk;
        }
      }
    }
  }
  // Both sides of the comparison are exercised: many scripts part the readings, many do not.
  EXPECT_GT(withFindings, 600);
  EXPECT_LT(withFindings, 2400);
}

// A block passed without a look must be one that both read alike from its start to its end.
TEST(SqlcmdComparison, ABlockIsPassedWholeOnlyWhenBothReadItAlike) {
  struct Block {
    std::string text;  // padded with spaces to 64 bytes
    bool nextIsDash;
    bool plain;
  };
  const std::vector<Block> blocks = {
      {"SELECT a - b FROM t\r\n", false, true},
      {"SELECT 'a' -- b\r\n", false, true},
      {"SELECT 1 -- it's\r\nSELECT 'x'\r\n", false, true},
      {"SELECT '--' + 'it''s'\r\n", false, true},
      {"SELECT 'a\r\nb'\r\n", false, false},  // a literal over a line end
      {"SELECT 'a\tb'\r\n", false, false},    // a tab in a literal
      {"SELECT 'a\xA0"
       "b'\r\n",
       false, false},
      {"SELECT 'a", false, false},         // a literal open at the block's end
      {"SELECT 1 -- c", false, false},     // a comment open at the block's end
      {"SELECT \"a\"\r\n", false, false},  // read by events
      {"SELECT [a]\r\n", false, false},
      {"SELECT 1 / 2\r\n", false, false},
      {"SELECT 1\r\nGO\r\n", false, false},
      {"\tUPDATE t SET a = 1\t-- x\r\n", false, true},
  };
  for (const auto& b : blocks) {
    std::string text = b.text;
    std::string padded = text + std::string(64 - text.size(), ' ');
    for (const LintScan scan : {LintScan::kBest, LintScan::kBytewise}) {
      const auto m = detail::ClassifyCode(scan, reinterpret_cast<const unsigned char*>(padded.data()), true);
      EXPECT_EQ(detail::PlainCode(m, b.nextIsDash), b.plain) << ::testing::PrintToString(text);
    }
  }
  // A "-" as the block's last byte with another after it opens a comment that runs on.
  std::string last = std::string(63, ' ') + "-";
  const auto m = detail::ClassifyCode(LintScan::kBest, reinterpret_cast<const unsigned char*>(last.data()), true);
  EXPECT_TRUE(detail::PlainCode(m, false));
  EXPECT_FALSE(detail::PlainCode(m, true));
}

std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::filesystem::path> CarriedScripts() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(apptest::SourceFile("module/sql/scripts")))
    if (e.path().extension() == ".sql") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The six scripts the module carries are run as they read; each must say nothing.
TEST(SqlcmdComparison, TheCarriedScriptsReadAlikeForSqlcmdAndTheModule) {
  const auto scripts = CarriedScripts();
  ASSERT_EQ(scripts.size(), 6u);
  for (const auto& path : scripts) {
    const std::string bytes = ReadBytes(path);
    for (const std::size_t chunk : {std::size_t{4096}, bytes.size() + 1}) {
      const auto findings = Compare(bytes, chunk);
      EXPECT_TRUE(findings.empty()) << path << " line " << findings.front().line << ": " << findings.front().message;
    }
  }
}

// The lines told for each statement hold the runner's statements: the statement is the kept
// lines from its first to its last, normalised as the runner does, and there are as many
// ranges as statements.
TEST(StatementLineTracker, TheRangesHoldTheRunnersStatements) {
  std::vector<std::string> scripts;
  for (const auto& path : CarriedScripts()) scripts.push_back(ReadBytes(path));
  scripts.push_back("SELECT 1\r\n\r\n-- c\r\n/* a\r\nGO\r\n*/\r\n\tSELECT 2\r\nGO\r\nGO\r\n  \r\nSELECT 3");
  scripts.push_back("A\rB\r\nGO\nC\r\nGO\r\n");  // lone CR and LF: an editor counts more lines
  for (const auto& bytes : scripts) {
    const auto statements = ModuleStatements(bytes);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
      StatementLineTracker t;
      for (std::size_t i = 0; i < bytes.size(); i += chunk) t.Add(bytes.data() + i, std::min(chunk, bytes.size() - i));
      t.Finish();
      // An editor's lines: CR LF, lone CR and lone LF each end one.
      std::vector<std::string> editor;
      std::string cur;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
          editor.push_back(cur);
          cur.clear();
          if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
          cur += bytes[i];
        }
      }
      editor.push_back(cur);
      for (std::size_t n = 0; n < statements.size(); ++n) {
        ASSERT_TRUE(t.HasRange()) << "statement " << n + 1 << ", chunk " << chunk;
        const auto r = t.TakeRange();
        ASSERT_GE(r.first, 1u);
        ASSERT_LE(r.first, r.last);
        ASSERT_LE(r.last, editor.size());
        std::string first = Cp1252ToUtf8(editor[r.first - 1]), last = Cp1252ToUtf8(editor[r.last - 1]);
        for (auto* s : {&first, &last})
          for (auto& ch : *s) ch = ch == '\t' ? ' ' : ch;
        const std::string& text = statements[n];
        EXPECT_EQ(text.substr(0, first.size()), first) << "statement " << n + 1 << ", chunk " << chunk;
        std::string_view tail = text;
        if (tail.size() >= 2 && tail.substr(tail.size() - 2) == "\r\n") tail.remove_suffix(2);
        EXPECT_TRUE(tail.size() >= last.size() && tail.substr(tail.size() - last.size()) == last)
            << "statement " << n + 1 << " ends " << std::string(tail) << ", line " << r.last << " is " << last;
      }
      EXPECT_FALSE(t.HasRange()) << "more ranges than statements, chunk " << chunk;
    }
  }
}

}  // namespace
}  // namespace xemy::app
