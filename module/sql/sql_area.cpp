/*
 * Finds a build's script by resource name, converts it from Windows-1252 to UTF-8 and has a
 * CScriptRunner cut it into a statement collection, which is then run one statement at a time. The
 * runner exists only between OnConnected and OnDisconnected. gUpdateBuild runs only what the last
 * plTasksBuild left in the runner's collection, so plTasksBuild must come first.
 */
#include "module/sql/sql_area.h"

#include "host/work_unit.h"
#include "module/sql/carried_scripts.h"
#include "module/sql/codepage.h"

namespace xemy {

ScriptSource CarriedScriptSource() {
  return [](std::string_view name) -> std::optional<std::string> {
    auto bytes = FindCarriedScript(name);
    if (!bytes) return std::nullopt;
    return std::string(*bytes);
  };
}

CDBUpdate_SQL::CDBUpdate_SQL(ScriptSource scripts)
    : CAreaUpdater("CDBUpdate_SQL"), scripts_(std::move(scripts)) {}

CDBUpdate_SQL::~CDBUpdate_SQL() = default;

void CDBUpdate_SQL::OnConnected() {
  runner_ = std::make_unique<CScriptRunner>();
  runner_->poDBU(&DBU());
  runner_->pbSaveStatementsInCollection(true);
}

void CDBUpdate_SQL::OnDisconnected() { runner_.reset(); }

bool CDBUpdate_SQL::mbLoadResourceData(const std::string& sVersion) {
  try {
    std::optional<std::string> bytes;
    try {
      bytes = scripts_ ? scripts_("DBU" + sVersion) : std::nullopt;
      // A missing script is raised and caught here so that only the not-found number turns into a
      // false return with the text cleared; any other DBUError goes on to the outer handler.
      if (!bytes) throw DBUError(kErrResourceNotFound, ClassName(), "Ressource mit dieser Kennung nicht gefunden");
    } catch (const DBUError& e) {
      if (e.Number() != kErrResourceNotFound) throw;
      script_text_.clear();
      return false;
    }
    script_text_ = Cp1252ToUtf8(*bytes);
    return true;
  } catch (...) {
    mRaiseError("mbLoadResourceData", "");
  }
}

std::int32_t CDBUpdate_SQL::plTasksBuild(const std::string& sVersion, bool bCheckOnly) {
  try {
    // Clearing first means a missing script or a check-only call leaves no statements from an
    // earlier version for gUpdateBuild to run.
    if (runner_) runner_->gResetStatementsCollection();
    if (!mbLoadResourceData(sVersion)) return 0;
    if (bCheckOnly) return 1;
    if (!runner_) throw ObjectMissingError(ClassName());
    std::string message;  // an owner-check message is not looked at here
    runner_->gbStart(script_text_, true, message);  // a copy: the area keeps its text
    const auto* statements = runner_->poStatementsCollection();
    // No collection counts as zero tasks.
    return statements ? static_cast<std::int32_t>(statements->size()) : 0;
  } catch (...) {
    mRaiseError("plTasksBuild(" + sVersion + ")", "");
  }
}

void CDBUpdate_SQL::gUpdateBuild(const std::string& sVersion) {
  const Running running(*this);
  try {
    RunStatements(sVersion);
  } catch (...) {
    mRaiseError("gUpdateBuild(" + sVersion + ")", "");
  }
}

void CDBUpdate_SQL::RunStatements(const std::string& sVersion) {
  // A failure numbered -2147217908 (empty command) is passed over in every step.
  auto step = [](auto&& f) {
    try {
      f();
    } catch (const DBUError& e) {
      if (e.Number() != kErrEmptyCommand) throw;
    }
  };
  if (!runner_) return;
  const auto* statements = runner_->poStatementsCollection();
  if (!statements) return;
  const std::int32_t count = static_cast<std::int32_t>(statements->size());
  // Numbers run from 1 to count, as gbStartSingleScriptFromCollection expects; the failure text
  // below reads statement i at index i - 1.
  for (std::int32_t i = 1; i <= count; ++i) {
    step([&] {
      RaiseStatus(eStatusDetailInformation, "SQL-Update " + sVersion + " (Statement " + std::to_string(i) + " von " +
                                                std::to_string(count) + ")");
    });
    std::string message;
    bool done = false;
    // Each statement is one unit: the runner reports its failure as false, so only a statement
    // that went through is kept.
    step([&] {
      WorkUnit unit(&DBU());
      done = runner_->gbStartSingleScriptFromCollection(i, message);
      // Commit is called only when the runner reports success, so a failed statement's unit ends
      // without it.
      if (done) unit.Commit();
    });
    // A statement that went through but returned a message is logged as a warning, not treated as
    // a failure.
    if (done && !message.empty()) {
      step([&] {
        mWriteLogFile("CDBUpdate_SQL.gUpdateBuild(" + sVersion + ")", "#WARNUNG#" + message, kMarkerWarning);
      });
    }
    if (!done) {
      // The error carries the runner's message, the statement's own text and the runner's last
      // failure number.
      throw DBUError(kErrSqlScript, "mImportSQLScripts",
                     "Fehler bei gUpdateBuild(" + sVersion + "): " + message + std::string(kCrLf) +
                         " Statement: " + std::string((*statements)[static_cast<std::size_t>(i - 1)]),
                     runner_->LastFailureNumber());
    }
    step([&] { RaiseStatus(eStatusUpdate, StatusValue()); });
  }
}

}  // namespace xemy
