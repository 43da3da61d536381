// CDBUpdate_System: the area updater for the system tables (builds 1, 2, 3, 5, 6 and 21).
#pragma once

#include <string>
#include <vector>

#include "module/areas/area_frame.h"
#include "module/areas/system_tables.h"

namespace xemy {

// Each private m-method is one task that the constructor binds into a build list. The Run methods
// turn system_tables descriptions into DBU() and Publics() calls.
class CDBUpdate_System : public CAreaUpdater {
 public:
  CDBUpdate_System();

 private:
  // Build 1, tables.
  void mCreateTabletOnlineKontoB1();
  void mCreateTabletEMVOnlKontoB1();
  void mCreateTableBearbeitungsstatusB1();
  void mCreateTabletEMVReweBearbStsB1();
  void mChangeTabletEMVReweKontenB1();
  void mChangeTabletEMVReweBuchungenB1();
  void mChangeTabletEMVReWeWJ();
  void mChangeTabletEMVReWePJ();
  // Build 1, data.
  void mChangeDataEMVClientFieldsElsterB1();
  void mChangeDataEMVTablesB1();
  void mChangeDataEMVClientFieldsOKtoB1();
  void mChangeDataBRFunktionB1();
  void mChangeDataEMVTablesBearbStatusB1();
  void mChangeDataEMVClientFieldsBearbStsB1();
  void mChangeDataEMVClientFieldsWjB1();
  void mChangeDataDokVGueltigkeitB1();
  void mINSERTApplikation_eNachrichten();
  void mINSERTDokumentvorlage_eNachrichten();
  // Called twice by mChangeDataEMVClientFieldsOKtoB1, with the heading first. bHeading gives dbEMV
  // 0 and dbPflicht 1; the field rows get the reverse.
  void mInsertRecordEmvOnlineKontoB1(bool bHeading, const std::vector<system_tables::OnlineKontoField>& rows);
  // Build 2.
  void mChangeTabletEMVReweBankBuchungenB2();
  void mChangeTabletOnlineKontoB2();
  void mChangeDataEMVClientFieldsKasseB2();
  void mChangeDataEMVClientFieldsBankBuchungenB2();
  void mChangeLicenceMAPlanungB2();
  // Build 3.
  void mChangeTabletEMVBankB3();
  void mChangeDataEMVClientFieldsBankB3();
  void mChangeDataBRFunktionB3();
  // Build 5, 6, 21.
  void mCHANGEDATA_LAT_ST_EG_HGB_Build5();
  void mCHANGETABLE_Person_Kommunikation_B6();
  void mINSERTDokumentvorlage_Unterlagen_B21();
  void mKorrUnterlageSteuern_B21();
  void mChangeDataBRFunktionB21();

  // The shapes the tasks are built from.
  void RunCreateTableTask(const system_tables::CreateTableTask& t);
  // Inserts the EMV table row only when its count query returns zero.
  void RunEmvTableRow(const system_tables::EmvTableRow& r);
  // Writes each block whose check passes, through one CEmvHelper shared by all blocks of the task.
  void RunClientFieldTask(const system_tables::ClientFieldTask& t);
  // Runs one guarded BRFunktion insert per entry, in list order.
  void RunBRFunktion(const std::vector<system_tables::BRFunktionEntry>& entries);
};

}  // namespace xemy
