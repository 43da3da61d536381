// The six build scripts carried by the module and the baseline database script. The .sql files
// are their own source, so their conventions are checked here on the bytes: Windows-1252, CR LF
// only, no byte-order mark, no block comments, [dbo] on every CREATE PROCEDURE/VIEW/FUNCTION/
// TRIGGER line, build 21 ending on a comment ruler without line end. The module's own runner
// splits the build scripts into 30, 16, 11, 18, 40 and 21 statements and the baseline into its
// batches, all without an owner-check message, and the module carries exactly the file bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "module/sql/carried_scripts.h"
#include "module/sql/codepage.h"
#include "module/sql/script_runner.h"

namespace {

struct ScriptCase {
  const char* name;            // resource name = file name without ".sql"; the baseline is not carried
  std::size_t statements;      // statements when split by the module's runner
  bool endsWithLineEnd;        // false only for build 21: its last line is a comment ruler
  const char* cp1252Sample;    // a text the script must hold as single Windows-1252 bytes, or nullptr
  bool createsRoutines;        // holds CREATE PROCEDURE/VIEW lines
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const ScriptCase kCases[] = {
    {"DBU190201", 30, true, "Markenschl\xFCssel", true},
    {"DBU190202", 16, true, "Geb\xFChrenverordnung", true},
    {"DBU190203", 11, true, nullptr, false},
    {"DBU190204", 18, true, "Aufteilung f\xFCr Handels- (0)/ Steuerbilanz (1)", false},
    {"DBU190206", 40, true, "T\xE4tigkeitsverg\xFCtungen (auf gesellschaftsrechtlicher Grundlage)", true},
    {"DBU190221", 21, false, nullptr, false},
    {"baseline-190200", 149, true, "Geb\xFChrenverordnungen, T\xE4tigkeiten", true},
};

bool IsBaseline(const ScriptCase& c) { return std::string_view(c.name).starts_with("baseline"); }

std::string ScriptPath(const ScriptCase& c) {
  if (IsBaseline(c)) return std::string(XEMY_SOURCE_DIR) + "/db/" + c.name + ".sql";
  return std::string(XEMY_SOURCE_DIR) + "/module/sql/scripts/" + c.name + ".sql";
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines cut at CR LF, as the runner cuts them.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = text.find("\r\n", start);
    if (pos == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, pos - start));
    start = pos + 2;
  }
}

class BuildScript : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    const auto bytes = ReadBytes(ScriptPath(GetParam()));
    ASSERT_TRUE(bytes.has_value()) << "cannot read " << ScriptPath(GetParam());
    ASSERT_FALSE(bytes->empty());
    bytes_ = *bytes;
  }
  std::string bytes_;
};

TEST_P(BuildScript, HasNoByteOrderMark) {
  const std::string_view b = bytes_;
  EXPECT_FALSE(b.starts_with("\xEF\xBB\xBF")) << "UTF-8 byte-order mark";
  EXPECT_FALSE(b.starts_with("\xFF\xFE")) << "UTF-16 LE byte-order mark";
  EXPECT_FALSE(b.starts_with("\xFE\xFF")) << "UTF-16 BE byte-order mark";
}

TEST_P(BuildScript, EndsLinesWithCrLfOnly) {
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (bytes_[i] == '\n') {
      ASSERT_TRUE(i > 0 && bytes_[i - 1] == '\r') << "lone LF at byte " << i;
    } else if (bytes_[i] == '\r') {
      ASSERT_TRUE(i + 1 < bytes_.size() && bytes_[i + 1] == '\n') << "lone CR at byte " << i;
    }
  }
  EXPECT_NE(bytes_.find("\r\n"), std::string::npos);
}

TEST_P(BuildScript, IsWindows1252Text) {
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes_[i]);
    // Control characters other than tab, CR and LF, and the five bytes Windows-1252 leaves
    // unassigned, do not occur in text.
    const bool control = c < 0x20 && c != '\t' && c != '\r' && c != '\n';
    const bool unassigned = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    ASSERT_FALSE(control || unassigned || c == 0x7F) << "byte 0x" << std::hex << int{c} << " at " << std::dec << i;
    // An umlaut saved as UTF-8 (C3 followed by a continuation byte) would read as "Ã¼" & co.
    if (c == 0xC3 && i + 1 < bytes_.size()) {
      const auto next = static_cast<unsigned char>(bytes_[i + 1]);
      ASSERT_FALSE(next >= 0x80 && next <= 0xBF) << "UTF-8 sequence at byte " << i;
    }
  }
  if (GetParam().cp1252Sample != nullptr) {
    EXPECT_NE(bytes_.find(GetParam().cp1252Sample), std::string::npos)
        << "missing the Windows-1252 text \"" << xemy::Cp1252ToUtf8(GetParam().cp1252Sample) << "\"";
  }
}

TEST_P(BuildScript, EndsAsTheConventionsSay) {
  const std::vector<std::string_view> lines = Lines(bytes_);
  if (GetParam().endsWithLineEnd) {
    EXPECT_TRUE(std::string_view(bytes_).ends_with("\r\n"));
    return;
  }
  // Build 21: no line end after the last line, which is a comment ruler of dashes.
  EXPECT_FALSE(std::string_view(bytes_).ends_with("\r\n"));
  EXPECT_FALSE(std::string_view(bytes_).ends_with("\n"));
  const std::string_view last = lines.back();
  ASSERT_GE(last.size(), 3u);
  EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](char c) { return c == '-'; }))
      << "last line is not a ruler: " << last;
}

TEST_P(BuildScript, RunnerSplitsIntoTheScriptsStatements) {
  xemy::CScriptRunner runner;
  runner.pbSaveStatementsInCollection(true);
  runner.gResetStatementsCollection();
  std::string message;
  runner.gbStart(xemy::Cp1252ToUtf8(bytes_), /*bNurPruefen=*/true, message);
  EXPECT_EQ(message, "") << "owner check failed";
  const xemy::StatementCollection* statements = runner.poStatementsCollection();
  ASSERT_NE(statements, nullptr);
  EXPECT_EQ(statements->size(), GetParam().statements);
  for (std::size_t i = 0; i < statements->size(); ++i) {
    const std::string_view s = (*statements)[i];
    for (std::string_view line : Lines(s)) {
      const std::size_t b = line.find_first_not_of(' ');
      const std::size_t e = line.find_last_not_of(' ');
      const std::string_view t = b == std::string_view::npos ? std::string_view() : line.substr(b, e - b + 1);
      EXPECT_FALSE(t == "GO" || t == "go") << "statement " << i + 1 << " holds a separator line";
    }
    EXPECT_NE(s.find_first_not_of(" \r\n"), std::string::npos) << "statement " << i + 1 << " is blank";
    EXPECT_EQ(s.find("/*"), std::string::npos) << "statement " << i + 1 << " holds a block comment";
  }
}

TEST_P(BuildScript, HasNoBlockComments) {
  // The runner knows line comments only: a GO inside a block comment would cut a statement.
  EXPECT_EQ(bytes_.find("/*"), std::string::npos);
  EXPECT_EQ(bytes_.find("*/"), std::string::npos);
}

TEST_P(BuildScript, CreatesRoutinesInSchemaDbo) {
  // The owner check accepts a routine only when its CREATE line names the schema.
  std::size_t routines = 0;
  for (std::string_view line : Lines(bytes_)) {
    std::string upper(line);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* kind : {"CREATE PROCEDURE", "CREATE VIEW", "CREATE FUNCTION", "CREATE TRIGGER"}) {
      const std::size_t at = upper.find(kind);
      if (at == std::string::npos || upper.find("--") < at) continue;
      ++routines;
      EXPECT_NE(upper.find("[DBO].", at), std::string::npos) << "without [dbo]: " << line;
    }
  }
  EXPECT_EQ(routines > 0, GetParam().createsRoutines) << routines << " CREATE lines";
}

INSTANTIATE_TEST_SUITE_P(Scripts, BuildScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(BuildScripts, ModuleCarriesTheFileBytes) {
  for (const ScriptCase& c : kCases) {
    if (IsBaseline(c)) continue;  // a fixture, not carried
    const std::optional<std::string> bytes = ReadBytes(ScriptPath(c));
    ASSERT_TRUE(bytes.has_value()) << ScriptPath(c);
    const std::optional<std::string_view> carried = xemy::FindCarriedScript(c.name);
    ASSERT_TRUE(carried.has_value()) << c.name << " is not carried";
    EXPECT_TRUE(*carried == *bytes) << c.name << ": the embedded bytes differ from the file";
  }
  EXPECT_FALSE(xemy::FindCarriedScript("baseline-190200").has_value());
}

TEST(BuildScripts, EndNoTransactionOfTheirOwn) {
  // A trial runs the scripts inside its own transaction and stops after a batch that ended it;
  // statements after a COMMIT or ROLLBACK in the same batch would already have run outside it.
  for (const ScriptCase& c : kCases) {
    if (IsBaseline(c)) continue;  // loaded outside any trial
    const std::optional<std::string> bytes = ReadBytes(ScriptPath(c));
    ASSERT_TRUE(bytes.has_value()) << ScriptPath(c);
    for (std::string_view line : Lines(*bytes)) {
      std::string upper(line);
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const std::size_t comment = upper.find("--");
      for (const char* word : {"COMMIT", "ROLLBACK", "SAVE TRAN"}) {
        const std::size_t at = upper.find(word);
        const bool statement = at != std::string::npos && at < comment &&
                               (at == 0 || !std::isalnum(static_cast<unsigned char>(upper[at - 1])));
        EXPECT_FALSE(statement) << c.name << ": a transaction statement: " << line;
      }
    }
  }
}

TEST(BuildScripts, TotalStatementsAre136) {
  std::size_t total = 0;
  for (const ScriptCase& c : kCases) {
    if (!IsBaseline(c)) total += c.statements;
  }
  EXPECT_EQ(total, 136u);
}

}  // namespace
