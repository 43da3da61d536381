// The database update server (srvDBU) as the module sees it: every query and change of the
// database goes through it, and it raises four status events to whoever listens.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xemy {

// One column of a table to create or extend. lType codes: 2 flag, 4 integer, 5 amount,
// 7 account number, 8 date and time, 10/14 text of lSize characters, 20 flag with default.
// lAttributes: 5 identity/key column, 2 NOT NULL, 1 and 0 optional.
struct DBUField {
  std::int32_t lAttributes = 0;
  std::int32_t lType = 0;
  std::int32_t lSize = 0;
  std::string sDefault;
  std::string sDescription;
  std::string sName;
  friend bool operator==(const DBUField&, const DBUField&) = default;
};

struct DBUIndexField {
  std::string sName;
  std::int32_t lSortOrder = 0;
  friend bool operator==(const DBUIndexField&, const DBUIndexField&) = default;
};

// Index types and relation rules as the callers pass them.
inline constexpr std::int32_t kIndexPrimaryKey = 2;
inline constexpr std::int32_t kIndexPlain = 0;

// A cell of a result: nullopt is NULL.
using DbCell = std::optional<std::string>;

// Result of gvGetRows, addressed (column, row) from 0 like the two-dimensional array
// callers expect; held row by row.
class RowSet {
 public:
  RowSet() = default;
  explicit RowSet(std::vector<std::vector<DbCell>> rows) : rows_(std::move(rows)) {}
  bool Empty() const { return rows_.empty(); }
  std::size_t RowCount() const { return rows_.size(); }
  std::size_t ColumnCount() const { return rows_.empty() ? 0 : rows_.front().size(); }
  const DbCell& At(std::size_t column, std::size_t row) const { return rows_.at(row).at(column); }
  const std::vector<std::vector<DbCell>>& Rows() const { return rows_; }

 private:
  std::vector<std::vector<DbCell>> rows_;
};

class IUpdateServerEvents {
 public:
  virtual ~IUpdateServerEvents() = default;
  virtual void StatusInitialize(std::int32_t lMaxValue) = 0;
  virtual void StatusUpdate() = 0;
  virtual void StatusInformation(const std::string& sInformation) = 0;
  virtual void StatusDetailInformation(const std::string& sInformation) = 0;
};

// Every operation completes or throws DBUError (number, source, description).
class IUpdateServer {
 public:
  virtual ~IUpdateServer() = default;

  virtual void gExecute(const std::string& sSQL) = 0;
  virtual void gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                              const std::vector<DBUField>& fields) = 0;
  virtual void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) = 0;
  virtual void gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                            std::int32_t lIndexType) = 0;
  virtual void gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                          std::int32_t lIndexType) = 0;
  virtual void gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                 const std::string& sParentColumn, const std::string& sChildColumn,
                                 std::int32_t lRule) = 0;
  virtual void gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                               const std::string& sParentColumn, const std::string& sChildColumn) = 0;
  virtual bool gbRecordExists(const std::string& sSQL) = 0;
  // First column of the first row; no row and NULL both read as the empty text.
  virtual std::string gvGetValue(const std::string& sSQL) = 0;
  virtual RowSet gvGetRows(const std::string& sSQL) = 0;
  virtual bool gbColumnExists(const std::string& sTable, const std::string& sColumn) = 0;
  virtual std::int32_t glGetMaxId(const std::string& sTable, const std::string& sIdColumn) = 0;
  virtual void gRefreshTable(const std::string& sTable) = 0;
  virtual void gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) = 0;
  virtual void gSetDBVersion(const std::string& sVersion, const std::string& sKind) = 0;
  // Not used by the module: lets the host read back what gSetDBVersion recorded
  // (the version text, empty when none is recorded).
  virtual std::string gsGetDBVersion(const std::string& sKind) = 0;

  // Status events reach every subscriber, in the order they subscribed.
  void Subscribe(IUpdateServerEvents* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
      listeners_.push_back(listener);
  }
  void Unsubscribe(IUpdateServerEvents* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }
  std::size_t SubscriberCount() const { return listeners_.size(); }

 protected:
  void RaiseStatusInitialize(std::int32_t lMaxValue) {
    Deliver([&](IUpdateServerEvents* l) { l->StatusInitialize(lMaxValue); });
  }
  void RaiseStatusUpdate() {
    Deliver([](IUpdateServerEvents* l) { l->StatusUpdate(); });
  }
  void RaiseStatusInformation(const std::string& s) {
    Deliver([&](IUpdateServerEvents* l) { l->StatusInformation(s); });
  }
  void RaiseStatusDetailInformation(const std::string& s) {
    Deliver([&](IUpdateServerEvents* l) { l->StatusDetailInformation(s); });
  }

 private:
  // A listener may let go (or others may) while an event is delivered: walk a copy, and skip
  // whoever is no longer subscribed when their turn comes.
  template <class F>
  void Deliver(F&& f) {
    const auto snapshot = listeners_;
    for (auto* l : snapshot)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(l);
  }
  std::vector<IUpdateServerEvents*> listeners_;
};

}  // namespace xemy
