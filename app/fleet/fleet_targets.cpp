#include "app/fleet/fleet_targets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>

#include "platform/odbc/odbc_text.h"

namespace xemy::app {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

using odbc::Trim;

struct Attribute {
  std::string key;    // trimmed
  std::string value;  // as written, braces included, trimmed
  bool hasValue = false;
};

std::vector<Attribute> Attributes(std::string_view s) {
  std::vector<Attribute> out;
  for (const auto& a : odbc::SplitConnectionString(s)) {
    if (!a.hasValue && Trim(a.key).empty()) continue;
    out.push_back({std::string(Trim(a.key)), std::string(Trim(a.rawValue)), a.hasValue});
  }
  return out;
}

// A value as the driver reads it: braces removed, "}}" for one brace.
std::string Unbraced(std::string_view v) {
  if (v.size() < 2 || v.front() != '{' || v.back() != '}') return std::string(v);
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    out += v[i];
    if (v[i] == '}' && i + 2 < v.size() && v[i + 1] == '}') ++i;
  }
  return out;
}

// A value written so that FreeTDS and Microsoft's driver read it back unchanged; where FreeTDS
// cannot read it at all, in the form Microsoft's driver reads ("}}" for a brace).
std::string Braced(std::string_view v) {
  if (auto written = odbc::ConnectionValue(v)) return *written;
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// Why a value cannot be written for FreeTDS, or nullopt.
std::optional<std::string> Unwritable(std::string_view v, std::string_view what) {
  if (odbc::ConnectionValue(v)) return std::nullopt;
  return fmt::format("{} holds a '}}' and also needs braces (a ';', a '{{' first, or a space at an end): FreeTDS "
                     "cannot read such a value; change it",
                     what);
}

std::string Join(const std::vector<Attribute>& attributes) {
  std::string out;
  for (const auto& a : attributes) out += a.hasValue ? a.key + "=" + a.value + ";" : a.key + ";";
  return out;
}

bool IsPasswordKey(const std::string& key) {
  const std::string k = Lower(key);
  return k == "pwd" || k == "password";
}

bool IsDatabaseKey(const std::string& key) {
  const std::string k = Lower(key);
  return k == "database" || k == "initial catalog";
}

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "${NAME}" alone: NAME, else nullopt.
std::optional<std::string> SoleReference(std::string_view v) {
  if (v.size() < 4 || v.substr(0, 2) != "${" || v.back() != '}') return std::nullopt;
  const std::string_view name = v.substr(2, v.size() - 3);
  if (!IsNameStart(name.front()) || !std::all_of(name.begin(), name.end(), IsNameChar)) return std::nullopt;
  return std::string(name);
}

// Replaces ${NAME} and $$; a problem lands in error (the value itself is never quoted).
std::string Expand(std::string_view v, const EnvLookup& env, std::string& error) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '$') {
      out += v[i];
      continue;
    }
    if (i + 1 < v.size() && v[i + 1] == '$') {
      out += '$';
      ++i;
      continue;
    }
    const std::size_t close = v.find('}', i);
    if (i + 1 >= v.size() || v[i + 1] != '{' || close == std::string_view::npos) {
      error = "a '$' that starts no ${NAME} (write $$ for a '$')";
      return {};
    }
    const std::string_view name = v.substr(i + 2, close - i - 2);
    if (name.empty() || !IsNameStart(name.front()) || !std::all_of(name.begin(), name.end(), IsNameChar)) {
      error = "${...} holds no variable name (letters, digits, '_')";
      return {};
    }
    const auto value = env(std::string(name));
    if (!value) {
      error = fmt::format("the environment variable {} is not set", name);
      return {};
    }
    out += *value;
    i = close;
  }
  return out;
}

// A connection-string line: its password from the environment only.
std::optional<std::string> ExpandConnection(std::string_view line, const EnvLookup& env, std::string& error) {
  auto attributes = Attributes(line);
  for (auto& a : attributes) {
    if (!a.hasValue) continue;
    if (IsPasswordKey(a.key) && !a.value.empty() && !SoleReference(a.value)) {
      // Worded without "key=": the masker would take the rest of the message for the password.
      error = fmt::format("the password ({}) is written in the clear; put it into an environment variable and "
                          "refer to it as ${{NAME}}",
                          a.key);
      return std::nullopt;
    }
    if (const auto name = SoleReference(a.value)) {
      const auto value = env(*name);
      if (!value) {
        error = fmt::format("the environment variable {} is not set", *name);
        return std::nullopt;
      }
      if ((error = Unwritable(*value, "the value of " + *name).value_or("")) != "") return std::nullopt;
      a.value = Braced(*value);
      continue;
    }
    a.value = Expand(a.value, env, error);
    if (!error.empty()) return std::nullopt;
  }
  return Join(attributes);
}

}  // namespace

std::optional<std::string> DatabaseNameProblem(std::string_view name) {
  if (name.size() > 128) return "a database name is at most 128 characters long";
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a database name holds no control characters";
  return Unwritable(name, "the database name");
}

std::string ShownName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A whole UTF-8 sequence stays as it is (a name in any script); a stray byte is escaped,
      // as is a C1 control (U+0080 to U+009F: a terminal may take U+009B for an escape).
      const std::size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool whole = len > 0 && i + len <= name.size();
      for (std::size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
      if (whole && len == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) whole = false;
      if (!whole) {
        out += fmt::format("\\x{:02x}", c);
        continue;
      }
      out.append(name.substr(i, len));
      i += len - 1;
    }
  }
  return out;
}

std::string WithDatabase(std::string_view connection, std::string_view database) {
  auto attributes = Attributes(connection);
  std::erase_if(attributes, [](const Attribute& a) { return a.hasValue && IsDatabaseKey(a.key); });
  attributes.push_back({"Database", Braced(database), true});
  return Join(attributes);
}

std::string ServerKey(std::string_view connection) {
  std::string key;
  for (const auto& a : Attributes(connection)) {
    const std::string k = Lower(a.key);
    if (!a.hasValue) continue;
    if (k == "server" || k == "servername" || k == "address" || k == "addr" || k == "port" || k == "dsn")
      key += (key.empty() ? "" : ",") + k + "=" + Lower(Unbraced(a.value));
  }
  return key;
}

std::optional<std::string> DatabaseOf(std::string_view connection) {
  std::optional<std::string> database;
  for (const auto& a : Attributes(connection))
    if (a.hasValue && IsDatabaseKey(a.key) && !Unbraced(a.value).empty()) database = Unbraced(a.value);
  return database;
}

namespace {

// The lines of a targets file that name a target, with their numbers: blank lines and '#'
// comments left out.
std::vector<std::pair<int, std::string_view>> TargetLines(std::string_view text) {
  std::vector<std::pair<int, std::string_view>> lines;
  int lineNo = 0;
  std::size_t pos = 0;
  // An editor's byte-order mark would become part of the first database's name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    lines.emplace_back(lineNo, line);
  }
  return lines;
}

// A line holding a whole connection string: the target it names, or its mistake.
std::optional<std::string> FromConnectionLine(std::string_view line, const EnvLookup& env, FleetTarget& t) {
  // A NUL would cut the child's connection string short there (another database), other
  // control bytes would reach the terminal and the logs.
  if (std::any_of(line.begin(), line.end(),
                  [](char c) { return c != '\t' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F); }))
    return "the connection string holds a control character (a NUL, an escape, a line break)";
  std::string error;
  const auto connection = ExpandConnection(line, env, error);
  if (!connection) return error;
  const auto database = DatabaseOf(*connection);
  if (!database) return "the connection string names no database (Database=NAME)";
  if (const auto problem = DatabaseNameProblem(*database)) return problem;
  t.database = *database;
  t.server = ServerKey(*connection);
  t.connection = *connection;
  return std::nullopt;
}

// A line holding a database name on the server of base: the target, or its mistake.
std::optional<std::string> FromNameLine(std::string_view line, const std::optional<std::string>& base,
                                        FleetTarget& t) {
  if (const auto problem = DatabaseNameProblem(line)) return problem;
  if (!base)
    return fmt::format("database {} needs a server: set XEMYDBU_CONNECTION, or write a whole connection string",
                       line);
  t.database = std::string(line);
  t.server = ServerKey(*base);
  t.connection = WithDatabase(*base, line);
  return std::nullopt;
}

// The mistake of a database listed on an earlier line for the same server; else it is noted.
std::optional<std::string> ListedBefore(std::map<std::string, int>& seen, const FleetTarget& t) {
  const std::string key = t.server + "\n" + Lower(t.database);
  if (const auto it = seen.find(key); it != seen.end())
    return fmt::format("database {} is listed already on line {}", t.database, it->second);
  seen.emplace(key, t.line);
  return std::nullopt;
}

}  // namespace

std::vector<FleetTarget> ParseTargets(std::string_view text, const std::optional<std::string>& base,
                                      const EnvLookup& env) {
  std::vector<FleetTarget> targets;
  std::string errors;
  std::map<std::string, int> seen;  // server and database -> line
  for (const auto& [lineNo, line] : TargetLines(text)) {
    if (line.size() > kTargetsLineLimit) {
      errors += fmt::format("{}line {}: longer than {} bytes", errors.empty() ? "" : "\n", lineNo, kTargetsLineLimit);
      continue;
    }
    FleetTarget t;
    t.line = lineNo;
    t.identity = std::string(line);
    auto problem = line.find('=') != std::string_view::npos ? FromConnectionLine(line, env, t)
                                                            : FromNameLine(line, base, t);
    if (!problem) problem = ListedBefore(seen, t);
    if (problem) {
      errors += fmt::format("{}line {}: {}", errors.empty() ? "" : "\n", lineNo, *problem);
      continue;
    }
    targets.push_back(std::move(t));
  }
  if (!errors.empty()) throw TargetsError(errors);
  if (targets.empty()) throw TargetsError("no target: the file lists no database");
  return targets;
}

namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// One step of a pattern against one character: whether it matches, and where the pattern goes
// on from.
struct PatternStep {
  bool matched;
  std::size_t next;
};

// The set "[...]" that starts at pattern[p] ("[!...]" or "[^...]" for all but those; "a-z" a
// range); an unclosed '[' is a plain character.
PatternStep MatchSet(std::string_view pattern, std::size_t p, char c) {
  std::size_t q = p + 1;
  const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
  if (negate) ++q;
  bool in = false;
  const std::size_t first = q;
  while (q < pattern.size() && (pattern[q] != ']' || q == first)) {
    if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
      in = in || (Fold(c) >= Fold(pattern[q]) && Fold(c) <= Fold(pattern[q + 2]));
      q += 3;
    } else {
      in = in || Fold(c) == Fold(pattern[q]);
      ++q;
    }
  }
  if (q < pattern.size()) return {in != negate, q + 1};
  return {Fold(c) == '[', p + 1};
}

// pattern[p], anything but '*', against c.
PatternStep MatchOne(std::string_view pattern, std::size_t p, char c) {
  if (pattern[p] == '?') return {true, p + 1};
  if (pattern[p] == '[') return MatchSet(pattern, p, c);
  return {Fold(pattern[p]) == Fold(c), p + 1};
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
      continue;
    }
    const PatternStep step = p < pattern.size() ? MatchOne(pattern, p, name[n]) : PatternStep{false, p};
    if (step.matched) {
      p = step.next;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The last '*' takes one character more.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Selected(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
              std::string_view name) {
  const auto any = [&](const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return GlobMatch(p, name); });
  };
  return (include.empty() || any(include)) && !any(exclude);
}

std::optional<Shard> ParseShard(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view s) -> std::optional<int> {
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoi(std::string(s));
  };
  const auto k = number(text.substr(0, slash));
  const auto n = number(text.substr(slash + 1));
  if (!k || !n || *n < 1 || *k < 1 || *k > *n) return std::nullopt;
  return Shard{*k, *n};
}

std::string DiscoveredIdentity(std::string_view serverName, std::string_view database) {
  return Lower(serverName) + "/" + Lower(database);
}

std::vector<FleetTarget> ShareOf(const std::vector<FleetTarget>& targets, Shard shard) {
  std::vector<std::size_t> order(targets.size());
  std::iota(order.begin(), order.end(), 0);
  // Never the server's key: runners may spell one server differently (Server=, a DSN, a port).
  const auto key = [&](std::size_t i) { return targets[i].identity; };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<bool> mine(targets.size(), false);
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    if (static_cast<int>(rank % static_cast<std::size_t>(shard.count)) == shard.index - 1) mine[order[rank]] = true;
  std::vector<FleetTarget> out;
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (mine[i]) out.push_back(targets[i]);
  return out;
}

}  // namespace xemy::app
