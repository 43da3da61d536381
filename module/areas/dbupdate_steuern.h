// CDBUpdate_Steuern: area updater.
#pragma once

#include "module/areas/area_frame.h"

namespace xemy {

class CDBUpdate_Steuern : public CAreaUpdater {
 public:
  CDBUpdate_Steuern();
};

}  // namespace xemy
