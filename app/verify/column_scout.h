// Which columns a column task adds together. A task asks for one column of its group (its
// first) and adds the whole group when that one is missing; the database cannot say which
// columns belong together. So the release's builds run once more, beforehand, over a server that
// keeps no database and answers every question "not there": each task then adds its whole group,
// and the scout notes which question led to which columns. A task that writes anything else
// after adding its columns is left out: its question must keep the database's answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/verify/drift.h"
#include "host/update_server_base.h"

namespace xemy::app {

// {table, column asked for} (lower case) -> the group's columns as the task names them.
using ColumnGroups = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

class ColumnScout : public UpdateServerBase {
 public:
  // where: the build and step the run is at.
  explicit ColumnScout(std::function<WriteAt()> where) : where_(std::move(where)) {}
  const ColumnGroups& Groups() const { return groups_; }

  bool gbColumnExists(const std::string& sTable, const std::string& sColumn) override;
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override;
  void gExecute(const std::string&) override { Wrote(); }
  void gCreateDbTable(const std::string&, const std::string&, const std::vector<DBUField>&) override { Wrote(); }
  void gCreateIndex(const std::string&, const std::vector<DBUIndexField>&, std::int32_t) override { Wrote(); }
  void gDropIndex(const std::string&, const std::vector<DBUIndexField>&, std::int32_t) override { Wrote(); }
  void gCreateForeignKey(const std::string&, const std::string&, const std::string&, const std::string&,
                         std::int32_t) override {
    Wrote();
  }
  void gDropForeignKey(const std::string&, const std::string&, const std::string&, const std::string&) override {
    Wrote();
  }
  void gSetColumnSize(const std::string&, const std::string&, std::int32_t) override { Wrote(); }
  bool gbRecordExists(const std::string&) override { return false; }
  std::string gvGetValue(const std::string&) override { return "0"; }
  RowSet gvGetRows(const std::string&) override { return RowSet(); }
  std::int32_t glGetMaxId(const std::string&, const std::string&) override { return 0; }
  void gRefreshTable(const std::string&) override {}
  void gSetDBVersion(const std::string&, const std::string&) override {}
  std::string gsGetDBVersion(const std::string&) override { return std::string(); }

 private:
  // A write other than adding columns: the questions asked so far led to no group, and the
  // groups the same step added just before are left out.
  void Wrote();

  std::function<WriteAt()> where_;
  std::vector<std::pair<std::string, std::string>> asked_;
  std::vector<std::pair<std::string, std::string>> lastAdded_;
  WriteAt lastAddedAt_;
  ColumnGroups groups_;
};

}  // namespace xemy::app
