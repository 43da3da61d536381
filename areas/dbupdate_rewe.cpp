/*
 * Constructs the CDBUpdate_Rewe area updater, adding no builds of its own.
 */
#include "areas/dbupdate_rewe.h"

namespace xemy {

CDBUpdate_Rewe::CDBUpdate_Rewe() : CAreaUpdater("CDBUpdate_Rewe") {}

}  // namespace xemy
