/*
 * Registers the update steps for builds 1, 3 and 21 of this area and carries them out on the
 * database through DBU and Publics. Two steps set the dlFeatures flags of the templates of App_Id
 * 1850. The third creates one matter in Angelegenheit_v4 with its Angelegenheit_GebVO row, then
 * the activity it bills, then the fee basis that activity points to. mINSERTAngelegenheit_v4_B21
 * calls mInsertTaetigkeit before mINSERTtGGWBasis, so the activity row exists when the fee basis
 * writes its key into it. Each step runs inside Guard with a statement string that is set to the
 * SQL in hand before every call.
 */
#include "module/areas/dbupdate_korg.h"

#include <array>

namespace xemy {

namespace {

// Procedure names under which Guard and mWriteLogFile report the three insert steps.
constexpr std::string_view kProcMatter = "mINSERTAngelegenheit_v4_B21";
constexpr std::string_view kProcActivity = "mInsertTaetigkeit";
constexpr std::string_view kProcFeeBasis = "mINSERTtGGWBasis";

// The fee schedule id becomes GebV_Id of the Angelegenheit_GebVO row; the order type id becomes
// AufArt_Id of the matter and the key of the order-group lookup.
constexpr std::string_view kFeeScheduleSql =
    "SELECT GebV_Id FROM GebuehrenVerordnung_v4 WHERE GebV_Version = 5 AND flRechtsgrundlage = 1";
constexpr std::string_view kOrderTypeSql = "SELECT AufArt_Id FROM dbo.AuftragsArt_v4 WHERE AufArt_Name like 'Lieferung%'";

// The activity is found again by this name in mInsertTaetigkeit and mINSERTtGGWBasis; its value
// goes through msWert4SQL, so "6,00" is written as the text "6.00".
constexpr std::string_view kActivityName = "Zedez-Servicegebühr";
constexpr std::string_view kActivityValue = "6,00";
// Turned into text, it becomes dsKenner of the new tGgwBasis row and dlGGWKenner of the activity.
constexpr std::int32_t kFeeBasisKey = 819903;

// The matter of the digital financial report: the cells up to flGgwBasis go into
// Angelegenheit_v4, Ang_Id and those from Tab_Id on into Angelegenheit_GebVO. The first three
// are set while the task runs.
struct MatterCell {
  std::string_view column;
  SqlValue value;
};
// The cells of the row by name, in its order.
enum MatterColumn : std::size_t {
  kAngId, kAufArtId, kAuftragsgruppe, kAngNr, kAngP16, kAngGGWKenner, kAbrechArt, kDarstellArt, kAngName,
  kGgwBasis, kTabId, kAufErfassbar, kBerArt, kRechtsGL, kRgText, kTeiler, kWertMin, kWertMax, kWertUeblich,
  kGGWMin, kMatterColumns
};
using MatterRow = std::array<MatterCell, kMatterColumns>;

// Entries follow MatterColumn one to one, 20 cells in all, so row[kX] reaches the cell of column
// X; a cell added here needs its enumerator at the same position. flGgwBasis and Tab_Id are never
// filled and go in as null.
const MatterRow kMatterTemplate = {{
    {"Ang_Id", SqlValue{}},            // max Ang_Id + 1
    {"AufArt_Id", SqlValue{}},         // order type for deliveries
    {"flAuftragsgruppe", SqlValue{}},  // its order group, or null
    {"Ang_Nr", std::int64_t{104}},
    {"Ang_P16", std::int64_t{0}},
    {"Ang_GGWKenner", std::int64_t{0}},
    {"diAbrechArt", std::int64_t{4}},
    {"diDarstellArt", std::int64_t{0}},
    {"Ang_Name", std::string("NORVEL Quellnet - Digitaler Finanzbericht")},
    {"flGgwBasis", SqlValue{}},
    {"Tab_Id", SqlValue{}},
    {"AGV_AufErfassbar", std::int64_t{1}},
    {"AGV_BerArt", std::int64_t{6}},
    {"AGV_RechtsGL", std::string()},
    {"AGV_RgText", std::string("NORVEL Quellnet - Digitaler Finanzbericht")},
    {"AGV_Teiler", std::int64_t{0}},
    {"AGV_WertMin", std::int64_t{0}},
    {"AGV_WertMax", std::int64_t{0}},
    {"AGV_WertUeblich", std::int64_t{0}},
    {"AGV_GGWMin", std::int64_t{0}},
}};

// A default-constructed SqlValue holds std::monostate, which is how the template marks a null
// cell.
bool IsNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

// Renders a cell for SQL text and log messages: 104 becomes "104", a string comes back as it is,
// and a null cell gives an empty string.
std::string TextOf(const SqlValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::string();
}

}  // namespace

// Each build lists its captions and tasks in the order they run; build 21 sets the template flags
// first and inserts the matter after.
CDBUpdate_KOrg::CDBUpdate_KOrg() : CAreaUpdater("CDBUpdate_KOrg") {
  AddBuild(1, {});  // carried, without a task: no caption, no step
  AddBuild(3, {Caption(kCaptionUpdateTables), Task([this] { mUPDATEDokumentVorlage_V1902_Build3(); })});
  AddBuild(21, {
                   Caption(kCaptionUpdateTables),
                   Task([this] { mUPDATEDokumentVorlage_V1902_Build21(); }),
                   Caption(kCaptionUpdateData),
                   Task([this] { mINSERTAngelegenheit_v4_B21(); }),
               });
}

// Builds "UPDATE Dokumentvorlagen SET Dokumentvorlagen" + setClause +
// "Dokumentvorlagen.App_Id=1850", so setClause must begin with the column and end with "where ".
// For build 3 this gives "UPDATE Dokumentvorlagen SET Dokumentvorlagen.dlFeatures = 2 where
// Dokumentvorlagen.App_Id=1850".
void CDBUpdate_KOrg::UpdateTemplateFeatures(std::string_view procedure, std::string_view setClause) {
  std::string statement;
  Guard(procedure, statement, [&] {
    ReportStatus("Dokumentvorlagen");
    // No check: setting the flags again leaves the same state.
    statement = "UPDATE ";
    statement += "Dokumentvorlagen";
    statement += " SET ";
    statement += "Dokumentvorlagen";
    statement += setClause;
    statement += "Dokumentvorlagen";
    statement += ".App_Id=1850";
    DBU().gExecute(statement);
  });
}

void CDBUpdate_KOrg::mUPDATEDokumentVorlage_V1902_Build3() {
  UpdateTemplateFeatures("mUPDATEDokumentVorlage_V1902_Build3", ".dlFeatures = 2 where ");
}

// Overwrites the value build 3 wrote, so a database that runs both ends with dlFeatures = 34 on
// these templates.
void CDBUpdate_KOrg::mUPDATEDokumentVorlage_V1902_Build21() {
  UpdateTemplateFeatures("mUPDATEDokumentVorlage_V1902_Build21", ".dlFeatures = 34 where ");
}

// Reads the ids it depends on. If no matter with Ang_Nr 104 exists for the order type, it inserts
// the matter with its fee-schedule row and links the activity. Otherwise it only makes sure the
// activity exists. In both cases the table is refreshed and the fee basis is ensured.
void CDBUpdate_KOrg::mINSERTAngelegenheit_v4_B21() {
  std::string statement;
  Guard(kProcMatter, statement, [&] {
    ReportStatus("Angelegenheit_v4");

    // Without the fee schedule there is nothing to attach the matter to: a missing row is no
    // number and fails the task.
    statement = kFeeScheduleSql;
    const std::int32_t feeScheduleId = CLngOf(DBU().gvGetValue(statement));

    statement = kOrderTypeSql;
    // A missing order type is logged as information and ends the step without error, so neither
    // the activity nor the fee basis is created.
    if (!DBU().gbRecordExists(statement)) {
      mWriteLogFile(kProcMatter, "Die Auftragsart für Lieferungen kann nicht ermittelt werden.", kMarkerInformation);
      return;
    }
    const std::int32_t orderTypeId = CLngOf(DBU().gvGetValue(statement));

    // 0 stands for no order group and is turned into a null flAuftragsgruppe below.
    std::int32_t orderGroupId = 0;
    statement = "SELECT idAuftragsgruppe FROM  tAuftragsgruppen WHERE flAufArt = " + std::to_string(orderTypeId);
    if (DBU().gbRecordExists(statement)) orderGroupId = CLngOf(DBU().gvGetValue(statement));

    MatterRow row = kMatterTemplate;
    // One above the current highest Ang_Id, read just before the insert.
    row[kAngId].value = std::int64_t{NextId(DBU().glGetMaxId("Angelegenheit_v4", "Ang_Id"))};
    row[kAufArtId].value = std::int64_t{orderTypeId};
    row[kAuftragsgruppe].value = orderGroupId == 0 ? SqlValue{} : SqlValue{std::int64_t{orderGroupId}};

    // The test uses number and order type only, so a matter with Ang_Nr 104 under another order
    // type does not block the insert.
    statement = "SELECT Ang_Id FROM Angelegenheit_v4 WHERE Ang_Nr = " + TextOf(row[kAngNr].value) +
                " AND AufArt_Id = " + TextOf(row[kAufArtId].value);
    if (DBU().gbRecordExists(statement)) {
      mWriteLogFile(kProcMatter,
                    "Die Angelegenheit " + TextOf(row[kAufArtId].value) + "/" + TextOf(row[kAngNr].value) +
                        " liegt bereits vor und kann nicht als Angelegenheit '" + TextOf(row[kAngName].value) +
                        "' eingefügt werden.",
                    kMarkerInformation);
      // With 0 the activity is only created or found; no link to the existing matter is made.
      mInsertTaetigkeit(0);
    } else {
      std::string list;
      // Values must follow the column list of the INSERT below. kAuftragsgruppe is taken out of
      // enum order and appended last because flAuftragsgruppe is the last column there, and true
      // marks the final value.
      for (auto i : {kAngId, kAufArtId, kAngNr, kAngP16, kAngGGWKenner, kAbrechArt, kDarstellArt, kAngName, kGgwBasis})
        Publics().gAppendSqlValue(list, row[i].value, false);
      Publics().gAppendSqlValue(list, row[kAuftragsgruppe].value, true);
      statement = "INSERT INTO Angelegenheit_v4 ";
      statement +=
          "(Ang_Id , AufArt_Id, Ang_Nr, Ang_P16, Ang_GGWKenner, diAbrechArt, diDarstellArt, Ang_Name, flGgwBasis, "
          "flAuftragsgruppe) ";
      statement += "VALUES (" + list + ")";
      DBU().gExecute(statement);

      list.clear();
      // GebV_Id comes first and is not a cell of the row; it is the fee schedule read at the
      // start.
      Publics().gAppendSqlValue(list, std::int64_t{feeScheduleId}, false);
      for (auto i : {kAngId, kTabId, kAufErfassbar, kBerArt, kRechtsGL, kRgText, kTeiler})
        Publics().gAppendSqlValue(list, row[i].value, false);
      // The amounts go in as numbers with a decimal point.
      for (auto i : {kWertMin, kWertMax, kWertUeblich}) {
        // The template's 0 goes in through TextOf as "0" and msWert4SQL leaves it unchanged, while
        // a text "12,50" would go in as 12.50. The hand-written branches add ", " between values
        // and none after the last.
        if (IsNull(row[i].value))
          Publics().gAppendSqlValue(list, row[i].value, false);
        else
          list += msWert4SQL(TextOf(row[i].value)) + ", ";
      }
      if (IsNull(row[kGGWMin].value))
        Publics().gAppendSqlValue(list, row[kGGWMin].value, true);
      else
        list += msWert4SQL(TextOf(row[kGGWMin].value));
      statement = "INSERT INTO Angelegenheit_GebVO ";
      statement +=
          "(GebV_Id, Ang_Id, Tab_Id, AGV_AufErfassbar, AGV_BerArt, AGV_RechtsGL, AGV_RgText, AGV_Teiler, "
          "AGV_WertMin, AGV_WertMax, AGV_WertUeblich, AGV_GGWMin) ";
      statement += "VALUES (" + list + ")";
      DBU().gExecute(statement);

      // kAngId holds the int64 set above, so the link goes to the matter just inserted.
      mInsertTaetigkeit(static_cast<std::int32_t>(std::get<std::int64_t>(row[kAngId].value)));
    }

    // The refresh and the fee basis run whether the matter was inserted or already there.
    DBU().gRefreshTable("Angelegenheit_v4");
    mINSERTtGGWBasis();
  });
}

void CDBUpdate_KOrg::mInsertTaetigkeit(std::int32_t lAngId) {
  std::string statement;
  Guard(kProcActivity, statement, [&] {
    ReportStatus("tTaetigkeit");
    // Taken before the existence check; when the activity already exists, this id is dropped and
    // the stored idTat is used instead.
    std::int32_t activityId = NextId(DBU().glGetMaxId("tTaetigkeit", "idTat"));

    statement = "SELECT idTat FROM tTaetigkeit WHERE dcName = '";
    statement += kActivityName;
    statement += "'";
    if (DBU().gbRecordExists(statement)) {
      std::string message = "Die Tätigkeit : '";
      message += kActivityName;
      message += "' ist bereits angelegt.";
      mWriteLogFile(kProcActivity, message, kMarkerInformation);
      activityId = CLngOf(DBU().gvGetValue(statement));
    } else {
      std::string list;
      Publics().gAppendSqlValue(list, std::int64_t{activityId}, false);
      Publics().gAppendSqlValue(list, std::string(kActivityName), false);
      // "6,00" becomes "6.00" and is appended as a string value, last in the list.
      Publics().gAppendSqlValue(list, msWert4SQL(std::string(kActivityValue)), true);
      statement = "INSERT INTO tTaetigkeit (idTat, dcName, dwWert) VALUES ( " + list + ")";
      DBU().gExecute(statement);
      DBU().gRefreshTable("tTaetigkeit");
    }

    // A matter id of zero or below means no link is wanted.
    if (lAngId <= 0) return;

    statement = "SELECT idAngTat FROM  tAngelegenheitTaetigkeit WHERE fiAng = " + std::to_string(lAngId) +
                "  AND fiTat = " + std::to_string(activityId);
    // An existing link for this matter and activity ends the step, so a rerun adds no second row.
    if (DBU().gbRecordExists(statement)) return;

    const std::int32_t linkId = NextId(DBU().glGetMaxId("tAngelegenheitTaetigkeit", "idAngTat"));
    std::string list;
    Publics().gAppendSqlValue(list, std::int64_t{linkId}, false);
    Publics().gAppendSqlValue(list, std::int64_t{lAngId}, false);
    Publics().gAppendSqlValue(list, std::int64_t{activityId}, true);
    statement = "INSERT INTO tAngelegenheitTaetigkeit (idAngTat, fiAng, fiTat) VALUES ( " + list + ")";
    DBU().gExecute(statement);
    DBU().gRefreshTable("tAngelegenheitTaetigkeit");
  });
}

void CDBUpdate_KOrg::mINSERTtGGWBasis() {
  std::string statement;
  Guard(kProcFeeBasis, statement, [&] {
    ReportStatus("tGgwBasis");
    // The key is written out in the query; it is the same number as kFeeBasisKey, which the insert
    // below uses.
    statement = "SELECT idGgwBasis FROM  tGgwBasis WHERE dsKenner = '819903'";
    // An existing fee basis also means the activity's key is left as it is.
    if (DBU().gbRecordExists(statement)) return;

    const std::int32_t newId = NextId(DBU().glGetMaxId("tGgwBasis", "idGgwBasis"));
    const std::string key = std::to_string(kFeeBasisKey);
    const std::string name(kActivityName);

    std::string list;
    // Values follow the column list: id, key, the activity name as both dsBezeichnung and
    // dsBerechText, an empty dsRechtsgrundlage and dlType 1.
    Publics().gAppendSqlValue(list, std::int64_t{newId}, false);
    Publics().gAppendSqlValue(list, key, false);
    Publics().gAppendSqlValue(list, name, false);
    Publics().gAppendSqlValue(list, name, false);
    Publics().gAppendSqlValue(list, std::string(), false);
    Publics().gAppendSqlValue(list, std::int64_t{1}, true);
    statement = "INSERT INTO tGgwBasis (idGgwBasis, dsKenner, dsBezeichnung, dsBerechText,dsRechtsgrundlage, dlType) "
                "VALUES ( " +
                list + ")";
    DBU().gExecute(statement);
    DBU().gRefreshTable("tGgwBasis");

    // Ties the activity to the new fee basis through its name; this runs only when the basis was
    // just inserted.
    statement = "UPDATE tTaetigkeit SET dlGGWKenner = '" + key + "' WHERE dcName = '" + name + "'";
    DBU().gExecute(statement);
  });
}

// Replaces every comma with a dot, so "6,00" becomes "6.00" and other characters stay. Guard gets
// an empty statement because no SQL runs here.
std::string CDBUpdate_KOrg::msWert4SQL(const std::string& sWert) {
  const std::string noStatement;
  std::string result;
  Guard("msWert4SQL", noStatement, [&] {
    result = sWert;
    for (char& c : result)
      if (c == ',') c = '.';
  });
  return result;
}

}  // namespace xemy
