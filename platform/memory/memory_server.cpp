/*
 * Implements the update server with no database: each call is checked by the WorkGuard, recorded,
 * shown to the observer, then answered by the first matching rule or a default. Version texts live
 * in a map, and BeginTrial and BeginUnit copy it so a rollback or a refused commit restores the
 * earlier state. A rule's session-failure error goes to the guard before it is thrown, which dooms
 * the open unit and trial for the calls after it.
 */
#include "platform/memory/memory_server.h"

#include "host/error_numbers.h"

#include <algorithm>
#include <stdexcept>

namespace xemy {

namespace {

// Field names joined by ',' with no trailing separator: fields a, b gives "a,b"; an empty list
// gives "".
std::string Names(const std::vector<DBUField>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += fields[i].sName;
  }
  return out;
}

std::string Names(const std::vector<DBUIndexField>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += fields[i].sName;
  }
  return out;
}

// Joins every part with '|', keeping empty parts: Render("t", "", "5") gives "t||5", so a regex
// can still tell positions apart.
template <class... T>
std::string Render(const T&... parts) {
  std::string out;
  bool first = true;
  auto add = [&](const std::string& s) {
    if (!first) out += '|';
    out += s;
    first = false;
  };
  (add(parts), ...);
  return out;
}

std::string Dec(std::int64_t n) { return std::to_string(n); }

// A text answers true unless it is empty, "0" or "false"; rows answer true when there is at least
// one.
bool AsBool(const RuleResult& r) {
  if (const auto* b = std::get_if<bool>(&r)) return *b;
  if (const auto* n = std::get_if<std::int64_t>(&r)) return *n != 0;
  if (const auto* s = std::get_if<std::string>(&r)) return !s->empty() && *s != "0" && *s != "false";
  return !std::get<RowSet>(r).Empty();
}

// Rows give the first column of their first row, or "" if there are no rows, no columns, or the
// cell is null; a bool gives "True" or "False".
std::string AsText(const RuleResult& r) {
  if (const auto* s = std::get_if<std::string>(&r)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&r)) return std::to_string(*n);
  if (const auto* b = std::get_if<bool>(&r)) return *b ? "True" : "False";
  const RowSet& rows = std::get<RowSet>(r);
  return rows.Empty() || rows.ColumnCount() == 0 ? std::string() : rows.At(0, 0).value_or(std::string());
}

}  // namespace

const std::vector<std::string>& UpdateServerOperations() {
  // Built once on first use; AddRule checks rule names against it.
  static const std::vector<std::string> ops = {
      "gExecute",      "gCreateDbTable",  "gAddColumns",    "gCreateIndex",   "gDropIndex",
      "gCreateForeignKey", "gDropForeignKey", "gbRecordExists", "gvGetValue",  "gvGetRows",
      "gbColumnExists", "glGetMaxId",     "gRefreshTable",  "gSetColumnSize", "gSetDBVersion",
      "gsGetDBVersion", "BeginTrial",    "RollBackTrial",  "BeginUnit",      "CommitUnit",
      "RollBackUnit",   "CommitTrial"};
  return ops;
}

void CMemoryUpdateServer::AddRule(ServerRule rule) {
  const auto& ops = UpdateServerOperations();
  if (rule.op != "*" && std::find(ops.begin(), ops.end(), rule.op) == ops.end())
    throw std::invalid_argument("unknown update server operation: " + rule.op);
  // nth 0 means any match, so only negative values are rejected here.
  if (rule.nth < 0) throw std::invalid_argument("nth must be 1 or more");
  CompiledRule compiled{std::move(rule), std::nullopt, 0};
  // The regex is compiled only when no argsMatch is given; an argsMatch alone decides the match.
  if (compiled.rule.args && !compiled.rule.argsMatch) {
    try {
      compiled.regex.emplace(*compiled.rule.args, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      throw std::invalid_argument("bad regular expression '" + *compiled.rule.args + "': " + e.what());
    }
  }
  rules_.push_back(std::move(compiled));
}

void CMemoryUpdateServer::Admit(const char* op, WorkGuard::Call kind) const {
  try {
    work_.Admit(kind);
  } catch (DBUError& e) {
    // Only a source that is still empty is filled in, so a doom that already carries a source
    // keeps it.
    if (e.Source().empty()) e.SetSource(std::string("srvDBU.") + op);  // as the ODBC server names it
    throw;
  }
}

const RuleResult* CMemoryUpdateServer::Handle(const char* op, std::string args, WorkGuard::Call kind) {
  // The guard runs before recording, so a refused call never appears in Calls() and the observer
  // never sees it.
  Admit(op, kind);
  calls_.push_back(ServerCall{op, std::move(args)});
  const ServerCall& call = calls_.back();
  if (observer_) observer_(call);
  // Every rule counts the calls it matches, so "nth" means the n-th of its own matches.
  CompiledRule* winner = nullptr;
  for (auto& r : rules_) {
    if (r.rule.op != "*" && r.rule.op != call.op) continue;
    // With neither argsMatch nor args set, the rule matches every call of its op.
    if (r.rule.argsMatch ? !r.rule.argsMatch(call.args) : r.regex && !std::regex_search(call.args, *r.regex)) continue;
    ++r.matches;
    // Counting continues after a winner is found, so each rule's nth counts every call it matches,
    // including calls an earlier rule answered.
    if (!winner && (r.rule.nth == 0 || r.rule.nth == r.matches)) winner = &r;
  }
  if (!winner) return nullptr;
  if (winner->rule.error) {
    // The guard sees the error before it is thrown, so a session failure dooms the work for the
    // following calls.
    work_.Failed(*winner->rule.error);
    throw *winner->rule.error;
  }
  // The pointer points into rules_ and stays valid only until rules_ changes.
  return winner->rule.result ? &*winner->rule.result : nullptr;
}

void CMemoryUpdateServer::gExecute(const std::string& sSQL) { Handle("gExecute", sSQL); }

void CMemoryUpdateServer::BeginTrial() {
  // The call goes through the guard and rules before the snapshot is taken, so a failed BeginTrial
  // leaves no trial open.
  Handle("BeginTrial", "");
  versionsBeforeTrial_ = versions_;
  work_.TrialBegun();
}

void CMemoryUpdateServer::RollBackTrial() {
  // Without an open trial this is a no-op, which lets CommitTrial's failure path and callers roll
  // back freely.
  if (!versionsBeforeTrial_) return;
  // A kRollBack call gets past the guard even when the work is doomed or interrupted.
  Handle("RollBackTrial", "", WorkGuard::Call::kRollBack);
  versions_ = *versionsBeforeTrial_;
  versionsBeforeTrial_.reset();
  work_.TrialEnded();
}

void CMemoryUpdateServer::CommitTrial() {
  if (!versionsBeforeTrial_) throw DBUError(kErrInternal, "srvDBU.CommitTrial", "Kein Probelauf ist offen.");
  try {
    // Refused like any work once the trial is doomed or interrupted; a rule may fail it.
    Handle("CommitTrial", "");
  } catch (...) {
    // A refused or failed commit ends the trial with a rollback, so the versions go back to their
    // state before the trial.
    RollBackTrial();
    throw;
  }
  versionsBeforeTrial_.reset();
  work_.TrialEnded();
}

void CMemoryUpdateServer::BeginUnit() {
  // The guard is consulted even when units are not traced, so a doomed or interrupted session
  // cannot open a unit.
  Admit("BeginUnit", WorkGuard::Call::kWork);
  if (traceUnits_) Handle("BeginUnit", "");
  versionsBeforeUnit_ = versions_;
  work_.UnitBegun();
}

// Requires an open unit; callers check versionsBeforeUnit_ first.
void CMemoryUpdateServer::RestoreUnit() {
  versions_ = *versionsBeforeUnit_;
  versionsBeforeUnit_.reset();
  work_.UnitEnded();
}

void CMemoryUpdateServer::CommitUnit() {
  // A commit with no open unit does nothing.
  if (!versionsBeforeUnit_) return;
  if (auto refusal = work_.CommitRefusal()) {
    RestoreUnit();  // a unit the session's failure doomed is never kept
    if (refusal->Source().empty()) refusal->SetSource("srvDBU.CommitUnit");
    throw *refusal;
  }
  try {
    if (traceUnits_) Handle("CommitUnit", "");
  } catch (...) {
    RestoreUnit();  // a failed commit leaves nothing of the unit
    throw;
  }
  versionsBeforeUnit_.reset();
  work_.UnitEnded();
}

void CMemoryUpdateServer::RollBackUnit() {
  if (!versionsBeforeUnit_) return;
  // The versions are restored before the traced call, so a rule failing "RollBackUnit" still
  // leaves the unit undone.
  RestoreUnit();
  if (traceUnits_) Handle("RollBackUnit", "", WorkGuard::Call::kRollBack);
}

void CMemoryUpdateServer::gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                                         const std::vector<DBUField>& fields) {
  Handle("gCreateDbTable", Render(sTable, sTableDescription, Names(fields)));
}

void CMemoryUpdateServer::gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) {
  Handle("gAddColumns", Render(sTable, Names(fields)));
}

void CMemoryUpdateServer::gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                                       std::int32_t lIndexType) {
  Handle("gCreateIndex", Render(sTable, Names(columns), Dec(lIndexType)));
}

void CMemoryUpdateServer::gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                                     std::int32_t lIndexType) {
  Handle("gDropIndex", Render(sTable, Names(columns), Dec(lIndexType)));
}

void CMemoryUpdateServer::gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                            const std::string& sParentColumn, const std::string& sChildColumn,
                                            std::int32_t lRule) {
  Handle("gCreateForeignKey", Render(sParentTable, sChildTable, sParentColumn, sChildColumn, Dec(lRule)));
}

void CMemoryUpdateServer::gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                                          const std::string& sParentColumn, const std::string& sChildColumn) {
  Handle("gDropForeignKey", Render(sParentTable, sChildTable, sParentColumn, sChildColumn));
}

bool CMemoryUpdateServer::gbRecordExists(const std::string& sSQL) {
  const RuleResult* r = Handle("gbRecordExists", sSQL);
  return r ? AsBool(*r) : false;
}

std::string CMemoryUpdateServer::gvGetValue(const std::string& sSQL) {
  const RuleResult* r = Handle("gvGetValue", sSQL);
  return r ? AsText(*r) : std::string();
}

RowSet CMemoryUpdateServer::gvGetRows(const std::string& sSQL) {
  const RuleResult* r = Handle("gvGetRows", sSQL);
  if (!r) return RowSet();
  if (const auto* rows = std::get_if<RowSet>(r)) return *rows;
  // A scalar answer becomes one row with one column holding its text form.
  return RowSet({{DbCell(AsText(*r))}});
}

bool CMemoryUpdateServer::gbColumnExists(const std::string& sTable, const std::string& sColumn) {
  const RuleResult* r = Handle("gbColumnExists", Render(sTable, sColumn));
  return r ? AsBool(*r) : false;
}

std::int32_t CMemoryUpdateServer::glGetMaxId(const std::string& sTable, const std::string& sIdColumn) {
  const RuleResult* r = Handle("glGetMaxId", Render(sTable, sIdColumn));
  if (!r) return 0;
  // A numeric answer is narrowed to 32 bits with no range check.
  if (const auto* n = std::get_if<std::int64_t>(r)) return static_cast<std::int32_t>(*n);
  const std::string text = AsText(*r);
  try {
    // An empty text is 0; text that stol cannot parse becomes a type mismatch error carrying that
    // text.
    return text.empty() ? 0 : static_cast<std::int32_t>(std::stol(text));
  } catch (const std::exception&) {
    throw DBUError(kErrTypeMismatch, "srvDBU.glGetMaxId", "Typen unverträglich: " + text);
  }
}

void CMemoryUpdateServer::gRefreshTable(const std::string& sTable) { Handle("gRefreshTable", sTable); }

void CMemoryUpdateServer::gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) {
  Handle("gSetColumnSize", Render(sTable, sColumn, Dec(lSize)));
}

void CMemoryUpdateServer::gSetDBVersion(const std::string& sVersion, const std::string& sKind) {
  Handle("gSetDBVersion", Render(sVersion, sKind));
  // The version is stored only after the call succeeds, so a failing rule leaves the map
  // unchanged.
  versions_[sKind] = sVersion;
}

std::string CMemoryUpdateServer::gsGetDBVersion(const std::string& sKind) {
  // As a host read, this still answers after an interrupt as long as no unit or trial is open.
  const RuleResult* r = Handle("gsGetDBVersion", sKind, WorkGuard::Call::kHostRead);
  // A rule's answer takes precedence over the stored version.
  if (r) return AsText(*r);
  auto it = versions_.find(sKind);
  return it == versions_.end() ? std::string() : it->second;
}

}  // namespace xemy
