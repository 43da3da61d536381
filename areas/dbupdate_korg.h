// CDBUpdate_KOrg: area updater.
#pragma once

#include "areas/area_frame.h"

namespace xemy {

class CDBUpdate_KOrg : public CAreaUpdater {
 public:
  CDBUpdate_KOrg();
};

}  // namespace xemy
