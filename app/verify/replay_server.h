// The update server the module works through when verify or repair runs the release's builds
// again over a database that already holds them. Every call goes on to the database's server;
// on its way it is noted which write touched what (so that a difference can be named with the
// step that makes it), and, for verify, the rows of each table are read before the replay first
// writes to it. The version record and its history are left alone: a replay from the release's
// first build must not move the database's version back.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/verify/column_scout.h"
#include "app/verify/drift.h"
#include "app/verify/snapshot.h"
#include "app/verify/written_objects.h"
#include "host/server_capabilities.h"
#include "host/update_server_base.h"

namespace xemy::app {

struct NaturalKey;  // a table whose rows the release knows by a natural key
struct DataWrite;

// A statement the replay did not run: a conversion of the office's rows, or one the release's
// table does not name (line nullptr).
struct SkippedWrite {
  WriteAt at;
  const DataWrite* line = nullptr;
};

class ReplayServer : public IUpdateServer, public IUnitOfWork {
 public:
  // Which side a statement that writes rows falls on (the release's table unless a test says).
  using Classifier = std::function<const DataWrite*(std::string_view build, std::string_view sql)>;
  // where: the build and step the run is at, as the host follows them.
  ReplayServer(IUpdateServer& inner, std::function<WriteAt()> where, bool readTablesBefore,
               Classifier classify = nullptr);

  // The database's tables as they are before the replay (verify only): their rows are read
  // by these shapes unless the replay changed a table's columns before writing its rows.
  void Start(TableShapes tables);
  // The column groups the release's column tasks add: a question for one column of a group is
  // answered "there" only when every column of the group is.
  void LearnColumnGroups(ColumnGroups groups) { columnGroups_ = std::move(groups); }
  const WriteLog& Log() const { return log_; }
  // The tables the replay wrote to, lower case, as they were before its first write.
  const std::map<std::string, TableRows>& TablesBefore() const { return before_; }
  // The name the server gives a table the replay wrote to (it may have created it).
  std::string ServerName(const std::string& lower) const;
  // The statements that write rows and were not run, in the replay's order.
  const std::vector<SkippedWrite>& Skipped() const { return skipped_; }
  // The end of the run: an index drop still held back goes to the database.
  void Finish() { SendHeldDrop(); }

  void gExecute(const std::string& sSQL) override;
  void gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                      const std::vector<DBUField>& fields) override;
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override;
  void gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns, std::int32_t lIndexType) override;
  void gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns, std::int32_t lIndexType) override;
  void gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                         const std::string& sParentColumn, const std::string& sChildColumn, std::int32_t lRule) override;
  void gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable, const std::string& sParentColumn,
                       const std::string& sChildColumn) override;
  bool gbRecordExists(const std::string& sSQL) override;
  std::string gvGetValue(const std::string& sSQL) override;
  RowSet gvGetRows(const std::string& sSQL) override { return inner_.gvGetRows(sSQL); }
  bool gbColumnExists(const std::string& sTable, const std::string& sColumn) override;
  std::int32_t glGetMaxId(const std::string& sTable, const std::string& sIdColumn) override {
    return inner_.glGetMaxId(sTable, sIdColumn);
  }
  void gRefreshTable(const std::string& sTable) override { inner_.gRefreshTable(sTable); }
  void gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) override;
  // Left alone: the database keeps the version it has.
  void gSetDBVersion(const std::string&, const std::string&) override {}
  std::string gsGetDBVersion(const std::string& sKind) override { return inner_.gsGetDBVersion(sKind); }
  void Subscribe(IUpdateServerEvents* listener) override { inner_.Subscribe(listener); }
  void Unsubscribe(IUpdateServerEvents* listener) override { inner_.Unsubscribe(listener); }

  void BeginUnit() override;
  void CommitUnit() override;
  void RollBackUnit() override;
  bool RetryUnit(const DBUError& failure, int attempt) override;

 private:
  // Before a write reaches the server: the tables it writes read as they are, the write noted.
  void Writing(const std::string& call, WrittenObjects objects, const std::set<std::string>& columns = {});
  void ReadBefore(const std::string& table);
  // The tables a procedure writes, read from its definition (and those of the procedures it
  // calls); what the replay has redefined is read again.
  void AddProcedureWrites(const std::string& procedure, WrittenObjects& into, int depth);
  static WrittenObjects Table(const std::string& table);
  std::string GroupRow(const std::string& sql, InsertedRow row, const NaturalKey& key);
  // A column's declared size in characters (-1: max), "" when there is no such column.
  std::string ColumnSize(const std::string& table, const std::string& column);
  // An index dropped only to be created again as it is: the pair never reaches the database,
  // so that the table is not held and the index not built again for nothing.
  void SendHeldDrop();
  bool SameIndexThere(const IndexStatement& create);

  IUpdateServer& inner_;
  IUnitOfWork* units_;
  std::function<WriteAt()> where_;
  bool readTablesBefore_;
  Classifier classify_;
  WriteLog log_;
  ColumnGroups columnGroups_;
  TableShapes tablesAtStart_;
  std::set<std::string> reshaped_;  // tables whose definition the replay has changed
  std::map<std::string, TableRows> before_;
  std::map<std::string, WrittenObjects> procedureWrites_;
  std::vector<SkippedWrite> skipped_;
  struct HeldDrop {
    IndexStatement drop;
    std::string sql;
  };
  std::optional<HeldDrop> heldDrop_;
  // {table, number a row would have had} -> the number of the release's row there with its key,
  // or none when the row there is another's.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> renumbered_;
};

}  // namespace xemy::app
