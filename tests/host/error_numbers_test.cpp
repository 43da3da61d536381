// The error numbers of host/error_numbers.h and the administrator's table in
// docs/units-and-errors.md: the same numbers, each row's meaning led by the header's words.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/error_numbers.h"

namespace xemy {
namespace {

std::vector<std::string> Lines(const std::string& relative) {
  std::ifstream in(std::string(XEMY_SOURCE_DIR) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

struct Numbered {
  std::string name;
  std::string meaning;
};

// number -> name and the comment line above it; every constexpr line must be one of them.
std::map<std::int32_t, Numbered> HeaderNumbers() {
  static const std::regex kLine(R"(^inline constexpr std::int32_t (kErr\w+) = (-?\d+);$)");
  const auto lines = Lines("host/error_numbers.h");
  std::map<std::int32_t, Numbered> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("constexpr") == std::string::npos) continue;
    std::smatch m;
    if (!std::regex_match(lines[i], m, kLine)) {
      ADD_FAILURE() << "not in the one form: " << lines[i];
      continue;
    }
    const std::string above = i > 0 ? lines[i - 1] : std::string();
    EXPECT_TRUE(above.rfind("// ", 0) == 0 && above.rfind("// ----", 0) != 0)
        << m[1] << " has no meaning on the line above it";
    const auto number = static_cast<std::int32_t>(std::stoll(m[2]));
    const bool fresh = out.emplace(number, Numbered{m[1], above.size() > 3 ? above.substr(3) : ""}).second;
    EXPECT_TRUE(fresh) << number << " is written twice";
  }
  return out;
}

// number -> meaning, from the table under "## Error numbers".
std::map<std::int32_t, std::string> DocumentedNumbers() {
  const auto lines = Lines("docs/units-and-errors.md");
  std::map<std::int32_t, std::string> out;
  bool section = false;
  bool table = false;
  for (const auto& line : lines) {
    if (line.rfind("## ", 0) == 0) section = line == "## Error numbers";
    if (!section) continue;
    if (line.rfind("|---", 0) == 0) {
      table = true;
      continue;
    }
    if (!table) continue;
    if (line.rfind('|', 0) != 0) break;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(Trimmed(cell));
    EXPECT_EQ(cells.size(), 2u) << line;
    if (cells.size() < 2) continue;
    const auto number = static_cast<std::int32_t>(std::stoll(cells[0]));
    EXPECT_TRUE(out.emplace(number, cells[1]).second) << number << " is listed twice";
  }
  return out;
}

TEST(ErrorNumbers, TheHeaderParsesAsTheCompilerReadsIt) {
  const auto header = HeaderNumbers();
  // A handful read through the compiler: the parse above sees the same values.
  const std::pair<const char*, std::int32_t> compiled[] = {
      {"kErrInternal", kErrInternal},
      {"kErrEmptyCommand", kErrEmptyCommand},
      {"kErrOdbcGeneric", kErrOdbcGeneric},
      {"kErrDeadlockVictim", kErrDeadlockVictim},
      {"kErrSqlScript", kErrSqlScript},
      {"kErrStatementHoldsNul", kErrStatementHoldsNul},
      {"kErrDropFailed", kErrDropFailed},
      {"kErrInterrupted", kErrInterrupted},
  };
  for (const auto& [name, value] : compiled) {
    const auto it = header.find(value);
    ASSERT_NE(it, header.end()) << name;
    EXPECT_EQ(it->second.name, name);
  }
  EXPECT_GE(header.size(), 20u) << "the parse missed lines of the header";
}

TEST(ErrorNumbers, TheDocumentListsExactlyTheHeadersNumbersWithTheirMeaning) {
  const auto header = HeaderNumbers();
  const auto doc = DocumentedNumbers();
  ASSERT_FALSE(doc.empty()) << "no table under \"## Error numbers\"";
  for (const auto& [number, n] : header) {
    const auto it = doc.find(number);
    if (it == doc.end()) {
      ADD_FAILURE() << number << " (" << n.name << ") is missing from the document";
      continue;
    }
    EXPECT_EQ(it->second.substr(0, n.meaning.size()), n.meaning)
        << number << " (" << n.name << "): the document's meaning does not begin with the header's";
  }
  for (const auto& [number, meaning] : doc)
    EXPECT_TRUE(header.count(number)) << number << " is documented but not in host/error_numbers.h: " << meaning;
}

}  // namespace
}  // namespace xemy
