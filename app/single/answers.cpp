/*
 * Turns the JSON of an answers file into ServerRule values for the in-memory update server,
 * refusing anything the server would not read as written. ParseAnswers checks the nesting depth
 * and the top level. Rule then checks each rule's keys and builds it with Cell, Result, Error and
 * ArgsMatcher, and finally adds it to a throwaway server. Every failure is an AnswersError that
 * names the rule's number, and LoadAnswers adds the file's path in front.
 */
#include "app/single/answers.h"

#include <fmt/format.h>

#include <algorithm>
#include <re2/re2.h>

#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace xemy::app {

namespace {

using nlohmann::json;

constexpr int kMaxDepth = 32;

[[noreturn]] void Fail(std::size_t rule, const std::string& what) {
  throw AnswersError(fmt::format("rule {}: {}", rule, what));
}

std::string KnownOps() {
  std::string out = "\"*\"";
  for (const auto& op : UpdateServerOperations()) out += ", " + op;
  return out;
}

// A row value becomes a server cell: null becomes an empty cell, true and false become "1" and
// "0", and a number becomes its JSON text (2 as "2"). Arrays and objects are refused.
DbCell Cell(const json& v, std::size_t rule) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
  if (v.is_number()) return v.dump();
  Fail(rule, "a row value must be a string, a number, a boolean or null, not " + v.dump());
}

// The rule's answer keeps its JSON kind: booleans, texts and whole numbers stay as themselves,
// other numbers become text, and an array becomes rows. An empty array [] gives a row set with no
// rows.
RuleResult Result(const json& v, std::size_t rule) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return v.dump();  // 6.5 answers as the text "6.5"
  if (v.is_array()) {
    std::vector<std::vector<DbCell>> rows;
    for (const json& row : v) {
      if (!row.is_array()) Fail(rule, "\"result\" rows must be arrays of values, e.g. [[1,\"a\"],[2,\"b\"]]");
      std::vector<DbCell> cells;
      for (const json& cell : row) cells.push_back(Cell(cell, rule));
      // Every row must be as wide as the first one, so [[1,"a"],[2]] is refused at its second row.
      if (!rows.empty() && cells.size() != rows.front().size())
        Fail(rule, "every row of \"result\" must have the same number of values");
      rows.push_back(std::move(cells));
    }
    return RowSet(std::move(rows));
  }
  Fail(rule, "\"result\" must be a boolean, a string, a number or an array of rows");
}

// Only number, description and source are allowed. The number must be whole and fit in 32 bits,
// and a missing source defaults to "srvDBU".
DBUError Error(const json& v, std::size_t rule) {
  if (!v.is_object()) Fail(rule, "\"error\" must be an object with \"number\", \"description\" and \"source\"");
  for (const auto& [key, _] : v.items())
    if (key != "number" && key != "description" && key != "source")
      Fail(rule, "\"error\" has an unknown key \"" + key + "\" (allowed: number, description, source)");
  if (!v.contains("number") || !v["number"].is_number_integer())
    Fail(rule, "\"error\" needs a whole \"number\"");
  const auto number = v["number"].get<std::int64_t>();
  if (number < INT32_MIN || number > INT32_MAX) Fail(rule, "\"error\".\"number\" is out of range");
  if (!v.contains("description") || !v["description"].is_string())
    Fail(rule, "\"error\" needs a \"description\" text");
  std::string source = "srvDBU";
  if (v.contains("source")) {
    if (!v["source"].is_string()) Fail(rule, "\"error\".\"source\" must be a text");
    source = v["source"].get<std::string>();
  }
  return DBUError(static_cast<std::int32_t>(number), source, v["description"].get<std::string>());
}

// The pattern runs on every call of a dry run: RE2 matches in time linear in the text, so no
// pattern can make the run hang (std::regex backtracks: "(.|\s)*XYZ" takes minutes).
std::function<bool(const std::string&)> ArgsMatcher(const std::string& pattern, std::size_t rule) {
  RE2::Options options;
  // With logging off, RE2 does not print a bad pattern itself; its error text goes into the rule's
  // message instead. The compiled pattern is held by a shared pointer so that the returned
  // function stays copyable.
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(pattern, options);
  if (!re->ok())
    Fail(rule, fmt::format("\"args\" is no regular expression (RE2 syntax): {}: {}", re->error(), pattern));
  // PartialMatch finds the pattern anywhere in the text, so "Statement" matches "x Statement 3";
  // use ^ and $ to match the whole text.
  return [re](const std::string& text) { return RE2::PartialMatch(text, *re); };
}

ServerRule Rule(const json& r, std::size_t n) {
  if (!r.is_object()) Fail(n, "each rule must be an object like {\"op\":\"gvGetValue\",\"result\":\"3\"}");
  for (const auto& [key, _] : r.items())
    if (key != "op" && key != "args" && key != "nth" && key != "result" && key != "error" && key != "comment")
      Fail(n, "unknown key \"" + key + "\" (allowed: op, args, nth, result, error, comment)");
  ServerRule rule;
  if (!r.contains("op") || !r["op"].is_string()) Fail(n, "needs \"op\": an update server operation or \"*\"");
  rule.op = r["op"].get<std::string>();
  const auto& ops = UpdateServerOperations();
  if (rule.op != "*" && std::find(ops.begin(), ops.end(), rule.op) == ops.end())
    Fail(n, "unknown operation \"" + rule.op + "\" (known: " + KnownOps() + ")");
  if (r.contains("args")) {
    if (!r["args"].is_string()) Fail(n, "\"args\" must be a regular expression text");
    rule.args = r["args"].get<std::string>();
    rule.argsMatch = ArgsMatcher(*rule.args, n);
  }
  // nth runs from 1 up to the largest 32-bit value, so the cast below cannot narrow.
  if (r.contains("nth")) {
    if (!r["nth"].is_number_integer() || r["nth"].get<std::int64_t>() < 1 || r["nth"].get<std::int64_t>() > INT32_MAX)
      Fail(n, "\"nth\" must be a whole number from 1 (the n-th call the rule matches)");
    rule.nth = static_cast<std::int32_t>(r["nth"].get<std::int64_t>());
  }
  // A rule may give result or error but not both; a rule that gives neither passes this check.
  if (r.contains("result") && r.contains("error")) Fail(n, "give either \"result\" or \"error\", not both");
  if (r.contains("result")) rule.result = Result(r["result"], n);
  if (r.contains("error")) rule.error = Error(r["error"], n);
  // The server compiles the expression the same way; ask it rather than guess.
  try {
    CMemoryUpdateServer probe;
    probe.AddRule(rule);
  } catch (const std::invalid_argument& e) {
    Fail(n, e.what());
  }
  return rule;
}

}  // namespace

std::vector<ServerRule> ParseAnswers(const std::string& text) {
  json doc;
  try {
    // Deeper than any rule needs: a deeper document is refused before it is built, since
    // reading and writing it back would recurse as deep.
    doc = json::parse(text, [](int depth, json::parse_event_t event, json&) {
      // The callback runs as each value opens, so a document nested past kMaxDepth is stopped
      // before those levels are built. Its AnswersError is no json::exception, so it passes the
      // catch below with its own message.
      if (depth > kMaxDepth && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
        throw AnswersError(fmt::format("nested deeper than {} levels; a rule needs at most 5", kMaxDepth));
      return true;
    });
  } catch (const json::exception& e) {
    // Syntax errors and numbers out of range (1e400) alike.
    throw AnswersError(fmt::format("not valid JSON: {}", e.what()));
  }
  // An empty "rules" array passes this check and yields no rules.
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array())
    throw AnswersError("expected an object with a \"rules\" array: {\"rules\":[{\"op\":\"gvGetValue\",\"result\":\"3\"}]}");
  for (const auto& [key, _] : doc.items())
    if (key != "rules" && key != "comment")
      throw AnswersError("unknown top-level key \"" + key + "\" (allowed: rules, comment)");
  std::vector<ServerRule> rules;
  std::size_t n = 0;
  // Rules are numbered from 1 in file order, so the second rule's faults read "rule 2: ...".
  for (const json& r : doc["rules"]) rules.push_back(Rule(r, ++n));
  return rules;
}

std::vector<ServerRule> LoadAnswers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AnswersError(fmt::format("answers file {}: cannot be read (does it exist?)", path));
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseAnswers(text.str());
  } catch (const AnswersError& e) {
    throw AnswersError(fmt::format("answers file {}: {}", path, e.what()));
  }
}

}  // namespace xemy::app
