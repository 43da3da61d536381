// The task shapes that recur across areas, written once and fed with data.
#include "module/areas/area_frame.h"

#include <limits>

namespace xemy {

// Returns maxId plus one, for example 41 gives 42. It throws OverflowError with the module name
// when maxId is already the largest int32, because adding one would overflow.
std::int32_t NextId(std::int32_t maxId) {
  if (maxId == std::numeric_limits<std::int32_t>::max()) throw OverflowError(ModuleName());
  return maxId + 1;
}

// Copies the column/value pairs into a RecordData in the order given; an empty row gives an empty
// record.
RecordData RecordOf(const std::vector<ColumnValue>& row) {
  RecordData data;
  for (const auto& p : row) data.Add(p.column, p.value);
  return data;
}

// The statement is left empty, so a Guard failure carries no SQL. The task's order decides whether
// status is reported before the check, or only once a column is known to be missing.
void CAreaUpdater::RunColumnTask(const ColumnTask& t) {
  const std::string noStatement;
  Guard(t.name, noStatement, [&] {
    auto body = [&] {
      if (t.order == ColumnTask::Order::kReportThenCheck) ReportStatus(t.table);
      auto check = [&] {
        bool allPresent = true;
        for (const auto& c : t.checkColumns)  // every question is put, even after a "no"
          if (!DBU().gbColumnExists(t.table, c)) allPresent = false;
        return allPresent;
      };
      bool present = false;
      if (t.tolerateEverything) {
        try {
          present = check();
        } catch (...) {  // any failure at all, not only the server's numbered ones
          present = false;  // go on and try the change
        }
      } else {
        bool checked = Tolerating(t.tolerated, [&] { present = check(); });
        if (!checked) return;  // a tolerated failure of the check ends the task
      }
      // All columns present means nothing to do. If any one is missing, the whole t.columns list
      // goes to gAddColumns, not just the missing ones.
      if (present) return;
      if (t.order == ColumnTask::Order::kCheckThenReport) ReportStatus(t.table);
      if (t.tolerateEverything) {
        try {
          DBU().gAddColumns(t.table, t.columns);
        } catch (...) {
        }
        return;
      }
      Tolerating(t.tolerated, [&] { DBU().gAddColumns(t.table, t.columns); });
    };
    body();
  });
}

// statement holds the check SQL while the check runs, so a failure there reports it.
// insertFailureCarriesCheck decides whether it is still attached while the insert runs. The insert
// happens only when checkSql finds no record.
void CAreaUpdater::RunGuardedInsert(const GuardedInsert& t) {
  std::string statement;
  Guard(t.name, statement, [&] {
    ReportStatus(t.statusObject);
    statement = t.checkSql;
    if (DBU().gbRecordExists(t.checkSql)) return;
    if (!t.insertFailureCarriesCheck) statement.clear();
    Publics().gInsertRecordData(t.table, t.record);
  });
}

void CAreaUpdater::RunTemplateInsert(const TemplateInsert& t) {
  using Register = TemplateInsert::Register;
  std::string statement;
  Guard(t.name, statement, [&] {
    ReportStatus("Dokumentvorlagen");
    statement = t.checkSql;
    if (DBU().gbRecordExists(statement)) return;  // the assignments below go with the template
    statement.clear();
    // kFromTree asks glGetRegisterId with 1 for the permanent register and 2 for the yearly one.
    // Otherwise the text "NULL" is used, both in the template row and in the tree default row.
    const std::string permanent = t.permanentRegister == Register::kFromTree
                                      ? std::to_string(Publics().glGetRegisterId(t.registerId, 1))
                                      : "NULL";
    const std::string yearly =
        t.yearlyRegister == Register::kFromTree ? std::to_string(Publics().glGetRegisterId(t.registerId, 2)) : "NULL";
    // The new template id is the largest DokV_Id plus one. t.newId decides whether it is read
    // before or after gsBuildPropString runs.
    std::string newId;
    auto fetchNewId = [&] { newId = std::to_string(NextId(DBU().glGetMaxId("Dokumentvorlagen", "DokV_Id"))); };
    if (t.newId == TemplateInsert::NewId::kBeforePropString) fetchNewId();
    const std::string props = Publics().gsBuildPropString(t.registerId, t.properties);
    if (t.newId == TemplateInsert::NewId::kAfterPropString) fetchNewId();

    // Columns are added in t.row order, each taking either its literal value or one of the values
    // computed above.
    RecordData row;
    for (const auto& c : t.row) {
      switch (c.kind) {
        case TemplateValue::kLiteral: row.Add(c.column, c.value); break;
        case TemplateValue::kNewId: row.Add(c.column, newId); break;
        case TemplateValue::kPropString: row.Add(c.column, props); break;
        case TemplateValue::kPermanentRegister: row.Add(c.column, permanent); break;
        case TemplateValue::kYearlyRegister: row.Add(c.column, yearly); break;
      }
    }
    Publics().gInsertRecordData("Dokumentvorlagen", row);

    // The tree default row is checked on every template insert, and written only when
    // registerTreeCheckSql finds nothing. Its id is the largest idDokVRegTreeDefault plus one.
    if (t.treeCheckFailureCarriesCheck) statement = t.registerTreeCheckSql;
    if (!DBU().gbRecordExists(t.registerTreeCheckSql)) {
      statement.clear();
      RecordData tree;
      tree.Add("idDokVRegTreeDefault",
               std::to_string(NextId(DBU().glGetMaxId("tDokVRegTreeDefault", "idDokVRegTreeDefault"))));
      tree.Add("flIDApp", std::to_string(t.appId));
      tree.Add("dlDokVKey", std::to_string(t.dokvKey));
      tree.Add("flParentRegDauerakte", permanent);
      tree.Add("flParentRegJahresakte", yearly);
      Publics().gInsertRecordData("tDokVRegTreeDefault", tree);
    }

    // Each key gets its own INSERT linking it to the new template id. For keys {3, 5} and new id
    // 17, the values are (3, 17) and (5, 17). statement holds the exact SQL, so a failing insert
    // reports it.
    for (const auto& a : t.assignments) {
      for (const auto key : a.keys) {
        statement = "INSERT INTO " + a.table + " (" + a.keyColumn + ", " + a.templateColumn + ") VALUES (" +
                    std::to_string(key) + ", " + newId + ")";
        DBU().gExecute(statement);
      }
    }
  });
}

}  // namespace xemy
