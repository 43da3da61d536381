/*
 * The helper library's procedures build SQL text from their arguments and hand it to the update
 * server given by gConstructor. Those that touch the database reach it through Server, which
 * raises ObjectMissingError before gConstructor or after gDestructor. Process-wide state is the
 * install mode and the calling module's name and version, which gWriteDBVersion records. Texts the
 * library inserts go through SqlQuote; table names, column names and record values go in as the
 * caller passes them.
 */
#include "platform/publics/dbu_publics.h"
#include "platform/publics/column_catalogue.h"

#include <atomic>
#include <mutex>

#include "host/dbu_error.h"

namespace xemy {

namespace {

// Atomic, so plInstallMode and SetInstallMode can be called from different threads without a lock.
std::atomic<std::int32_t> g_install_mode{0};

// The mutex guards name and version together, so gWriteDBVersion always reads a pair set by the
// same SetCallingModule call; until then name holds its default and version is empty.
struct CallingModule {
  std::mutex mutex;
  std::string name = "XemyDBU1902";
  std::string version;
};
CallingModule& Caller() {
  static CallingModule c;
  return c;
}

// Apostrophes are left alone because gsBuildPropString quotes the whole document with SqlQuote,
// which doubles them; for example a<b&c becomes a&lt;b&amp;c.
std::string XmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An empty vector gives an empty string.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

XEMY_PUBLICS_API std::unique_ptr<IDBUPublics> NewDBUPublics() { return std::make_unique<CDBUPublics>(); }
XEMY_PUBLICS_API std::int32_t plInstallMode() { return g_install_mode.load(); }
XEMY_PUBLICS_API void SetInstallMode(std::int32_t lMode) { g_install_mode.store(lMode); }
XEMY_PUBLICS_API void SetCallingModule(const std::string& sModule, const std::string& sModuleVersion) {
  std::lock_guard<std::mutex> lock(Caller().mutex);
  Caller().name = sModule;
  Caller().version = sModuleVersion;
}

// Only single quotes are doubled: it's becomes 'it''s', and the empty text becomes ''.
std::string SqlQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// procedure only names the caller in the error text, such as XemyDBUPublics.gRegisterTable.
IUpdateServer& CDBUPublics::Server(const char* procedure) {
  if (!dbu_)
    throw ObjectMissingError(std::string("XemyDBUPublics.") + procedure);
  return *dbu_;
}

void CDBUPublics::gInsertRecordData(const std::string& sTable, const RecordData& saData) {
  // An empty record, or two names with three values, raises before any SQL reaches the server.
  if (saData.names.empty() || saData.names.size() != saData.values.size())
    throw DBUError(kErrSubscriptOutOfRange, "XemyDBUPublics.gInsertRecordData",
                   "Datensatz für " + sTable + " ohne passende Namen und Werte");
  Server("gInsertRecordData")
      .gExecute("INSERT INTO " + sTable + " (" + Join(saData.names) + ") VALUES (" + Join(saData.values) + ")");
}

std::string CDBUPublics::gsBuildPropString(std::int32_t /*lAppId*/, const PropRows& rows) {
  std::string doc = "<?xml version=\"1.0\"?><PROPCOL VERSIONOFFORMAT=\"103\" VERSIONOFDATA=\"0\">";
  for (const auto& r : rows) {
    doc += "<ELEMENT NAME=\"" + XmlEscape(r.name) + "\" VBTYPE=\"" + std::to_string(r.type) + "\" VALUE=\"" +
           XmlEscape(r.value) + "\" DEFAULT=\"" + XmlEscape(r.third) + "\"/>";
  }
  doc += "</PROPCOL>";
  // The finished document is quoted once as a whole, not per attribute.
  return SqlQuote(doc);
}

void CDBUPublics::gAppendSqlValue(std::string& sList, const SqlValue& vValue, bool bLast) {
  if (std::holds_alternative<std::monostate>(vValue))
    sList += "NULL";
  else if (const auto* n = std::get_if<std::int64_t>(&vValue))
    sList += std::to_string(*n);
  else
    sList += SqlQuote(std::get<std::string>(vValue));
  if (!bLast) sList += ", ";
}

std::int32_t CDBUPublics::glGetRegisterId(std::int32_t lAppId, std::int32_t lKey) {
  const std::string value = Server("glGetRegisterId")
                                .gvGetValue("SELECT ISNULL(MIN(idRegTree), 0) FROM tRegisterTree WHERE flRegister = " +
                                            std::to_string(lAppId) + " AND dlAktenbereich = " + std::to_string(lKey));
  try {
    // An empty answer counts as 0. stol throws on non-numeric or out-of-range text, and that
    // becomes a type-mismatch DBUError carrying the value.
    return value.empty() ? 0 : static_cast<std::int32_t>(std::stol(value));
  } catch (const std::exception&) {
    throw DBUError(kErrTypeMismatch, "XemyDBUPublics.glGetRegisterId", "Typen unverträglich: " + value);
  }
}

void CDBUPublics::gRegisterTable(const std::string& sArea, const std::string& sTable, std::int32_t lFlags) {
  IUpdateServer& dbu = Server("gRegisterTable");
  const std::string table = SqlQuote(sTable);
  // The table row is inserted only when missing, so registering again keeps the area and flags of
  // the first call.
  dbu.gExecute("IF NOT EXISTS (SELECT 1 FROM tSysQuorTables WHERE dcTableName = " + table +
               ") INSERT INTO tSysQuorTables (dcTableName, dcArea, dlFlags) VALUES (" + table + ", " + SqlQuote(sArea) +
               ", " + std::to_string(lFlags) + ")");
  // The suite's own type codes, not the server's type ids (see column_catalogue.h).
  dbu.gExecute(catalogue::InsertMissingColumns(table, "1 = 1") + " ORDER BY isc.ORDINAL_POSITION");
}

void CDBUPublics::gAddDokVValidity(std::int32_t lAppId, std::int32_t lYearValidFrom, std::int32_t lYearValidUntil,
                                   std::int32_t lYearSuccessorFrom, std::int32_t /*lVersion*/,
                                   const std::vector<std::int32_t>& vKeys,
                                   const std::vector<std::int32_t>& vSuccessorKeys, std::int32_t lSuccessorAppId,
                                   std::int32_t lSuccessorValidUntil, std::int32_t /*lFlags*/) {
  IUpdateServer& dbu = Server("gAddDokVValidity");
  // Each statement takes MAX + 1 itself: with a highest id of 7, two keys get 8 and 9, and an
  // empty table starts at 1.
  auto insert = [&](std::int32_t app, std::int32_t key, std::int32_t from, std::int32_t until) {
    dbu.gExecute(
        "INSERT INTO tDokVGueltigkeit (idDokVGueltigkeit, flIDApp, dlDokVKey, dlYearValidFrom, dlYearValidUntil) "
        "SELECT ISNULL(MAX(idDokVGueltigkeit), 0) + 1, " +
        std::to_string(app) + ", " + std::to_string(key) + ", " + std::to_string(from) + ", " + std::to_string(until) +
        " FROM tDokVGueltigkeit");
  };
  for (auto key : vKeys) insert(lAppId, key, lYearValidFrom, lYearValidUntil);
  for (auto key : vSuccessorKeys) insert(lSuccessorAppId, key, lYearSuccessorFrom, lSuccessorValidUntil);
}

void CDBUPublics::gWriteDBVersion(std::int32_t lVersion, const std::string& sVersion) {
  // Copies are taken under the lock so the server call below runs without holding the mutex.
  std::string module, moduleVersion;
  {
    std::lock_guard<std::mutex> lock(Caller().mutex);
    module = Caller().name;
    moduleVersion = Caller().version;
  }
  Server("gWriteDBVersion")
      .gExecute(
          "INSERT INTO tSysDBVersionHistory (dlVersion, dcVersion, ddtRecorded, dcModule, dcModuleVersion, dcMachine) "
          "VALUES (" +
          std::to_string(lVersion) + ", " + SqlQuote(sVersion) + ", GETDATE(), " + SqlQuote(module) + ", " +
          SqlQuote(moduleVersion) + ", HOST_NAME())");
}

}  // namespace xemy
