// CEmvHelper: collects catalogue rows of the extended client directory (tEMVClientFields)
// and writes them in one go; also creates and registers a directory table from a compact
// field list. One helper serves one task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/publics.h"
#include "host/update_server.h"

namespace xemy {

// One value of a collected row: a number or an SQL literal text.
using EmvValue = std::variant<std::int32_t, std::string>;
// A collected row: twelve values in the column order of tEMVClientFields.
using EmvRow = std::vector<EmvValue>;
// vValues of gInsertRecord: empty (use the collected rows), or entries that are rows or
// nothing; the walk stops at the first entry that is nothing.
using EmvRows = std::vector<std::optional<EmvRow>>;

// One field definition for gCreateTable: name, type code, size, attributes, and optionally
// description and default.
struct EmvFieldDef {
  std::string name;
  std::int32_t type = 0;
  std::int32_t size = 0;
  std::int32_t attributes = 0;
  std::optional<std::string> description;
  std::optional<std::string> defaultValue;
};

class CEmvHelper {
 public:
  // Positions 0 to 1000 of the row list.
  static constexpr std::int32_t kMaxArrayIdx = 1000;

  CEmvHelper();
  ~CEmvHelper();
  CEmvHelper(const CEmvHelper&) = delete;
  CEmvHelper& operator=(const CEmvHelper&) = delete;

  // Public fields; gReset sets plKey, plArrayIdx, plSortNr and plSetupTyp, the others keep
  // what the caller set.
  std::int32_t plKey = 0;
  std::int32_t plIdTempTable = 0;
  std::int32_t plArrayIdx = -1;
  std::int32_t plPage = 0;
  std::int32_t plSortNr = 0;
  std::int32_t plFilter = 0;
  std::int32_t plListtype = 0;
  std::int32_t plManType = 0;
  std::int32_t plSetupTyp = 0;

  void gConstructor(IUpdateServer& oDBU, IDBUPublics& oDBUPublics);
  void gDestructor();
  void gReset();

  // True when no catalogue row of plIdTempTable carries this dcTmpTblField yet.
  bool gbInsertDataClientFieldsPossible(std::string sFieldNameTocheck);
  // Collects one row; plSortNr grows by 20 before the row takes it.
  void gFillValuesClientFields(std::string sFieldname, std::string sTempTableField, std::string sCaption);
  // Inserts the rows of vValues (the collected rows when it is empty) with saData's names.
  void gInsertRecord(std::string sTable, RecordData& saData, EmvRows& vValues, bool bOnlyIfNotExists,
                     std::int32_t lIdxIdField, std::int32_t lIdxFilterField);
  // Creates the table unless its first column exists, registers it and, if asked, keys it
  // on the first column. lMax is the index of the last definition to use.
  void gCreateTable(std::string sTable, std::string sTableDescription, const std::vector<EmvFieldDef>& vFields,
                    std::int32_t lMax, bool bCreatePrimaryKey);

  // The row list as collected so far (1001 positions).
  const EmvRows& Rows() const { return values_; }

 private:
  IUpdateServer& Server();
  IDBUPublics& Publics();

  IUpdateServer* dbu_ = nullptr;
  IDBUPublics* publics_ = nullptr;
  EmvRows values_;
};

}  // namespace xemy
