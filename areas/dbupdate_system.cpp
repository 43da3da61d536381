/*
 * Constructs the CDBUpdate_System area updater, adding no builds of its own.
 */
#include "areas/dbupdate_system.h"

namespace xemy {

CDBUpdate_System::CDBUpdate_System() : CAreaUpdater("CDBUpdate_System") {}

}  // namespace xemy
