/*
 * Builds the statements that the golden test compares: two field lists, and a list of named cases
 * that each pair a golden file name with the text a tsql builder call returns for fixed arguments.
 * ReadGolden looks up each name as <name>.sql, so a renamed case or a new case needs a matching
 * golden file. Some calls appear twice, once with Dialect::kBabelfish, so that both dialects are
 * pinned.
 */
#include "generated_cases.h"

#include "platform/odbc/tsql_builder.h"

namespace xemy::odbc_test {

namespace {
// Every column gets sort value 0, which renders as ASC according to the index test.
std::vector<DBUIndexField> Cols(std::initializer_list<const char*> names) {
  std::vector<DBUIndexField> v;
  for (auto* n : names) v.push_back({n, 0});
  return v;
}
}  // namespace

// Column takes name, type, size, attribute, default and a description text. The key column comes
// first, and dcAccount has size 255, the same size that set_size_dcAccount sets again later.
std::vector<DBUField> OnlineKontoFields() {
  return {
      Column("idOnlineKonto", kTypeLong, 0, kAttrKey, "", ""),
      Column("flIdZeit", kTypeLong, 0, kAttrNotNull, "", "Zt_Id aus Tabelle Zeitraum"),
      Column("flIdPs", kTypeLong, 0, kAttrNotNull, "", "Ps_Id aus Tabelle Person_v4"),
      Column("dlKontotyp", kTypeLong, 0, kAttrNotNull, "1", "Kontotyp (Paypal, Amazon, Stripe)"),
      Column("dcAccount", kTypeText, 255, kAttrNone, "", "z.B. die E-Mail Adresse zur Anmeldung im PayPal Account"),
      Column("ddBankkonto", kTypeAccount, 0, kAttrNone, "",
             "Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug"),
      Column("dcAbwInhaber", kTypeText, 50, kAttrNone, "", "abweichender Kontoinhaber"),
      Column("flAdresse", kTypeLong, 0, kAttrNone, "", "ID der Adresse des abweichenden Kontoinhabers"),
      Column("dcAnsprechp", kTypeText, 50, kAttrNone, "", "Ansprechpartner"),
      Column("dcTelefon", kTypeText, 20, kAttrNone, "", "Telefonnummer"),
  };
}

// dlStatus and dlAktion are NOT NULL with a default of "0", so the golden text for this table pins
// NOT NULL integer columns with a default constraint.
std::vector<DBUField> BearbStatusFields() {
  return {
      Column("idBearbStatus", kTypeLong, 0, kAttrKey, "", ""),
      Column("flIdMitarb", kTypeLong, 0, kAttrNotNull, "", "Mitarbeiter-Id (Person_v4)"),
      Column("flIdWj", kTypeLong, 0, kAttrNotNull, "", "Id des Wirtschaftsjahres (Person_Wirtschaftsjahr)"),
      Column("dlMonat", kTypeLong, 0, kAttrNotNull, "", "Monat"),
      Column("dlStatus", kTypeLong, 0, kAttrNotNull, "0",
             "Bearbeitungsstatus (1-In Bearbeitung, 2-Wiedervorlage usw. siehe XemConst.REWEBearbeitungsstatus)"),
      Column("dlAktion", kTypeLong, 0, kAttrNotNull, "0",
             "Aktion, die zur Änderung des Bearbeitungsstatus geführt hat (XemConst.REWEBearbeitungsstatusAktion)"),
      Column("ddtDatum", kTypeDateTime, 0, kAttrNotNull, "", "Datum der Änderung"),
  };
}

// Case names must stay unique, because each one selects its own golden file, and the golden test
// requires at least 25 cases.
std::vector<GeneratedCase> GeneratedCases() {
  using namespace tsql;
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
       AddColumns("tEMVReWeWJ", {Column("WJ_FibuLeistMon", kTypeFlagDefault, 0, kAttrNotNull, "0",
                                        "Erfassung mit Leistungsdatum in der Buchungsmaschine")})},
      {"add_dcImportInfo",
       AddColumns("STM_BKtoZusatz", {Column("dcImportInfo", kTypeMemo, 512, kAttrNotNull, "||||||||||",
                                            "Zusatzinformationen für Import aus dem Bankauszug")})},
      {"add_Steuersatz_two",
       AddColumns("Steuersatz", {Column("dlKtoVStFolgepabz", kTypeAccount, 0, kAttrOptional, "0",
                                        "Konto für Vorsteuer in Folgeperiode abziehbar"),
                                 Column("dlKtoUStFolgepfaellig", kTypeAccount, 0, kAttrOptional, "0",
                                        "Konto für Umsatzsteuer in Folgeperiode fällig 13b(2) USt")})},
      {"add_dbFibuLeistungsmonat",
       AddColumns("Person_Wirtschaftsjahr", {Column("dbFibuLeistungsmonat", kTypeFlag, 0, kAttrNotNull, "0",
                                                    "'Fibu Erfassung mit Leistungsmonat'")})},
      {"add_amounts_tSZFibuSteuern",
       AddColumns("tSZFibuSteuern", {Column("dcEinlVJ", kTypeAmount, 0, kAttrNone, "", "Einlagen Vorjahre"),
                                     Column("dcEntnVJ", kTypeAmount, 0, kAttrNone, "", "Entnahmen Vorjahre")})},
      {"add_ddtLDatum",
       AddColumns("Buchungssatz", {Column("ddtLDatum", kTypeDateTime, 0, kAttrOptional, "", "Leistungsdatum")})},
      {"set_size_dcAccount", SetColumnSize("tOnlineKonto", "dcAccount", 255)},
      {"drop_ix_Person_Kommunikation", DropIndex("Person_Kommunikation", Cols({"Ps_Id"}), 0)},
      {"create_ix_Person_Kommunikation", CreateIndex("Person_Kommunikation", Cols({"Ps_Id"}), 0)},
      {"set_size_dcAccount_babelfish", SetColumnSize("tOnlineKonto", "dcAccount", 255, Dialect::kBabelfish)},
      {"index_names_Person_Kommunikation", PlainIndexNames("Person_Kommunikation", Cols({"Ps_Id"}))},
      {"known_index_names", KnownIndexNames("tKontoauszug")},
      {"drop_indexes_named",
       DropIndexesNamed("Person_Kommunikation", {"IDX_PERSON_KOMMUNIKATION_PS_ID"}, Cols({"Ps_Id"}))},
      {"drop_pk_two_columns", DropIndex("tEMVOnlKonten", Cols({"flPerson", "OKto_Typ_1"}), 2)},
      {"column_exists", ColumnExists("tOnlineKonto", "idOnlineKonto")},
      {"max_id", MaxId("Dokumentvorlagen", "DokV_Id")},
      {"refresh_table", RefreshTable("tTaetigkeit")},
      {"set_version", SetDBVersion("19.02.3", "2x3")},
      {"get_version", GetDBVersion("2x3")},
      {"applock_try", TryAppLock("XemyDBU1902")},
      {"applock_holder", AppLockHolder("XemyDBU1902")},
      {"applock_holder_babelfish", AppLockHolder("XemyDBU1902", Dialect::kBabelfish)},
      {"applock_release", ReleaseAppLock("XemyDBU1902:Kanzlei")},
      {"session_settings", SessionSettings()},
      {"may_see_other_sessions", MaySeeOtherSessions()},
      {"other_sessions", OtherSessionsOfDatabase()},
      {"quoted_names",
       CreateTable("t]x'y", "it's", {Column("c]'1", kTypeText, 20, kAttrNotNull, "O'Brien", "Bob's [col]")})},
  };
}

}  // namespace xemy::odbc_test
