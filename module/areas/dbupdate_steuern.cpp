#include "module/areas/dbupdate_steuern.h"

namespace xemy {

// The taxes area carries build 1 without a task in this release: its tax columns of the
// release are added by the accounting area's build 6.
CDBUpdate_Steuern::CDBUpdate_Steuern() : CAreaUpdater("CDBUpdate_Steuern") { AddBuild(1, {}); }

}  // namespace xemy
