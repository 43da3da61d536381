// Test support for the system area and the client-directory helper: an in-memory server that
// also keeps the full column records it is given, a readable rendering of the server calls,
// and a harness that runs one build of CDBUpdate_System.
#pragma once

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "module/areas/dbupdate_system.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"

namespace xemy::testing {

// One recorded gCreateDbTable or gAddColumns call; op holds the method name, and fields holds the
// field list exactly as received.
struct ColumnCall {
  std::string op;
  std::string table;
  std::vector<DBUField> fields;
};

// Keeps what gCreateDbTable and gAddColumns receive; everything else as the memory server.
class CapturingServer : public CMemoryUpdateServer {
 public:
  // Records the call first, then forwards it, so the memory server still applies the change.
  void gCreateDbTable(const std::string& sTable, const std::string& sDescription,
                      const std::vector<DBUField>& fields) override {
    columnCalls.push_back({"gCreateDbTable", sTable, fields});
    CMemoryUpdateServer::gCreateDbTable(sTable, sDescription, fields);
  }
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override {
    columnCalls.push_back({"gAddColumns", sTable, fields});
    CMemoryUpdateServer::gAddColumns(sTable, fields);
  }
  // Scans in call order and returns the fields of the first call for the table, so a later
  // gAddColumns on a created table is not seen here. With no match it returns a function-static
  // empty vector, so the reference stays valid.
  const std::vector<DBUField>& FieldsFor(const std::string& table) const {
    for (const auto& c : columnCalls)
      if (c.table == table) return c.fields;
    static const std::vector<DBUField> none;
    return none;
  }
  // Public and in call order; tests read it directly.
  std::vector<ColumnCall> columnCalls;
};

// "op|args", with the helper library's own statements shown as the call that made them:
// gRegisterTable|area|table|flags (its column-catalogue statement left out),
// glGetRegisterId|register|kind and gAddDokVValidity row|app|key|from|until.
inline std::vector<std::string> RenderCalls(const std::vector<ServerCall>& calls) {
  // The regexes are static, so they are compiled once. Group 1 is the table name from the NOT
  // EXISTS clause, group 2 the area and group 3 the flags; the table name inside VALUES is not
  // captured.
  static const std::regex registerTable(
      R"(^IF NOT EXISTS \(SELECT 1 FROM tSysQuorTables WHERE dcTableName = '([^']*)'\) INSERT INTO tSysQuorTables )"
      R"(\(dcTableName, dcArea, dlFlags\) VALUES \('[^']*', '([^']*)', (-?\d+)\)$)");
  static const std::regex registerId(
      R"(^SELECT ISNULL\(MIN\(idRegTree\), 0\) FROM tRegisterTree WHERE flRegister = (\d+) AND dlAktenbereich = (\d+)$)");
  static const std::regex validity(
      R"(^INSERT INTO tDokVGueltigkeit \(.*\) SELECT ISNULL\(MAX\(idDokVGueltigkeit\), 0\) \+ 1, (-?\d+), (-?\d+), (-?\d+), (-?\d+) FROM tDokVGueltigkeit$)");
  std::vector<std::string> out;
  for (const auto& c : calls) {
    std::smatch m;
    // rfind with position 0 is a prefix test. These catalogue statements are dropped entirely, so
    // expected lists never contain them.
    if (c.op == "gExecute" && c.args.rfind("INSERT INTO [dbo].[tSysQuorColumns]", 0) == 0) continue;
    if (c.op == "gExecute" && std::regex_match(c.args, m, registerTable)) {
      // The area comes before the table in the output, the reverse of the capture order.
      out.push_back("gRegisterTable|" + m[2].str() + "|" + m[1].str() + "|" + m[3].str());
    } else if (c.op == "gvGetValue" && std::regex_match(c.args, m, registerId)) {
      out.push_back("glGetRegisterId|" + m[1].str() + "|" + m[2].str());
    } else if (c.op == "gExecute" && std::regex_match(c.args, m, validity)) {
      out.push_back("gAddDokVValidity row|" + m[1].str() + "|" + m[2].str() + "|" + m[3].str() + "|" + m[4].str());
    } else {
      // Any call no pattern claims is shown as op|args unchanged.
      out.push_back(c.op + "|" + c.args);
    }
  }
  return out;
}

// The separator goes before every part except the first, so {"a","b"} gives "a, b" and an empty
// vector gives "".
inline std::string Joined(const std::vector<std::string>& parts, const std::string& sep = ", ") {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// "INSERT INTO t (n0, n1) VALUES (v0, v1)" as the helper library writes a record.
inline std::string InsertText(const std::string& table, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> names, values;
  for (const auto& [n, v] : pairs) {
    names.push_back(n);
    values.push_back(v);
  }
  return "gExecute|INSERT INTO " + table + " (" + Joined(names) + ") VALUES (" + Joined(values) + ")";
}

// One tEMVClientFields row as the client-field tasks write it.
inline std::string ClientFieldInsert(int table, int clientType, int page, int sortNr, int filter, int listType,
                                     const std::string& field, const std::string& caption, const std::string& column) {
  // Numbers are written with std::to_string and the three texts are wrapped in single quotes.
  // dbEMV, dbPflicht and dlSetupTyp are fixed.
  return InsertText("tEMVClientFields", {{"flEMVTable", std::to_string(table)},
                                         {"dlClientType", std::to_string(clientType)},
                                         {"dlPageKey", std::to_string(page)},
                                         {"dlFieldSortnr", std::to_string(sortNr)},
                                         {"dlFilter", std::to_string(filter)},
                                         {"dlListType", std::to_string(listType)},
                                         {"dbEMV", "1"},
                                         {"dbPflicht", "0"},
                                         {"dcFieldname", "'" + field + "'"},
                                         {"dcCaption", "'" + caption + "'"},
                                         {"dcTmpTblField", "'" + column + "'"},
                                         {"dlSetupTyp", "0"}});
}

// The values in which the template rows of Dokumentvorlagen differ (SQL literals as written);
// every other column holds the same value in each.
struct TemplateRow {
  std::string id, regId, appId, title, key, resId, aktenbereich, props;
  std::string aktenversion, dokumentstufe, createNodeOnImport, inheritPropsJahresakte;
  std::string parentDauerakte, parentJahresakte, dokTyp, posteingang, features, apiContainer;
};

// The template row's insert as the system area writes it.
inline std::string TemplateRowInsert(const TemplateRow& r) {
  // The column order is fixed here, because the rendered insert is compared as a whole string.
  return InsertText("Dokumentvorlagen", {{"DokV_Id", r.id},
                                         {"Reg_Id", r.regId},
                                         {"App_Id", r.appId},
                                         {"DokV_Original", "-1"},
                                         {"DokV_Titel", r.title},
                                         {"DokV_Key", r.key},
                                         {"DokV_ResID", r.resId},
                                         {"DokV_Einmalig", "0"},
                                         {"DokV_InArbeit", "0"},
                                         {"DokV_Aktenbereich", r.aktenbereich},
                                         {"DokV_Druckbar", "0"},
                                         {"DokV_PropShowOnStart", "0"},
                                         {"DokV_DocProperties", "0"},
                                         {"DokV_DocPropTabCaptions", "''"},
                                         {"DokV_DocPrntOpt", "0"},
                                         {"DokV_DocPrntOptTabCs", "''"},
                                         {"DokV_Properties", "0"},
                                         {"DokV_PropTabCaptions", "''"},
                                         {"DokV_PropString", r.props},
                                         {"DokV_PrntOpt", "0"},
                                         {"DokV_PrntOptTabCs", "''"},
                                         {"DokV_PrntOptText", "''"},
                                         {"DokV_PrntOptGenText", "''"},
                                         {"DokV_Bilanzbericht", "0"},
                                         {"DokV_PrntCaps", "NULL"},
                                         {"DokV_PrntDlgInfo", "''"},
                                         {"dlDvAktenversion", r.aktenversion},
                                         {"dcDvDatenserver", "''"},
                                         {"diAEDokumentstufe", r.dokumentstufe},
                                         {"dlDvAuslagern", "0"},
                                         {"diCreateNodeOnImport", r.createNodeOnImport},
                                         {"dlDokVListeFunctions", "0"},
                                         {"diInheritPropsJahresakte", r.inheritPropsJahresakte},
                                         {"dbNoCboZustKanzlei", "-1"},
                                         {"flParentRegDauerakte", r.parentDauerakte},
                                         {"flParentRegJahresakte", r.parentJahresakte},
                                         {"diDokTyp", r.dokTyp},
                                         {"dbPosteingang", r.posteingang},
                                         {"dbPostausgang", "0"},
                                         {"dbIntern", "0"},
                                         {"dlFeatures", r.features},
                                         {"dlAPIContainer", r.apiContainer},
                                         {"dlNotifyOnAction", "NULL"}});
}

// Install mode is process-wide: whoever sets it puts it back.
class InstallModeScope {
 public:
  // The current mode is saved in the initializer before SetInstallMode changes it, and the
  // destructor writes it back.
  explicit InstallModeScope(std::int32_t mode) : saved_(plInstallMode()) { SetInstallMode(mode); }
  ~InstallModeScope() { SetInstallMode(saved_); }

 private:
  std::int32_t saved_;
};

// One connected system area with a recording sink.
struct SystemHarness {
  // server and sink are declared before area, so they are constructed before it and destroyed
  // after it.
  CapturingServer server;
  RecordingSink sink;
  CDBUpdate_System area;
  std::optional<ErrorArray> error;

  // The sink is attached before fConstructor, so events sent during connection are recorded too.
  SystemHarness() {
    area.SetStatusSink(&sink);
    area.fConstructor(server);
  }
  bool Run(int build) {
    // Clears any error from an earlier Run on the same harness before the method is called by
    // name.
    error.reset();
    return area.CallMethod("gbUpdateBuild" + std::to_string(build), error);
  }
  std::vector<std::string> Calls() const { return RenderCalls(server.Calls()); }
  std::vector<std::string> Events() const { return sink.Rendered(); }
  // Counts only the events whose code equals eStatusUpdate.
  int Steps() const {
    int n = 0;
    for (const auto& e : sink.events) n += e.code == eStatusUpdate;
    return n;
  }
  // Every existence check finds its object, every count finds a row.
  void EverythingPresent() {
    // A rule with no args pattern applies to every call of that op. The COUNT rule returns "1"
    // only for args starting with "SELECT COUNT".
    server.AddRule({"gbColumnExists", std::nullopt, 0, RuleResult{true}, std::nullopt});
    server.AddRule({"gbRecordExists", std::nullopt, 0, RuleResult{true}, std::nullopt});
    server.AddRule({"gvGetValue", std::string("^SELECT COUNT"), 0, RuleResult{std::string("1")}, std::nullopt});
  }
  // Adds a rule that returns the given result and no error for calls of op whose args match the
  // pattern.
  void Answer(const std::string& op, const std::string& argsRegex, RuleResult result) {
    server.AddRule({op, argsRegex, 0, std::move(result), std::nullopt});
  }
  // Adds a rule that carries no result but a DBUError with the given number; nth fills the same
  // rule slot that the other rules set to 0.
  void Fail(const std::string& op, const std::string& argsRegex, std::int32_t number, int nth = 0) {
    server.AddRule({op, argsRegex, nth, std::nullopt, DBUError(number, "srvDBU", "D")});
  }
};

}  // namespace xemy::testing
