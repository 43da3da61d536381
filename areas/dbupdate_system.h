// CDBUpdate_System: area updater.
#pragma once

#include "areas/area_frame.h"

namespace xemy {

class CDBUpdate_System : public CAreaUpdater {
 public:
  CDBUpdate_System();
};

}  // namespace xemy
