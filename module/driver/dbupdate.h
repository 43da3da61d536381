// CDBUpdate: the module's entry object. Knows its release from the module name, discovers
// the builds the areas carry, and drives the update build by build.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "module/areas/area_frame.h"
#include "host/module_release.h"
#include "host/dbupdate.h"
#include "host/publics.h"
#include "module/sql/sql_area.h"

namespace xemy {

// The five area updaters of one update.
struct AreaSet {
  std::unique_ptr<CAreaUpdater> system;
  std::unique_ptr<CAreaUpdater> rewe;
  std::unique_ptr<CAreaUpdater> steuern;
  std::unique_ptr<CAreaUpdater> korg;
  std::unique_ptr<CDBUpdate_SQL> sql;

  // The order they are made, connected, let go and released in.
  std::array<CAreaUpdater*, 5> InCreationOrder() const {
    return {system.get(), rewe.get(), steuern.get(), korg.get(), sql.get()};
  }
  // The order a build counts and runs their tasks in; the SQL area's script follows them.
  std::array<CAreaUpdater*, 4> TaskAreasInBuildOrder() const {
    return {system.get(), korg.get(), steuern.get(), rewe.get()};
  }
  void Clear() {
    system.reset();
    rewe.reset();
    steuern.reset();
    korg.reset();
    sql.reset();
  }
};
using AreaFactory = std::function<AreaSet()>;

// The areas of this release: CDBUpdate_System, _Rewe, _Steuern, _KOrg, _SQL.
AreaSet MakeReleaseAreas();

// Release numbers read from a module name: characters 8-9 major, 10-11 minor; a pair
// that is not numeric reads as 0.

// The version text: 190201 gives 19.02.1, 90201 gives 9.02.1.
std::string VersionText(std::int32_t version);

class CDBUpdate : public IDBUpdate {
 public:
  explicit CDBUpdate(std::string moduleName, AreaFactory factory = MakeReleaseAreas);
  ~CDBUpdate() override;

  void gConstructor(IMMCInterface& oMMCInterface, IUpdateServer& oDBU) override;
  void gDestructor() override;
  std::int32_t plTasks(std::int32_t lSourceDBVersion) override;
  void gDBU(std::int32_t lSourceDBVersion, std::int32_t lTargetDBVersion) override;

  std::int32_t BaseVersion() const { return base_version_; }
  std::int32_t MaxVersion() const { return max_version_; }
  const std::string& ModuleName() const { return module_name_; }

 private:
  class HostRelay;

  void mGetMaxBuild();
  // The SQL area's builds are its scripts; the other areas' builds are their members.
  bool mCheckBuildDivision(CDBUpdate_SQL& area, std::int32_t build);
  bool mCheckBuildDivision(CAreaUpdater& area, std::int32_t build);
  void mUpdateBuild(std::int32_t version, std::int32_t lTargetDBVersion);
  void mCallByName(CAreaUpdater& area, const std::string& method);
  std::string msDBVersion(std::int32_t version);
  [[noreturn]] void mRaiseError(std::string_view procedure, std::string_view statement) const;

  void CreateAreas();
  void SendToHost(std::int32_t eEvent, const StatusValue& vParam);

  std::string module_name_;
  AreaFactory factory_;
  bool constructed_ = false;
  std::int32_t major_ = 0;
  std::int32_t minor_ = 0;
  std::int32_t base_version_ = 0;
  std::int32_t max_build_ = 0;
  std::int32_t max_version_ = 0;

  // Owned by the host; held from gConstructor to gDestructor.
  IMMCInterface* mmc_ = nullptr;
  IUpdateServer* dbu_ = nullptr;

  std::unique_ptr<HostRelay> relay_;
  std::unique_ptr<IDBUPublics> publics_;
  AreaSet areas_;
};

}  // namespace xemy
