/*
 * Builds the five area updaters of this release as one AreaSet, the default factory CDBUpdate
 * takes; each call gives new objects.
 */
#include "module/areas/dbupdate_korg.h"
#include "module/areas/dbupdate_rewe.h"
#include "module/areas/dbupdate_steuern.h"
#include "module/areas/dbupdate_system.h"
#include "module/driver/dbupdate.h"

namespace xemy {

AreaSet MakeReleaseAreas() {
  AreaSet set;
  set.system = std::make_unique<CDBUpdate_System>();
  set.rewe = std::make_unique<CDBUpdate_Rewe>();
  set.steuern = std::make_unique<CDBUpdate_Steuern>();
  set.korg = std::make_unique<CDBUpdate_KOrg>();
  set.sql = std::make_unique<CDBUpdate_SQL>();
  return set;
}

}  // namespace xemy
