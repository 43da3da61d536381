// CDBUpdate_SQL: the area whose tasks are the statements of the build's carried script.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "module/areas/area_frame.h"
#include "module/sql/script_runner.h"

namespace xemy {

// Finds the bytes (Windows-1252) of a script by resource name; nullopt when none is carried.
using ScriptSource = std::function<std::optional<std::string>(std::string_view name)>;

// The scripts compiled into the module.
ScriptSource CarriedScriptSource();

class CDBUpdate_SQL : public CAreaUpdater {
 public:
  explicit CDBUpdate_SQL(ScriptSource scripts = CarriedScriptSource());
  ~CDBUpdate_SQL() override;

  // Number of statements of the build's script; with bCheckOnly 1 when a script exists.
  std::int32_t plTasksBuild(const std::string& sVersion, bool bCheckOnly);
  // Runs the statements prepared by the last plTasksBuild, one task each.
  void gUpdateBuild(const std::string& sVersion);

  const CScriptRunner* Runner() const { return runner_.get(); }

 protected:
  void OnConnected() override;
  void OnDisconnected() override;

 private:
  bool mbLoadResourceData(const std::string& sVersion);
  void RunStatements(const std::string& sVersion);

  ScriptSource scripts_;
  std::unique_ptr<CScriptRunner> runner_;
  std::string script_text_;
};

}  // namespace xemy
