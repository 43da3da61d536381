// An update server that keeps no database. It records every call in order and answers from
// rules; the first rule that applies wins. Without one, existence checks answer false,
// gvGetValue the empty text, gvGetRows no rows, glGetMaxId 0, and every other operation
// succeeds. gSetDBVersion is remembered, so gsGetDBVersion reads it back.
//
// A call's arguments are rendered as one text: in order, joined with "|"; texts as they are,
// integers in decimal, a DBUField or DBUIndexField array as its names joined with ",".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "host/dbu_error.h"
#include "host/server_call.h"
#include "host/server_capabilities.h"
#include "host/update_server_base.h"
#include "platform/guard/work_guard.h"

namespace xemy {

// What a rule answers: a boolean, a text, a number or rows.
using RuleResult = std::variant<bool, std::string, std::int64_t, RowSet>;

struct ServerRule {
  std::string op = "*";                  // an operation name, or "*" for any
  std::optional<std::string> args;       // ECMAScript regex searched in the rendered arguments
  std::int32_t nth = 0;                  // 1-based: only the n-th call the rule matches; 0 any
  std::optional<RuleResult> result;
  std::optional<DBUError> error;         // raised instead of answering
  // Where set, decides in place of args' regex whether the rendered arguments match (a host
  // may bring a regex engine of its own; args then only names the pattern).
  std::function<bool(const std::string&)> argsMatch = nullptr;
};

// The operation names the server knows (for validating rules).
const std::vector<std::string>& UpdateServerOperations();

class CMemoryUpdateServer : public UpdateServerBase,
                            public IUnitOfWork,
                            public ITrialTransaction,
                            public ISessionList,
                            public IInterrupt {
 public:
  CMemoryUpdateServer() = default;

  // Fails (std::invalid_argument) on an unknown operation name or a bad regular expression.
  void AddRule(ServerRule rule);
  void ClearRules() { rules_.clear(); }

  const std::vector<ServerCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Called for every call as it happens, before it is answered.
  void SetCallObserver(std::function<void(const ServerCall&)> observer) { observer_ = std::move(observer); }

  // Raise the status events on demand.
  void FireStatusInitialize(std::int32_t lMaxValue) { RaiseStatusInitialize(lMaxValue); }
  void FireStatusUpdate() { RaiseStatusUpdate(); }
  void FireStatusInformation(const std::string& s) { RaiseStatusInformation(s); }
  void FireStatusDetailInformation(const std::string& s) { RaiseStatusDetailInformation(s); }

  void gExecute(const std::string& sSQL) override;
  void gCreateDbTable(const std::string& sTable, const std::string& sTableDescription,
                      const std::vector<DBUField>& fields) override;
  void gAddColumns(const std::string& sTable, const std::vector<DBUField>& fields) override;
  void gCreateIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                    std::int32_t lIndexType) override;
  void gDropIndex(const std::string& sTable, const std::vector<DBUIndexField>& columns,
                  std::int32_t lIndexType) override;
  void gCreateForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                         const std::string& sParentColumn, const std::string& sChildColumn,
                         std::int32_t lRule) override;
  void gDropForeignKey(const std::string& sParentTable, const std::string& sChildTable,
                       const std::string& sParentColumn, const std::string& sChildColumn) override;
  bool gbRecordExists(const std::string& sSQL) override;
  std::string gvGetValue(const std::string& sSQL) override;
  RowSet gvGetRows(const std::string& sSQL) override;
  bool gbColumnExists(const std::string& sTable, const std::string& sColumn) override;
  std::int32_t glGetMaxId(const std::string& sTable, const std::string& sIdColumn) override;
  void gRefreshTable(const std::string& sTable) override;
  void gSetColumnSize(const std::string& sTable, const std::string& sColumn, std::int32_t lSize) override;
  void gSetDBVersion(const std::string& sVersion, const std::string& sKind) override;
  std::string gsGetDBVersion(const std::string& sKind) override;

  // A trial is recorded in the call trace as "BeginTrial" and "RollBackTrial" (rules may fail
  // them); the rollback restores the versions recorded before the trial.
  void BeginTrial() override;
  void RollBackTrial() override;
  void CommitTrial() override;

  // A unit's rollback restores the versions recorded before it. With SetTraceUnits(true) units
  // are calls of the trace, "BeginUnit", "CommitUnit" and "RollBackUnit" (rules may fail
  // them); without, tests that read the calls of the tasks alone see only those.
  void BeginUnit() override;
  void CommitUnit() override;
  void RollBackUnit() override;

  void SetTraceUnits(bool on) { traceUnits_ = on; }

  // A rule's error that is a failure of the session (a lock wait given up, a lost connection,
  // a deadlock victim, ...) dooms the unit in hand and the trial as on a real server: see
  // platform/guard/work_guard.h. A call the guard refuses is not in the trace.
  void Interrupt(const std::string& why) override { work_.Interrupt(why); }
  bool Interrupted() const override { return work_.Interrupted(); }

  // The version gsGetDBVersion answers before anything was recorded.
  void SetStoredVersion(const std::string& sKind, const std::string& sVersion) { versions_[sKind] = sVersion; }

  // Who else is connected, as ListOtherSessions answers it (nobody, unless set). Host-side: not
  // a call of the module, so not in the call trace.
  void SetOtherSessions(OtherSessions others) { others_ = std::move(others); }
  OtherSessions ListOtherSessions() override { return others_; }

 private:
  struct CompiledRule {
    ServerRule rule;
    std::optional<std::regex> regex;
    std::int32_t matches = 0;
  };

  // Records the call and returns the rule's answer, if one applies; raises its error.
  const RuleResult* Handle(const char* op, std::string args, WorkGuard::Call kind = WorkGuard::Call::kWork);
  void RestoreUnit();
  // The guard's refusal, named after the call it refused.
  void Admit(const char* op, WorkGuard::Call kind) const;

  std::vector<CompiledRule> rules_;
  std::vector<ServerCall> calls_;
  std::function<void(const ServerCall&)> observer_;
  std::map<std::string, std::string> versions_;
  std::optional<std::map<std::string, std::string>> versionsBeforeTrial_;
  std::optional<std::map<std::string, std::string>> versionsBeforeUnit_;
  bool traceUnits_ = false;
  OtherSessions others_;
  WorkGuard work_;
};

}  // namespace xemy
