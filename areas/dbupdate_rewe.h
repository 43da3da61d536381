// CDBUpdate_Rewe: area updater.
#pragma once

#include "areas/area_frame.h"

namespace xemy {

class CDBUpdate_Rewe : public CAreaUpdater {
 public:
  CDBUpdate_Rewe();
};

}  // namespace xemy
