// The database update server (srvDBU) as the module sees it: every query and change of the
// database goes through it, and it raises four status events to whoever listens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xemy {

// The kind under which the suite records its database schema version
// (gSetDBVersion / gsGetDBVersion).
inline constexpr const char* kVersionKind = "2x3";

// The suite's column type codes (DBUField::lType).
inline constexpr std::int32_t kTypeFlag = 2;
inline constexpr std::int32_t kTypeLong = 4;
inline constexpr std::int32_t kTypeAmount = 5;
inline constexpr std::int32_t kTypeAccount = 7;       // account number
inline constexpr std::int32_t kTypeDateTime = 8;
inline constexpr std::int32_t kTypeText = 10;         // text of lSize characters
inline constexpr std::int32_t kTypeMemo = 14;         // text of lSize characters as well
inline constexpr std::int32_t kTypeFlagDefault = 20;  // flag that defaults to false

// The suite's column attribute codes (DBUField::lAttributes).
inline constexpr std::int32_t kAttrKey = 5;      // identity / key column, NOT NULL
inline constexpr std::int32_t kAttrNotNull = 2;
inline constexpr std::int32_t kAttrOptional = 1;  // NULL allowed
inline constexpr std::int32_t kAttrNone = 0;      // NULL allowed

// One column of a table to create or extend.
struct DBUField {
  std::int32_t lAttributes = 0;
  std::int32_t lType = 0;
  std::int32_t lSize = 0;
  std::string sDefault;
  std::string sDescription;
  std::string sName;
  friend bool operator==(const DBUField&, const DBUField&) = default;
};

// A column in the order the suite's tables list it: name, type, size, attributes, default,
// description.
inline DBUField Column(std::string name, std::int32_t type, std::int32_t size, std::int32_t attributes,
                       std::string def, std::string description) {
  return DBUField{attributes, type, size, std::move(def), std::move(description), std::move(name)};
}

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

  // Status events reach every subscriber, in the order they subscribed; a second
  // subscription of the same listener counts once.
  virtual void Subscribe(IUpdateServerEvents* listener) = 0;
  virtual void Unsubscribe(IUpdateServerEvents* listener) = 0;
};

}  // namespace xemy
