// CDBUpdate_KOrg: the office organisation area (matters, activities, fee schedules, billing).
// Sets the feature flags of the templates of application 1850 and creates the billing
// catalogue entries of the digital financial report service.
#pragma once

#include <cstdint>
#include <string>

#include "module/areas/area_frame.h"

namespace xemy {

class CDBUpdate_KOrg : public CAreaUpdater {
 public:
  CDBUpdate_KOrg();

 private:
  void mUPDATEDokumentVorlage_V1902_Build3();
  void mUPDATEDokumentVorlage_V1902_Build21();
  void mINSERTAngelegenheit_v4_B21();
  void mInsertTaetigkeit(std::int32_t lAngId);
  void mINSERTtGGWBasis();
  std::string msWert4SQL(const std::string& sWert);

  void UpdateTemplateFeatures(std::string_view procedure, std::string_view setClause);
};

}  // namespace xemy
