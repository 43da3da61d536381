// xemydbu check-script: splits build scripts as the module does and reports each statement and
// what in the file would surprise a reader (encodings, control bytes, line ends, open comments)
// or run otherwise than sqlcmd runs it (sqlcmd_reading.h).
#pragma once

#include <string>
#include <vector>

#include "app/common/console.h"
#include "app/common/exit_status.h"

namespace xemy::app {

struct CheckScriptOptions {
  std::vector<std::string> files;  // "-" reads standard input
  bool json = false;
  bool list = false;  // each statement's lines as the module sends them
};

int RunCheckScript(const CheckScriptOptions& o, Console& c);

}  // namespace xemy::app
