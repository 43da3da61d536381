// Database names the fleet writes into a connection string, on a live server
// (XEMYDBU_TEST_CONNECTION; without it the test is skipped): a name with a '}' written bare and
// one with a ';' written in braces both reach their database through FreeTDS, and one that
// would need both is refused before anything runs.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/odbc/odbc_server.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using Json = nlohmann::json;

// Each database's outcome in a fleet's JSON stream.
std::map<std::string, std::string> Outcomes(const std::string& out) {
  std::map<std::string, std::string> outcomes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const Json j = Json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.value("type", "") == "result" && j.contains("database"))
      outcomes[j.value("database", "")] = j.value("outcome", "");
  }
  return outcomes;
}

void Live(const std::string& connection) {
  auto admin = COdbcUpdateServer::Open(WithApplicationName(connection, "xemydbu-livetest"));
  live::ScratchDatabase brace(*admin, "Xemy}Brace");
  live::ScratchDatabase semicolon(*admin, "Xemy;Semi");
  const auto dir = std::filesystem::temp_directory_path() / ("xemydbu-values-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto targets = dir / "targets";
  std::ofstream(targets) << brace.Name() << "\n" << semicolon.Name() << "\n";

  // Neither holds the suite's tables: each one reached says so; one not reached is unreachable.
  const live::ProgramRun status = live::RunProgram({"fleet", "status", "--targets", targets.string(), "--json"},
                                                   connection);
  const auto outcomes = Outcomes(status.out);
  EXPECT_EQ(outcomes.count(brace.Name()) ? outcomes.at(brace.Name()) : "none", "not-suite") << status.out << status.err;
  EXPECT_EQ(outcomes.count(semicolon.Name()) ? outcomes.at(semicolon.Name()) : "none", "not-suite")
      << status.out << status.err;

  std::ofstream(targets) << "Xemy;Both}Never\n";
  const live::ProgramRun refused = live::RunProgram({"fleet", "status", "--targets", targets.string()}, connection);
  EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("line 1: the database name holds a '}' and also needs braces"), std::string::npos)
      << refused.err;
  std::filesystem::remove_all(dir);
}

}  // namespace

TEST(LiveFleetValues, NamesWithBracesAndSemicolonsReachTheirDatabase) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
