#include "areas/dbupdate_korg.h"

namespace xemy {

CDBUpdate_KOrg::CDBUpdate_KOrg() : CAreaUpdater("CDBUpdate_KOrg") {
  AddBuild(1, {});  // carried, without a task: no caption, no step
}

}  // namespace xemy
