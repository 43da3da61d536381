// Test support: an area updater whose members the test defines.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "module/areas/area_frame.h"

namespace xemy::testing {

class StandInArea : public CAreaUpdater {
 public:
  explicit StandInArea(std::string className) : CAreaUpdater(std::move(className)) {}
  using CAreaUpdater::AddBuild;
  using CAreaUpdater::Step;
  using CAreaUpdater::AddMethod;
  using CAreaUpdater::AddProperty;
  using CAreaUpdater::Caption;
  using CAreaUpdater::DBU;
  using CAreaUpdater::Guard;
  using CAreaUpdater::mRaiseError;
  using CAreaUpdater::mWriteLogFile;
  using CAreaUpdater::Publics;
  using CAreaUpdater::ReportStatus;
  using CAreaUpdater::RunColumnTask;
  using CAreaUpdater::RunGuardedInsert;
  using CAreaUpdater::Task;

  // A build of n tasks that each report "<object><i>" and do nothing else.
  void AddQuietBuild(int build, int tasks, std::string object = "Objekt") {
    std::vector<Step> steps{Caption(kCaptionUpdateData)};
    for (int i = 1; i <= tasks; ++i)
      steps.push_back(Task([this, object, i] { ReportStatus(object + std::to_string(i)); }));
    AddBuild(build, std::move(steps));
  }
};

}  // namespace xemy::testing
