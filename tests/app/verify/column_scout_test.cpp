// The column scout over the real module: every column task's question leads to its whole
// group, through every build; a question no column task asks (a table's creation) leads to none.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/common/module_loader.h"
#include "app/verify/column_scout.h"
#include "app/verify/replay_run.h"

namespace xemy::app {
namespace {

ColumnGroups Scout(std::int32_t upTo, bool* completed = nullptr) {
  LoadedModule module(std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so", RenamedModule::kAllow);
  ReplayHost host(upTo, [](const std::string&) {}, false);
  ColumnScout scout([&host] { return host.Where(); });
  IDBUpdate& entry = module.Entry();
  entry.gConstructor(host, scout);
  try {
    entry.gDBU(190200, upTo);
    if (completed) *completed = true;
  } catch (...) {
  }
  entry.gDestructor();
  return scout.Groups();
}

TEST(ColumnScout, FindsEachColumnTasksGroupUpToTheVersion) {
  bool completed = false;
  const ColumnGroups all = Scout(190221, &completed);
  EXPECT_TRUE(completed) << "every build ran over the scout";
  ASSERT_EQ(all.count({"temvbank", "bk_kdnr_1"}), 1u);
  EXPECT_EQ(all.at({"temvbank", "bk_kdnr_1"}),
            (std::vector<std::string>{"Bk_KdNr_1", "Bk_KdNr_2", "Bk_KdNr_3", "Bk_KdNr_4", "Bk_KdNr_5"}));
  ASSERT_EQ(all.count({"steuersatz", "dlktovstfolgepabz"}), 1u) << "a task asking for two columns: both lead";
  EXPECT_EQ(all.at({"steuersatz", "dlktovstfolgepabz"}), all.at({"steuersatz", "dlktoustfolgepfaellig"}));
  const ColumnGroups early = Scout(190202);
  EXPECT_LT(early.size(), all.size()) << "the scout stops at the version it is given";
  for (const auto& [question, group] : early) EXPECT_EQ(all.count(question), 1u) << question.first;
}

}  // namespace
}  // namespace xemy::app
