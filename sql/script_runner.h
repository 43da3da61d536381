// Cuts a T-SQL script into statements at GO lines, checks that CREATE PROCEDURE/FUNCTION/
// VIEW/TRIGGER lines name the owner dbo, and runs or collects the statements.
// The script text is UTF-8 converted from Windows-1252 (see sql/codepage.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/update_server.h"

namespace xemy {

class CScriptRunner {
 public:
  CScriptRunner() = default;
  CScriptRunner(const CScriptRunner&) = delete;
  CScriptRunner& operator=(const CScriptRunner&) = delete;

  void poDBU(IUpdateServer* oDBU) { dbu_ = oDBU; }

  bool pbSaveStatementsInCollection() const { return save_; }
  void pbSaveStatementsInCollection(bool b) { save_ = b; }

  // nullptr until a gbStart in collect mode creates the collection.
  const std::vector<std::string>* poStatementsCollection() const {
    return collection_ ? &*collection_ : nullptr;
  }
  void gResetStatementsCollection() { collection_.reset(); }

  // Returns true when the whole text was processed, false when the owner check stopped it
  // (its message then is in sOutErrMsg). Failures of gExecute are raised.
  bool gbStart(std::string_view sContent, bool bNurPruefen, std::string& sOutErrMsg);

  // Runs statement lStatementNumber (1-based) of the collection; never raises.
  bool gbStartSingleScriptFromCollection(std::int32_t lStatementNumber, std::string& sOutErrMsg);

 private:
  IUpdateServer* dbu_ = nullptr;
  bool save_ = false;
  std::optional<std::vector<std::string>> collection_;
};

}  // namespace xemy
