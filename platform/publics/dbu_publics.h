// Our helper library XemyDBUPublics on top of the update server.
//
// What it writes:
//  - gInsertRecordData: "INSERT INTO <table> (<n0>, <n1>, ...) VALUES (<v0>, <v1>, ...)" from the
//    record's names and literal values, values as the caller quoted them.
//  - gsBuildPropString: the PROPCOL document of a template's properties, returned as an SQL
//    literal ('...' with quotes doubled):
//      <?xml version="1.0"?><PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0">
//      <ELEMENT NAME=".." VBTYPE=".." VALUE=".." DEFAULT=".."/>...</PROPCOL>
//    (without line breaks), DEFAULT taken from the row's third value, attribute values
//    XML-escaped. The application id names the template's register and does not go into
//    the document.
//  - gAppendSqlValue: integers bare, texts in single quotes with quotes doubled, the empty
//    text as '', null as NULL; ", " after every value but the last.
//  - glGetRegisterId(register, kind): the lowest tRegisterTree.idRegTree of that register and
//    file kind (1 permanent file, 2 yearly file), 0 when there is none.
//  - gRegisterTable(area, table, flags): a tSysQuorTables row when missing, and a
//    tSysQuorColumns row (with the declared size of text columns) for every column of the
//    table that the catalogue lacks.
//  - gAddDokVValidity: tDokVGueltigkeit rows: each of vKeys of lAppId valid from
//    lYearValidFrom until lYearValidUntil; each of vSuccessorKeys of lSuccessorAppId valid
//    from lYearSuccessorFrom until lSuccessorValidUntil (0: open). lVersion and lFlags are
//    kept for callers and not stored. Ids are the table's highest id + 1.
//  - gWriteDBVersion: a tSysDBVersionHistory row: version, version text, time, the calling
//    module's file name and version (SetCallingModule) and HOST_NAME() of the session.
// Texts that the library itself puts into literals have their quotes doubled.
// Events: the library raises none in this release; holders relay evSetStatusbar all the same.
#pragma once

#include "host/publics.h"

namespace xemy {

class CDBUPublics : public IDBUPublics {
 public:
  void gConstructor(IUpdateServer& oDBU) override { dbu_ = &oDBU; }
  void gDestructor() override { dbu_ = nullptr; }

  void gInsertRecordData(const std::string& sTable, const RecordData& saData) override;
  std::string gsBuildPropString(std::int32_t lAppId, const PropRows& rows) override;
  void gAppendSqlValue(std::string& sList, const SqlValue& vValue, bool bLast) override;
  std::int32_t glGetRegisterId(std::int32_t lAppId, std::int32_t lKey) override;
  void gRegisterTable(const std::string& sArea, const std::string& sTable, std::int32_t lFlags) override;
  void gAddDokVValidity(std::int32_t lAppId, std::int32_t lYearValidFrom, std::int32_t lYearValidUntil,
                        std::int32_t lYearSuccessorFrom, std::int32_t lVersion, const std::vector<std::int32_t>& vKeys,
                        const std::vector<std::int32_t>& vSuccessorKeys, std::int32_t lSuccessorAppId,
                        std::int32_t lSuccessorValidUntil, std::int32_t lFlags) override;
  void gWriteDBVersion(std::int32_t lVersion, const std::string& sVersion) override;
  void SetStatusSink(IStatusSink* sink) override { sink_ = sink; }

 private:
  IUpdateServer& Server(const char* procedure);
  IUpdateServer* dbu_ = nullptr;
  IStatusSink* sink_ = nullptr;
};

// 'text' with quotes doubled.
std::string SqlQuote(const std::string& text);

}  // namespace xemy
