/*
 * Answers every column question "not there", so each task adds its whole group. gAddColumns ties
 * the table's pending questions to the columns it adds. Any other write clears the pending
 * questions and, within the same step, drops the groups just added.
 */
#include "app/verify/column_scout.h"

#include <algorithm>

#include "app/verify/written_objects.h"

namespace xemy::app {

namespace {

bool SameStep(const WriteAt& a, const WriteAt& b) { return a.build == b.build && a.task == b.task; }

}  // namespace

bool ColumnScout::gbColumnExists(const std::string& sTable, const std::string& sColumn) {
  // Always false, so the task goes on to add every column of its group.
  asked_.emplace_back(PlainName(sTable), PlainName(sColumn));
  return false;
}

void ColumnScout::gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) {
  const std::string table = PlainName(sTable);
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.sName);
  lastAdded_.clear();
  lastAddedAt_ = where_();
  for (const auto& question : asked_) {
    if (question.first != table) continue;
    const bool inGroup = std::any_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return PlainName(n) == question.second; });
    if (!inGroup) continue;
    auto& group = groups_[question];  // asked again in a later build: the groups together
    for (const auto& n : names)
      if (std::find(group.begin(), group.end(), n) == group.end()) group.push_back(n);
    lastAdded_.push_back(question);
  }
  asked_.clear();
}

void ColumnScout::Wrote() {
  asked_.clear();
  if (lastAdded_.empty()) return;
  // A step is the same build and task, whatever the statement: a step that adds columns and then
  // writes anything else loses those groups.
  if (SameStep(where_(), lastAddedAt_))
    for (const auto& question : lastAdded_) groups_.erase(question);
  lastAdded_.clear();
}

}  // namespace xemy::app
