// The task shapes that recur across areas, written once and fed with data.
#include "areas/area_frame.h"

namespace xemy {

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

}  // namespace xemy
