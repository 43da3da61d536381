// Drift: what the release puts in place and the database does not hold. Found by comparing the
// database before and after the release's builds ran again on it (inside a transaction rolled
// back), each difference named with the write of the replay that made it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/verify/snapshot.h"
#include "app/verify/written_objects.h"

namespace xemy::app {

struct Finding {
  enum class Kind {
    kMissing,    // the release puts it there; the database lacks it
    kDifferent,  // the database holds it otherwise (or holds what the release removes)
    kUnknown,    // could not be judged: the finding says why
  };
  Kind kind = Kind::kMissing;
  std::string build;      // "19.02.3"
  std::string task;       // the step as the update shows it, or the script statement's place
  std::string statement;  // the write that would put it in place (shortened)
  std::string object;
  std::string expected;
  std::string found;
  std::size_t order = 0;  // the replay's sequence: findings are listed in the order of the builds
};

const char* KindName(Finding::Kind kind);

// Where a write of the replay happened.
struct WriteAt {
  std::string build;
  std::string task;
  std::string statement;
  std::size_t order = 0;
};

// Which write of the replay last touched each table or routine (by lower-case name), and each
// column a write names ("table.column"), so that a column's finding is credited to the write that
// named it rather than to a later one of the same table.
class WriteLog {
 public:
  // columns: the columns (lower case) the write names, of each table it touches.
  void Record(WriteAt at, const WrittenObjects& objects, const std::set<std::string>& columns = {});
  // The last write that touched any of the names; order 0 when none did.
  WriteAt LastFor(std::initializer_list<std::string> names) const;
  std::size_t Writes() const { return count_; }

 private:
  std::map<std::string, WriteAt> last_;
  std::size_t count_ = 0;
};

// A cell whose difference is no drift: the whole column (keys empty), or the column on the
// rows whose keyColumn holds one of keys.
struct IgnoredCells {
  std::string column;
  std::string keyColumn;
  std::set<std::string> keys;
};

// Columns of the release's tables whose values are no drift wherever they differ, and why.
struct NotDrift {
  const char* table;   // lower case; "" for every table
  const char* column;  // lower case; "" for the whole table
  const char* why;
};
const std::vector<NotDrift>& NotDriftColumns();
bool IgnoredTable(const std::string& table);

std::vector<Finding> CompareCatalogue(const Catalogue& before, const Catalogue& after, const WriteLog& log);
std::vector<Finding> CompareRows(const std::string& table, const TableRows& before, const TableRows& after,
                                 const WriteLog& log, const std::vector<IgnoredCells>& ignored = {});

}  // namespace xemy::app
