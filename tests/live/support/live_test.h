// The live tests on GoogleTest: skipped without a server, and a failure that ends a scenario
// early is reported with its number and source.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "host/dbu_error.h"
#include "tests/live/support/live_support.h"

namespace xemy::live {

inline constexpr const char* kSkipReason =
    "XEMYDBU_TEST_CONNECTION is not set (ODBC connection string of a SQL Server or Babelfish on which the test may "
    "create and drop scratch databases)";

inline void RunScenarios(const std::string& connection,
                         const std::function<void(const std::string& connection)>& scenarios) {
  std::printf("server: %s\n", MaskConnectionString(connection).c_str());
  try {
    scenarios(connection);
  } catch (const DBUError& e) {
    ADD_FAILURE() << "stopped: " << e.Number() << " " << e.Source() << " " << e.Description();
  }
}

}  // namespace xemy::live
