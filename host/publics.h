// The update helper library (XemyDBUPublics) as the module sees it: row insertion, catalogue
// registration, value formatting and version recording on top of the update server.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/host_callback.h"
#include "host/update_server.h"

#if defined(_WIN32)
#define XEMY_PUBLICS_API __declspec(dllimport)
#else
#define XEMY_PUBLICS_API __attribute__((visibility("default")))
#endif

namespace xemy {

// saData: names (0, k) and SQL literal values (1, k) of one row, values quoted by the caller.
struct RecordData {
  std::vector<std::string> names;
  std::vector<std::string> values;
  void Add(std::string name, std::string value) {
    names.push_back(std::move(name));
    values.push_back(std::move(value));
  }
  std::size_t Size() const { return names.size(); }
};

// One property of a document template: key name, variant type code (3 long, 8 text,
// 11 boolean), the third value (0 or empty), and the value.
struct PropRow {
  std::string name;
  std::int32_t type = 8;
  std::string third;
  std::string value;
};
using PropRows = std::vector<PropRow>;  // empty: no properties

// A value for gAppendSqlValue: null, a whole number or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

class IDBUPublics {
 public:
  virtual ~IDBUPublics() = default;

  virtual void gConstructor(IUpdateServer& oDBU) = 0;
  virtual void gDestructor() = 0;

  virtual void gInsertRecordData(const std::string& sTable, const RecordData& saData) = 0;
  // The property document of a template, returned as an SQL literal.
  virtual std::string gsBuildPropString(std::int32_t lAppId, const PropRows& rows) = 0;
  virtual void gAppendSqlValue(std::string& sList, const SqlValue& vValue, bool bLast) = 0;
  virtual std::int32_t glGetRegisterId(std::int32_t lAppId, std::int32_t lKey) = 0;
  virtual void gRegisterTable(const std::string& sArea, const std::string& sTable, std::int32_t lFlags) = 0;
  virtual void gAddDokVValidity(std::int32_t lAppId, std::int32_t lYearValidFrom, std::int32_t lYearValidUntil,
                                std::int32_t lYearSuccessorFrom, std::int32_t lVersion,
                                const std::vector<std::int32_t>& vKeys,
                                const std::vector<std::int32_t>& vSuccessorKeys, std::int32_t lSuccessorAppId,
                                std::int32_t lSuccessorValidUntil, std::int32_t lFlags) = 0;
  virtual void gWriteDBVersion(std::int32_t lVersion, const std::string& sVersion) = 0;

  // evSetStatusbar goes to this one holder (nullptr: nobody listens).
  virtual void SetStatusSink(IStatusSink* sink) = 0;
};

// A fresh helper library object.
XEMY_PUBLICS_API std::unique_ptr<IDBUPublics> NewDBUPublics();

// Who is calling: the update module's file name and version, written into the version
// history by gWriteDBVersion.
XEMY_PUBLICS_API void SetCallingModule(const std::string& sModule, const std::string& sModuleVersion);

// The library's global object: plInstallMode, one per process.
XEMY_PUBLICS_API std::int32_t plInstallMode();
XEMY_PUBLICS_API void SetInstallMode(std::int32_t lMode);

}  // namespace xemy
