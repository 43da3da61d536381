/*
 * Compares the catalogue before and after the replay key by key and turns each difference into a
 * finding credited to a write of the replay. WriteLog keeps the last write of each table, routine
 * and named column in replay order. CompareCatalogue asks it first for a key's column, then for
 * the key's table names.
 */
#include "app/verify/drift.h"

#include <fmt/format.h>

#include <algorithm>

namespace xemy::app {

namespace {

constexpr std::size_t kShownValue = 80;  // characters of a value shown in a finding
constexpr const char* kAbsent = "absent";

std::string Shortened(const std::string& value) {
  if (value.size() <= kShownValue) return value;
  // A 100-character value shows its first 80 characters followed by "... (100 characters)".
  return value.substr(0, kShownValue) + fmt::format("... ({} characters)", value.size());
}

// The part around the first difference of two long values, so that a changed routine shows
// where it changed.
std::pair<std::string, std::string> AroundDifference(const std::string& a, const std::string& b) {
  if (a.size() <= kShownValue && b.size() <= kShownValue) return {a, b};
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // at is the first differing index, or the shorter length when one value begins the other; the
  // window starts 20 characters before it and runs 60. With at = 100, from = 80, so characters 80
  // to 139 are shown as "at character 101".
  const std::size_t from = at > 20 ? at - 20 : 0;
  auto part = [&](const std::string& s) {
    return fmt::format("at character {}: ...{}... ({} characters)", at + 1, s.substr(std::min(from, s.size()), 60),
                       s.size());
  };
  return {part(a), part(b)};
}

// The names a catalogue key is about: "column t.c" -> t; "relation a.x -> b.y" -> a, b.
std::pair<std::string, std::string> NamesOf(const std::string& key) {
  const auto space = key.find(' ');
  // With no space, find gives npos, and npos + 1 wraps to 0, so rest is the whole key.
  const std::string rest = key.substr(space + 1);
  const auto table = [](const std::string& s) { return s.substr(0, s.find_first_of(".(")); };
  if (key.rfind("relation ", 0) == 0) {
    const auto arrow = rest.find(" -> ");
    return {table(rest.substr(0, arrow)), table(rest.substr(arrow + 4))};
  }
  return {table(rest), std::string()};
}

Finding At(const WriteAt& w, Finding::Kind kind, std::string object, std::string expected, std::string found) {
  return Finding{kind, w.build, w.task, w.statement, std::move(object), std::move(expected), std::move(found), w.order};
}

// A column the database holds wider than the release makes it, and otherwise alike: the release
// asks for at least its size.
bool WiderThanAsked(const std::string& key, const std::string& expected, const std::string& found) {
  if (key.rfind("column ", 0) != 0) return false;
  const auto e = ColumnSize(expected), f = ColumnSize(found);
  // Only a strictly larger size in the database counts, and never when the release's size is
  // negative.
  if (!e || !f || *f <= *e || *e < 0) return false;
  // The text before '(' and from the first ',' on must match, so the size is the only part allowed
  // to differ.
  const auto rest = [](const std::string& v) { return v.substr(0, v.find('(')) + v.substr(v.find(',')); };
  return rest(expected) == rest(found);
}

}  // namespace

const char* KindName(Finding::Kind kind) {
  switch (kind) {
    case Finding::Kind::kMissing: return "missing";
    case Finding::Kind::kDifferent: return "different";
    case Finding::Kind::kUnknown: return "unknown";
  }
  return "unknown";
}

void WriteLog::Record(WriteAt at, const WrittenObjects& objects, const std::set<std::string>& columns) {
  // Orders start at 1, so order 0 in a WriteAt means no write was recorded.
  at.order = ++count_;
  for (const auto* names : {&objects.tables, &objects.procedures, &objects.defined})
    for (const auto& n : *names) {
      last_[n] = at;
      for (const auto& c : columns) last_[n + "." + c] = at;
    }
}

WriteAt WriteLog::LastFor(std::initializer_list<std::string> names) const {
  WriteAt best;
  for (const auto& n : names) {
    const auto it = last_.find(n);
    // The highest order wins: the latest write among the names, whichever name it came from.
    if (it != last_.end() && it->second.order > best.order) best = it->second;
  }
  return best;
}

const std::vector<NotDrift>& NotDriftColumns() {
  static const std::vector<NotDrift> kColumns = {
      {"tsysdbversionhistory", "", "the version history: verify and repair record no build"},
      {"tlookup", "id", "id counters only move on, and a replay moves them"},
      {"", "ddtrecorded", "the time a row was written"},
      {"", "ddtchanged", "the time a row was changed"},
      {"", "ein_datum", "the time a setting was written"},
  };
  return kColumns;
}

bool IgnoredTable(const std::string& table) {
  for (const auto& n : NotDriftColumns())
    if (table == n.table && std::string(n.column).empty()) return true;
  return false;
}

std::vector<Finding> CompareCatalogue(const Catalogue& before, const Catalogue& after, const WriteLog& log) {
  std::vector<Finding> out;
  const auto writer = [&](const std::string& key) {
    const auto [a, b] = NamesOf(key);
    // A column, its default or an index by its first column: the write that named it.
    const auto space = key.find(' ');
    const auto dot = key.find('.', space), open = key.find('(', space);
    std::string column;
    // "column t.c" and "default t.c" take what follows the first dot after the space; an index key
    // takes its first column, from '(' up to the next ',', ')' or blank.
    if (key.rfind("column ", 0) == 0 || key.rfind("default ", 0) == 0)
      column = dot == std::string::npos ? std::string() : key.substr(dot + 1);
    else if (key.rfind("index ", 0) == 0 && open != std::string::npos)
      column = key.substr(open + 1, key.find_first_of(",) ", open + 1) - open - 1);
    // The column's own write is preferred when one is logged; otherwise the last write of the
    // key's table, or of either table of a relation.
    if (!column.empty())
      if (const WriteAt named = log.LastFor({a + "." + column}); named.order > 0) return named;
    return log.LastFor({a, b});
  };
  for (const auto& [key, value] : after) {
    const auto it = before.find(key);
    if (it == before.end()) {
      out.push_back(At(writer(key), Finding::Kind::kMissing, key, Shortened(value), kAbsent));
    } else if (it->second != value && !WiderThanAsked(key, value, it->second)) {
      auto [expected, found] = AroundDifference(value, it->second);
      out.push_back(At(writer(key), Finding::Kind::kDifferent, key, expected, found));
    }
  }
  // Keys the database holds and the release's catalogue lacks are reported as different, showing
  // what the database holds.
  for (const auto& [key, value] : before)
    if (!after.count(key))
      out.push_back(At(writer(key), Finding::Kind::kDifferent, key, "absent (the release removes it)", Shortened(value)));
  return out;
}

}  // namespace xemy::app
