// CDBUpdate_Rewe: the accounting area ("Rechnungswesen"). Adds columns to accounting tables,
// widens two bank statement columns, registers the cost centre structure application with its
// document template, and corrects the template of application 163.
#pragma once

#include <string>

#include "module/areas/area_frame.h"

namespace xemy {

class CDBUpdate_Rewe : public CAreaUpdater {
 public:
  CDBUpdate_Rewe();

 private:
  // Build 1
  void mCHANGETABLE_STM_BKtoZusatz_V1901_B01();
  void mCHANGETABLE_Steuersatz_V1901_B01();
  void mCHANGETABLE_Buchungssatz_V1901_B01();
  void mUPDATETABLE_Person_Wirtschaftsjahr_V1901_B01();
  void mINSERTApplikation_Kostenstellenaufbauten();
  void mINSERTDokumentvorlage_Kostenstellenaufbauten();
  void mCHANGETABLE_tKontoauszugRegelBU_V1902_B01();
  void mCHANGETABLE_tKontoauszug_V1902_B01();
  // Build 2
  void mUPDATEDokumentVorlage_V1902_Build2();
  void mUPDATEtAktenTypDV_V1902_Build2();
  // Build 3
  void mCHANGETABLE_STM_BKtoZusatz_V1902_Build3();
  // Build 6
  void mALTER_TABLE_SZ_FIELDS();
  // Build 21
  void mCHANGETABLE_Buchungssatz_V1902_Build21();

  // Runs the column task of that name from the column and deviation tables.
  void RunColumnTaskNamed(const std::string& name);
};

}  // namespace xemy
