/*
 * Reads T-SQL text with regular expressions, not a parser, to tell what a statement writes, which
 * single-row insert or index statement it is, and what a query reads first. Every name goes
 * through PlainName, so bracketed, schema-qualified and differently cased spellings of one table
 * compare equal. ObjectsWritten first collects the aliases given in FROM and JOIN, then resolves
 * each write target through them, so "DELETE x FROM t x" counts t. Matches are taken anywhere in
 * the text, string literals included.
 */
#include "app/verify/written_objects.h"

#include <re2/re2.h>

#include <map>

namespace xemy::app {

namespace {

// A name, optionally schema-qualified, each part bare or in brackets.
#define XEMY_NAME R"((\[[^\]]+\]|[\w#@]+)(?:\s*\.\s*(\[[^\]]+\]|[\w#@]+))?)"

// The verb and its optional INTO or FROM are non-capturing, so the only groups are the one or two
// parts of the target's name.
const RE2& DataWrite() {
  static const RE2 re(R"((?i)\b(?:insert\s+(?:into\s+)?|update\s+|delete\s+(?:from\s+)?|merge\s+(?:into\s+)?|truncate\s+table\s+))" XEMY_NAME);
  return re;
}
const RE2& Source() {
  // The third group takes the word after the table as an alias; it may capture WHERE, ON and the
  // like, which IsKeyword filters out later.
  static const RE2 re(R"((?i)\b(?:from|join)\s+)" XEMY_NAME R"((?:\s+(?:as\s+)?([\w#@]+))?)");
  return re;
}
const RE2& Call() {
  // An optional "@rc =" before the name is skipped, so "EXEC @rc = dbo.p" captures p and not the
  // variable.
  static const RE2 re(R"((?i)\bexec(?:ute)?\s+(?:@[\w]+\s*=\s*)?)" XEMY_NAME);
  return re;
}
const RE2& Definition() {
  static const RE2 re(
      R"((?i)\b(?:create|alter|drop)\s+(?:table|procedure|proc|view|function|trigger)\s+(?:if\s+exists\s+)?)" XEMY_NAME);
  return re;
}
const RE2& IndexDrop() {
  // FullMatch makes this hold only for a text that is this one statement; a trailing WITH (...)
  // and semicolon are allowed.
  static const RE2 re(R"((?is)\s*drop\s+index\s+(\[[^\]]+\]|[\w#@]+)\s+on\s+)" XEMY_NAME R"(\s*(?:with\s*\([^)]*\))?\s*;?\s*)");
  return re;
}
const RE2& IndexCreate() {
  // The column list ends at the first ')', and whatever follows it (INCLUDE, WHERE, WITH) is
  // absorbed by the final ".*".
  static const RE2 re(R"((?is)\s*create\s+(unique\s+)?(?:(?:non)?clustered\s+)?index\s+(\[[^\]]+\]|[\w#@]+)\s+on\s+)" XEMY_NAME
                      R"(\s*\(([^)]*)\).*)");
  return re;
}
const RE2& IndexTarget() {
  // Adds the table an index is created on or dropped from to the defined objects.
  static const RE2 re(R"((?i)\bindex\s+(?:\[[^\]]+\]|[\w#@]+)\s+on\s+)" XEMY_NAME);
  return re;
}

// Words that follow a table in FROM or JOIN and are no alias.
bool IsKeyword(const std::string& w) {
  // Compared in lower case only; callers lower a word before asking.
  static const std::set<std::string> kWords = {"where", "on", "inner", "left", "right", "full", "outer", "cross",
                                                "join", "set", "group", "order", "having", "union", "with", "go",
                                                "select", "insert", "update", "delete", "begin", "end", "if", "else",
                                                "and", "or", "output", "option", "when", "then", "exec", "execute",
                                                "declare", "return", "as", "values", "into", "while", "cascade", "no"};
  return kWords.count(w) != 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The last part of a possibly qualified name: dbo.X -> x.
std::string LastPart(const std::string& first, const std::string& second) {
  // With an unqualified name only the first group matches and the second is empty, so the first is
  // the table.
  return PlainName(second.empty() ? first : second);
}

template <class F>
void EachMatch(const RE2& re, std::string_view sql, F&& f) {
  re2::StringPiece input(sql.data(), sql.size());
  // Three slots serve every pattern here; the parts are cleared after each match so no value
  // outlives the match it came from.
  std::string parts[3];
  RE2::Arg args[3] = {&parts[0], &parts[1], &parts[2]};
  const RE2::Arg* argv[3] = {&args[0], &args[1], &args[2]};
  const int n = re.NumberOfCapturingGroups();
  // FindAndConsumeN moves the input past each match, so every non-overlapping occurrence is
  // visited in text order.
  while (RE2::FindAndConsumeN(&input, re, argv, n)) {
    f(parts[0], parts[1], parts[2]);
    for (auto& p : parts) p.clear();
  }
}

}  // namespace

std::optional<IndexStatement> IndexStatementOf(std::string_view sql) {
  IndexStatement out;
  std::string name, first, second, unique, columns;
  const re2::StringPiece text(sql.data(), sql.size());
  if (RE2::FullMatch(text, IndexDrop(), &name, &first, &second)) {
    out.create = false;
  } else if (RE2::FullMatch(text, IndexCreate(), &unique, &name, &first, &second, &columns)) {
    out.create = true;
    out.unique = !unique.empty();
    std::size_t from = 0;
    // Running while from <= size takes the item after the last comma too; for "a ASC, [B] DESC"
    // this yields "a" and "b desc", and a blank item such as one after a trailing comma is
    // skipped.
    while (from <= columns.size()) {
      const std::size_t comma = std::min(columns.find(',', from), columns.size());
      std::string item = columns.substr(from, comma - from);
      from = comma + 1;
      const auto start = item.find_first_not_of(" \t\r\n");
      if (start == std::string::npos) continue;
      item = item.substr(start);
      const auto end = item.find_first_of(" \t\r\n");
      std::string order = end == std::string::npos ? std::string() : Lower(item.substr(end));
      order.erase(0, order.find_first_not_of(" \t\r\n"));
      order.erase(order.find_last_not_of(" \t\r\n") + 1);
      out.columns.push_back(PlainName(item.substr(0, end)) + (order == "desc" ? " desc" : ""));
    }
  } else {
    return std::nullopt;
  }
  // Both patterns capture the index name and the one or two table parts in the same order, so both
  // forms finish here.
  out.name = PlainName(name);
  out.table = PlainName(second.empty() ? first : second);
  return out;
}

std::string PlainName(std::string_view name) {
  std::string s(name);
  // Strips one bracket pair only when it wraps the whole text, then lowers it.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return Lower(s);
}

namespace {

// The items of a comma-separated list, split where no string or parenthesis is open.
std::vector<std::string> ListItems(std::string_view list) {
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  bool quoted = false;
  for (char c : list) {
    // Commas and parentheses inside a string are ignored; "1, 'a,b', f(2,3)" splits into three
    // items.
    if (c == '\'') quoted = !quoted;  // a doubled quote closes and opens again: same result
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == ',') {
      items.push_back(item);
      item.clear();
      continue;
    }
    item += c;
  }
  items.push_back(item);
  for (auto& i : items) {
    const auto b = i.find_first_not_of(" \t\r\n"), e = i.find_last_not_of(" \t\r\n");
    i = b == std::string::npos ? std::string() : i.substr(b, e - b + 1);
  }
  return items;
}

}  // namespace

std::optional<InsertedRow> SingleRowInsert(std::string_view sql) {
  // The column list may hold no parentheses; the values group is greedy up to the last ')' before
  // the optional semicolon.
  static const RE2 re(R"((?is)\s*insert\s+(?:into\s+)?)" XEMY_NAME R"(\s*\(([^()]*)\)\s*values\s*\((.*)\)\s*;?\s*)");
  std::string a, b, columns, values;
  if (!RE2::FullMatch(re2::StringPiece(sql.data(), sql.size()), re, &a, &b, &columns, &values)) return std::nullopt;
  // table is the plain last part for lookups; name keeps the statement's own spelling for Sql().
  InsertedRow row{LastPart(a, b), b.empty() ? a : a + "." + b, ListItems(columns), ListItems(values), {}};
  row.spelledColumns = row.columns;
  for (auto& c : row.columns) c = PlainName(c);
  // A count mismatch means the text was not one row of paired columns and values, so no row is
  // returned.
  if (row.columns.size() != row.values.size()) return std::nullopt;
  return row;
}

const std::string* InsertedRow::ValueOf(const std::string& column) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == column) return &values[i];
  return nullptr;
}

// Rebuilt from the spelled column names and the values' SQL text, so the output keeps the original
// spellings; SingleRowInsert guarantees both lists have equal length.
std::string InsertedRow::Sql() const {
  std::string names, list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    names += (i ? ", " : "") + spelledColumns[i];
    list += (i ? ", " : "") + values[i];
  }
  return "INSERT INTO " + name + " (" + names + ") VALUES (" + list + ")";
}

std::string ColumnRead(std::string_view sql) {
  // An optional TOP n or TOP (n) is skipped; only the first item of the select list is read.
  static const RE2 re(R"((?i)^\s*select\s+(?:top\s*\(?\s*\d+\s*\)?\s+)?(\*|\[[^\]]+\]|[\w#@]+))");
  std::string column;
  if (!RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), re, &column)) return std::string();
  return column == "*" ? column : PlainName(column);
}

std::string TableRead(std::string_view sql) {
  static const RE2 re(R"((?i)\bfrom\s+)" XEMY_NAME);
  std::string a, b;
  if (!RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), re, &a, &b)) return std::string();
  return LastPart(a, b);
}

WrittenObjects ObjectsWritten(std::string_view sql) {
  WrittenObjects w;
  std::map<std::string, std::string> aliases;
  // Aliases are gathered over the whole text before any write target is resolved, so an alias
  // defined after the write still counts.
  EachMatch(Source(), sql, [&](const std::string& a, const std::string& b, const std::string& alias) {
    const std::string lower = Lower(alias);
    if (!alias.empty() && !IsKeyword(lower)) aliases[lower] = LastPart(a, b);
  });
  EachMatch(DataWrite(), sql, [&](const std::string& a, const std::string& b, const std::string&) {
    const std::string name = LastPart(a, b);
    // name is already lower case from PlainName, so IsKeyword can test it directly.
    if (name.empty() || name[0] == '@' || IsKeyword(name)) return;  // a table variable, or no name at all
    const auto alias = aliases.find(name);
    w.tables.insert(alias != aliases.end() ? alias->second : name);
  });
  EachMatch(Call(), sql, [&](const std::string& a, const std::string& b, const std::string&) {
    const std::string name = LastPart(a, b);
    // "EXEC @sql" runs what a variable holds; with no "=" the pattern captures the variable, which
    // this test drops.
    if (!name.empty() && name[0] != '@' && name[0] != '(' && !IsKeyword(name)) w.procedures.insert(name);
  });
  EachMatch(Definition(), sql,
            [&](const std::string& a, const std::string& b, const std::string&) { w.defined.insert(LastPart(a, b)); });
  EachMatch(IndexTarget(), sql,
            [&](const std::string& a, const std::string& b, const std::string&) { w.defined.insert(LastPart(a, b)); });
  return w;
}

}  // namespace xemy::app
