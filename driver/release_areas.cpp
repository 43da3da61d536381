/*
 * Builds an AreaSet holding a newly created updater in each of its five members: system, rewe,
 * steuern, korg and sql.
 */
#include "areas/dbupdate_korg.h"
#include "areas/dbupdate_rewe.h"
#include "areas/dbupdate_steuern.h"
#include "areas/dbupdate_system.h"
#include "driver/dbupdate.h"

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
