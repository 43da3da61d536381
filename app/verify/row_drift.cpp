// The rows of one table before and after the replay. Rows pair by primary key; a row that the
// replay wrote again under a new number (an id taken from a counter or an identity) pairs by
// its other columns, so that only what differs in content is drift.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "app/verify/drift.h"

namespace xemy::app {

namespace {

constexpr std::size_t kShownCell = 60;

// How one table's rows are read for comparing: the columns compared, and the key among them.
class RowReader {
 public:
  RowReader(const TableRows& t, const std::vector<std::string>& compared, const std::vector<std::string>& key,
            const std::vector<IgnoredCells>& ignored)
      : t_(t), ignored_(ignored) {
    for (const auto& c : compared) compared_.push_back(Index(c));
    for (const auto& c : key) key_.push_back(Index(c));
  }
  // Every compared column as "name=value"; withKey false leaves the key out.
  std::vector<std::string> Cells(const std::vector<DbCell>& row, bool withKey) const {
    std::vector<std::string> out;
    for (std::size_t i : compared_) {
      if (!withKey && std::find(key_.begin(), key_.end(), i) != key_.end()) continue;
      out.push_back(t_.columns[i] + "=" + Value(row, i));
    }
    return out;
  }
  std::string Key(const std::vector<DbCell>& row) const {
    std::string k;
    for (std::size_t i : key_) k += t_.columns[i] + "=" + row.at(i).value_or("NULL") + " ";
    return k;
  }

 private:
  std::size_t Index(const std::string& column) const {
    return static_cast<std::size_t>(std::find(t_.columns.begin(), t_.columns.end(), column) - t_.columns.begin());
  }
  std::string Value(const std::vector<DbCell>& row, std::size_t i) const {
    for (const auto& ig : ignored_) {
      if (ig.column != t_.columns[i] || ig.keyColumn.empty()) continue;
      const std::size_t k = Index(ig.keyColumn);
      if (k < row.size() && row[k] && ig.keys.count(*row[k])) return "*";
    }
    return row.at(i) ? *row.at(i) : std::string("NULL");
  }
  const TableRows& t_;
  const std::vector<IgnoredCells>& ignored_;
  std::vector<std::size_t> compared_;
  std::vector<std::size_t> key_;
};

std::string Joined(const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& c : cells)
    out += (out.empty() ? "" : ", ") + (c.size() > kShownCell ? c.substr(0, kShownCell) + "..." : c);
  return out;
}

// The columns both states have, less those whose values depend on the run or are no drift.
std::vector<std::string> ComparedColumns(const std::string& table, const TableRows& before, const TableRows& after,
                                         const std::vector<IgnoredCells>& ignored) {
  std::vector<std::string> out;
  for (const auto& c : after.columns) {
    if (before.exists && std::find(before.columns.begin(), before.columns.end(), c) == before.columns.end()) continue;
    if (after.identity.count(c) || before.identity.count(c)) continue;
    bool skip = false;
    for (const auto& n : NotDriftColumns())
      if ((std::string(n.table).empty() || table == n.table) && c == n.column) skip = true;
    for (const auto& ig : ignored)
      if (ig.column == c && ig.keyColumn.empty()) skip = true;
    if (!skip) out.push_back(c);
  }
  return out;
}

// The key rows pair by: the primary key when every column of it is compared.
std::vector<std::string> PairingKey(const TableRows& after, const std::vector<std::string>& compared) {
  for (const auto& k : after.key)
    if (std::find(compared.begin(), compared.end(), k) == compared.end()) return {};
  return after.key;
}

// The columns of two rows that differ, as "expected" and "found" texts.
std::pair<std::string, std::string> ChangedCells(const std::vector<std::string>& want,
                                                 const std::vector<std::string>& have) {
  std::vector<std::string> e, f;
  for (std::size_t i = 0; i < want.size() && i < have.size(); ++i)
    if (want[i] != have[i]) {
      e.push_back(want[i]);
      f.push_back(have[i]);
    }
  return {Joined(e), Joined(f)};
}

std::string Full(const std::vector<std::string>& cells) {
  std::string out;
  for (const auto& c : cells) out += c + '\x1f';
  return out;
}

// One table's comparison: pairs by key, then by content, and names what is left.
class TableDrift {
 public:
  TableDrift(const std::string& table, const TableRows& before, const TableRows& after, const WriteAt& w,
             const std::vector<std::string>& compared, const std::vector<std::string>& key,
             const std::vector<IgnoredCells>& ignored)
      : table_(table), before_(before), after_(after), w_(w), keyed_(!key.empty()),
        was_(before, compared, key, ignored), is_(after, compared, key, ignored) {}

  std::vector<Finding> Run() {
    std::vector<const std::vector<DbCell>*> come = PairByKey();
    // Rows before that no key paired, by their content without the key.
    std::multimap<std::string, std::string> gone;
    for (const auto& r : before_.rows)
      if (!keyed_ || !paired_.count(was_.Key(r)))
        gone.emplace(Full(was_.Cells(r, false)), Joined(was_.Cells(r, false)));
    for (const auto* r : come) {
      const auto cells = is_.Cells(*r, false);
      if (const auto g = gone.find(Full(cells)); g != gone.end()) {
        gone.erase(g);  // the same row under another number
        continue;
      }
      Add(Finding::Kind::kMissing, "row of " + table_, Joined(cells), "absent");
    }
    for (const auto& [full, shown] : gone)
      Add(Finding::Kind::kDifferent, "row of " + table_, "absent (the release removes or changes it)", shown);
    return std::move(out_);
  }

 private:
  // Rows whose key stayed: a difference in content is drift. Returns the rows after that found
  // no partner.
  std::vector<const std::vector<DbCell>*> PairByKey() {
    std::vector<const std::vector<DbCell>*> come;
    std::map<std::string, const std::vector<DbCell>*> byKey;
    if (keyed_)
      for (const auto& r : before_.rows) byKey[was_.Key(r)] = &r;
    for (const auto& r : after_.rows) {
      const std::string k = keyed_ ? is_.Key(r) : std::string();
      const auto it = keyed_ ? byKey.find(k) : byKey.end();
      if (it == byKey.end()) {
        come.push_back(&r);
        continue;
      }
      const auto want = is_.Cells(r, true), have = was_.Cells(*it->second, true);
      if (want != have) {
        auto [e, f] = ChangedCells(want, have);
        Add(Finding::Kind::kDifferent, fmt::format("row of {} ({})", table_, Trimmed(k)), e, f);
      }
      paired_.insert(k);
      byKey.erase(it);
    }
    return come;
  }
  static std::string Trimmed(std::string k) {
    while (!k.empty() && k.back() == ' ') k.pop_back();
    return k.size() > kShownCell ? k.substr(0, kShownCell) + "..." : k;
  }
  void Add(Finding::Kind kind, std::string object, std::string expected, std::string found) {
    out_.push_back(Finding{kind, w_.build, w_.task, w_.statement, std::move(object), std::move(expected),
                           std::move(found), w_.order});
  }

  const std::string& table_;
  const TableRows& before_;
  const TableRows& after_;
  const WriteAt& w_;
  bool keyed_;
  RowReader was_, is_;
  std::set<std::string> paired_;
  std::vector<Finding> out_;
};

}  // namespace

std::vector<Finding> CompareRows(const std::string& table, const TableRows& before, const TableRows& after,
                                 const WriteLog& log, const std::vector<IgnoredCells>& ignored) {
  if (!after.exists || IgnoredTable(table)) return {};
  const auto compared = ComparedColumns(table, before, after, ignored);
  const auto key = PairingKey(after, compared);
  const WriteAt w = log.LastFor({table});
  return TableDrift(table, before, after, w, compared, key, ignored).Run();
}

}  // namespace xemy::app
