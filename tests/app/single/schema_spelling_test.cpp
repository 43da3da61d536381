// Customers run the suite on case-sensitive collations too: every table and column name the
// update sends must be spelled as the schema spells it. The reviewed dry-run stream holds every
// statement the update sends; the schema is what the baseline and the build scripts create.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "module/sql/codepage.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names of tables and columns the schema declares, by their lower-case form.
std::map<std::string, std::set<std::string>> SchemaNames() {
  std::string text = xemy::Cp1252ToUtf8(Read(std::string(XEMY_SOURCE_DIR) + "/db/baseline-190200.sql"));
  for (const char* s : {"DBU190201", "DBU190202", "DBU190203", "DBU190204", "DBU190206", "DBU190221"})
    text += xemy::Cp1252ToUtf8(Read(std::string(XEMY_SOURCE_DIR) + "/module/sql/scripts/" + s + ".sql"));
  std::map<std::string, std::set<std::string>> names;
  // [dbo].[table] and "[column] [type]" / "[column] type" at the start of a definition line.
  const std::regex table(R"(\[dbo\]\.\[(\w+)\])");
  const std::regex column(R"((?:^|\n)[ \t]*\[(\w+)\] \[?[a-zA-Z]+)");
  for (const std::regex* re : {&table, &column})
    for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it)
      names[Lower((*it)[1])].insert((*it)[1]);
  return names;
}

// The statement without its text literals, variables and comments: what remains are names.
std::string WithoutLiterals(const std::string& sql) {
  std::string out;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\'') {
      for (++i; i < sql.size(); ++i) {
        if (sql[i] == '\'' && i + 1 < sql.size() && sql[i + 1] == '\'') ++i;
        else if (sql[i] == '\'') break;
      }
      out += ' ';
    } else if (sql[i] == '@') {
      while (i + 1 < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) ++i;
      out += ' ';
    } else if (sql.compare(i, 2, "--") == 0) {
      while (i + 1 < sql.size() && sql[i + 1] != '\n') ++i;
      out += ' ';
    } else {
      out += sql[i];
    }
  }
  return out;
}

TEST(SchemaSpelling, EveryNameTheUpdateSendsIsSpelledAsTheSchemaSpellsIt) {
  const auto schema = SchemaNames();
  ASSERT_GT(schema.size(), 300u) << "the schema was not read";
  ASSERT_TRUE(schema.count("taktentypdv"));
  // Column names of the server's own catalogue views, which clash case-insensitively with
  // columns of the suite (sys.columns.name and the like).
  const std::set<std::string> catalogueColumns = {"name", "id", "type", "typ"};

  std::ifstream in(std::string(XEMY_SOURCE_DIR) + "/tests/app/golden/dryrun-190200.jsonl");
  ASSERT_TRUE(in) << "approval stream missing";
  std::size_t statements = 0;
  std::string line;
  const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line);
    if (j.value("type", "") != "call") continue;
    ++statements;
    const std::string args = j.value("args", "");
    const std::string names = WithoutLiterals(args);
    for (std::sregex_iterator it(names.begin(), names.end(), word), end; it != end; ++it) {
      const std::string token = (*it)[0];
      const auto found = schema.find(Lower(token));
      if (found == schema.end() || found->second.count(token) || catalogueColumns.count(Lower(token))) continue;
      ADD_FAILURE() << "'" << token << "' is spelled '" << *found->second.begin() << "' in the schema; in "
                    << j.value("op", "") << ": " << args.substr(0, 200);
    }
  }
  EXPECT_GT(statements, 300u);
}

// The check itself: a name in another case is found, literals and variables are not.
TEST(SchemaSpelling, LiteralsAndVariablesAreNoNames) {
  EXPECT_EQ(WithoutLiterals("SELECT a FROM t WHERE b = 'it''s x' AND c = @Var -- d\ne"), "SELECT a FROM t WHERE b =   AND c =    \ne");
}

}  // namespace
