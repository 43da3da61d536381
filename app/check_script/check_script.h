// xemydbu check-script: splits build scripts as the module does and reports each statement and
// what in the file would surprise a reader (encodings, control bytes, line ends, open comments).
#pragma once

#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/exit_status.h"

namespace xemy::app {

struct CheckScriptOptions {
  std::vector<std::string> files;
  bool json = false;
};

int RunCheckScript(const CheckScriptOptions& o, Console& c);

}  // namespace xemy::app
