// The server's calls as the areas make them, with the T-SQL each produces. Shared by the
// golden-text test and the dump that feeds the T-SQL syntax gate.
#pragma once

#include <string>
#include <vector>

#include "host/update_server.h"

namespace xemy::odbc_test {

struct GeneratedCase {
  std::string name;
  std::string sql;
};

// tOnlineKonto's ten columns exactly as the system area passes them.
std::vector<DBUField> OnlineKontoFields();
// tBearbStatus' seven columns (date column, defaults "0").
std::vector<DBUField> BearbStatusFields();

std::vector<GeneratedCase> GeneratedCases();

}  // namespace xemy::odbc_test
