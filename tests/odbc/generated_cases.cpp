/*
 * Builds a fixed list of named T-SQL texts from the tsql builder. It covers two table definitions
 * made from field lists, plus indexes, foreign keys, added columns, column sizes, index-name
 * lookups, version reads and writes, the app-lock builders and session settings. Each entry pairs
 * a case name with the text one builder call returns, so the list records what the builder
 * produces for these exact inputs. The last case puts brackets and single quotes into every name
 * and text.
 */
#include "generated_cases.h"

#include "platform/odbc/tsql_builder.h"

namespace xemy::odbc_test {

namespace {
// Passes its arguments straight into DBUField in member order and moves the three strings. The
// numeric codes are taken as given, so each field line reads as attr, type, size, default,
// description, name.
DBUField F(std::int32_t attr, std::int32_t type, std::int32_t size, std::string def, std::string desc,
           std::string name) {
  return DBUField{attr, type, size, std::move(def), std::move(desc), std::move(name)};
}
// Makes one DBUIndexField per name, keeping the given order, each with 0 as its second member.
std::vector<DBUIndexField> Cols(std::initializer_list<const char*> names) {
  std::vector<DBUIndexField> v;
  for (auto* n : names) v.push_back({n, 0});
  return v;
}
}  // namespace

// Ten fields for tOnlineKonto; the first is the only one with attribute 5, and dcAccount's size of
// 255 is the size both set_size cases apply.
std::vector<DBUField> OnlineKontoFields() {
  return {
      F(5, 4, 0, "", "", "idOnlineKonto"),
      F(2, 4, 0, "", "Zt_Id aus Tabelle Zeitraum", "flIdZeit"),
      F(2, 4, 0, "", "Ps_Id aus Tabelle Person_v4", "flIdPs"),
      F(2, 4, 0, "1", "Kontotyp (Paypal, Amazon, Stripe)", "dlKontotyp"),
      F(0, 10, 255, "", "z.B. die E-Mail Adresse zur Anmeldung im PayPal Account", "dcAccount"),
      F(0, 7, 0, "", "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug", "ddBankkonto"),
      F(0, 10, 50, "", "abweichender Kontoinhaber", "dcAbwInhaber"),
      F(0, 4, 0, "", "ID der Adresse des abweichenden Kontoinhabers", "flAdresse"),
      F(0, 10, 50, "", "Ansprechpartner", "dcAnsprechp"),
      F(0, 10, 20, "", "Telefonnummer", "dcTelefon"),
  };
}

// Seven fields for tBearbStatus; dlStatus and dlAktion are the two that carry the default "0".
std::vector<DBUField> BearbStatusFields() {
  return {
      F(5, 4, 0, "", "", "idBearbStatus"),
      F(2, 4, 0, "", "Mitarbeiter-Id (Person_v4)", "flIdMitarb"),
      F(2, 4, 0, "", "Id des Wirtschaftsjahres (Person_Wirtschaftsjahr)", "flIdWj"),
      F(2, 4, 0, "", "Monat", "dlMonat"),
      F(2, 4, 0, "0",
        "Bearbeitungsstatus (1-In Bearbeitung, 2-Wiedervorlage usw. siehe XemConst.REWEBearbeitungsstatus)",
        "dlStatus"),
      F(2, 4, 0, "0",
        "Aktion, die zur Änderung des Bearbeitungsstatus geführt hat (XemConst.REWEBearbeitungsstatusAktion)",
        "dlAktion"),
      F(2, 8, 0, "", "Datum der Änderung", "ddtDatum"),
  };
}

// The builder runs once per entry each time the list is made. The two set_size_dcAccount cases
// send the same change, once in the default dialect and once for Dialect::kBabelfish. The drop and
// create cases for Person_Kommunikation use the same column and third argument and differ only in
// the builder called. drop_pk_two_columns is the only index given two columns.
std::vector<GeneratedCase> GeneratedCases() {
  using namespace tsql;
  // The final case uses ], ' and [ in the table, description, default and column names, so any
  // escaping the builder does shows in its text.
  return {
      {"create_tOnlineKonto", CreateTable("tOnlineKonto", "19.02 Onlinekonten, z.B. PayPal (RQ)", OnlineKontoFields())},
      {"create_tBearbStatus", CreateTable("tBearbStatus", "19.02 Bearbeitungsstatus Rewe (RQ)", BearbStatusFields())},
      {"pk_tOnlineKonto", CreateIndex("tOnlineKonto", Cols({"idOnlineKonto"}), 2)},
      {"ix_tOnlineKonto_flIdZeit", CreateIndex("tOnlineKonto", Cols({"flIdZeit"}), 0)},
      {"ix_tOnlineKonto_flIdPs", CreateIndex("tOnlineKonto", Cols({"flIdPs"}), 0)},
      {"fk_Adresse_optional", CreateForeignKey("Adresse", "tOnlineKonto", "Adr_Id", "flAdresse", -1)},
      {"fk_Person_v4_required", CreateForeignKey("Person_v4", "tOnlineKonto", "Ps_Id", "flIdPs", 4)},
      {"fk_Zeitraum_required", CreateForeignKey("Zeitraum", "tOnlineKonto", "Zt_Id", "flIdZeit", 4)},
      {"drop_fk_tEMVReweBearbSts", DropForeignKey("tEMVMain", "tEMVReweBearbSts", "idPerson", "flPerson")},
      {"add_WJ_FibuLeistMon",
       AddColumns("tEMVReWeWJ", {F(2, 20, 0, "0", "Erfassung mit Leistungsdatum in der Buchungsmaschine",
                                   "WJ_FibuLeistMon")})},
      {"add_dcImportInfo",
       AddColumns("STM_BKtoZusatz", {F(2, 14, 512, "||||||||||", "Zusatzinformationen für Import aus dem Bankauszug",
                                       "dcImportInfo")})},
      {"add_Steuersatz_two",
       AddColumns("Steuersatz", {F(1, 7, 0, "0", "Konto für Vorsteuer in Folgeperiode abziehbar", "dlKtoVStFolgepabz"),
                                 F(1, 7, 0, "0", "Konto für Umsatzsteuer in Folgeperiode fällig 13b(2) USt",
                                   "dlKtoUStFolgepfaellig")})},
      {"add_dbFibuLeistungsmonat",
       AddColumns("Person_Wirtschaftsjahr",
                  {F(2, 2, 0, "0", "'Fibu Erfassung mit Leistungsmonat'", "dbFibuLeistungsmonat")})},
      {"add_amounts_tSZFibuSteuern", AddColumns("tSZFibuSteuern", {F(0, 5, 0, "", "Einlagen Vorjahre", "dcEinlVJ"),
                                                                   F(0, 5, 0, "", "Entnahmen Vorjahre", "dcEntnVJ")})},
      {"add_ddtLDatum", AddColumns("Buchungssatz", {F(1, 8, 0, "", "Leistungsdatum", "ddtLDatum")})},
      {"set_size_dcAccount", SetColumnSize("tOnlineKonto", "dcAccount", 255)},
      {"drop_ix_Person_Kommunikation", DropIndex("Person_Kommunikation", Cols({"Ps_Id"}), 0)},
      {"create_ix_Person_Kommunikation", CreateIndex("Person_Kommunikation", Cols({"Ps_Id"}), 0)},
      {"set_size_dcAccount_babelfish", SetColumnSize("tOnlineKonto", "dcAccount", 255, Dialect::kBabelfish)},
      {"index_names_Person_Kommunikation", PlainIndexNames("Person_Kommunikation", Cols({"Ps_Id"}))},
      {"known_index_names", KnownIndexNames("tKontoauszug")},
      {"drop_indexes_named", DropIndexesNamed("Person_Kommunikation", {"IDX_PERSON_KOMMUNIKATION_PS_ID"}, Cols({"Ps_Id"}))},
      {"drop_pk_two_columns", DropIndex("tEMVOnlKonten", Cols({"flPerson", "OKto_Typ_1"}), 2)},
      {"column_exists", ColumnExists("tOnlineKonto", "idOnlineKonto")},
      {"max_id", MaxId("Dokumentvorlagen", "DokV_Id")},
      {"refresh_table", RefreshTable("tTaetigkeit")},
      {"set_version", SetDBVersion("19.02.3", "2x3")},
      {"get_version", GetDBVersion("2x3")},
      {"applock_try", TryAppLock("XemyDBU1902")},
      {"applock_holder", AppLockHolder("XemyDBU1902")},
      {"applock_release", ReleaseAppLock("XemyDBU1902")},
      {"session_settings", SessionSettings()},
      {"quoted_names", CreateTable("t]x'y", "it's", {F(2, 10, 20, "O'Brien", "Bob's [col]", "c]'1")})},
  };
}

}  // namespace xemy::odbc_test
