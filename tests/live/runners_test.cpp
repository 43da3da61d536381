// Three fleet runners at once on a live server (XEMYDBU_TEST_CONNECTION; without it the test is
// skipped), each with a share of one targets file (--shard K/3) and a log folder they share,
// and each reaching the same server spelt its own way:
//   runner 1  Server=<host>;Port=<port>
//   runner 2  SERVER=localhost (the host written otherwise) with the other keys in lower case
//   runner 3  Servername=<section> of a freetds.conf the test writes (FREETDSCONF)
// Every database is updated by exactly one runner, none is missed, and each runner writes its
// own summary.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/odbc/odbc_text.h"
#include "tests/live/support/fleet_runners.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using live::Launch;
using live::ProgramRun;

constexpr int kDatabases = 8;
constexpr int kRunners = 3;
constexpr const char* kSection = "xemytest";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The attributes of the test's connection that do not say where the server is, as written;
// lowerKeys writes their keys in lower case.
std::string Credentials(const std::string& connection, bool lowerKeys) {
  std::string out;
  for (const auto& a : odbc::SplitConnectionString(connection)) {
    const std::string key(odbc::Trim(a.key));
    const std::string k = Lower(key);
    if (key.empty() || k == "server" || k == "port" || k == "servername" || k == "address" || k == "database")
      continue;
    out += (lowerKeys ? k : key) + (a.hasValue ? "=" + std::string(a.rawValue) : "") + ";";
  }
  return out;
}

// The host written otherwise: localhost for the loopback address, else in the other letter case.
std::string OtherSpelling(const std::string& host) {
  if (host == "127.0.0.1") return "localhost";
  std::string s = host;
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
  }
  return s;
}

std::string TdsVersionOf(const std::string& connection) {
  for (const auto& a : odbc::SplitConnectionString(connection))
    if (Lower(std::string(odbc::Trim(a.key))) == "tds_version") return std::string(odbc::Trim(a.rawValue));
  return {};
}

std::string FileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Environment(const std::string& connection, const std::vector<std::string>& more = {}) {
  std::vector<std::string> env{"XEMYDBU_CONNECTION=" + connection, "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

void Live(const std::string& connection) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const live::Target server = live::TargetOf(connection);
  if (server.host.empty()) {
    GTEST_SKIP() << "XEMYDBU_TEST_CONNECTION names no Server=: the test spells the server's host and port itself";
  }
  const std::string port = std::to_string(server.port ? server.port : 1433);

  live::TempFolder dir("xemydbu-liverunners");
  const auto conf = dir.Path() / "freetds.conf";
  {
    std::ofstream out(conf);
    out << "[" << kSection << "]\n\thost = " << server.host << "\n\tport = " << port << "\n";
    if (const std::string v = TdsVersionOf(connection); !v.empty()) out << "\ttds version = " << v << "\n";
  }
  const std::vector<std::string> names{"Server=host;Port=n", "SERVER=otherwise;lower-case keys",
                                       "Servername=section (FREETDSCONF)"};
  const std::vector<std::string> spelt{
      Credentials(connection, false) + "Server=" + server.host + ";Port=" + port + ";",
      "SERVER=" + OtherSpelling(server.host) + ";port=" + port + ";" + Credentials(connection, true),
      Credentials(connection, false) + "Servername=" + kSection + ";"};
  const std::vector<std::vector<std::string>> extra{{}, {}, {"FREETDSCONF=" + conf.string()}};

  live::SuiteDatabases dbs(connection, "XemyRunners", kDatabases);
  std::printf("%.1f s: %d databases at 19.02.0\n", elapsed(), kDatabases);
  const auto targets = dir.Path() / "offices.txt";
  live::WriteTargets(targets, dbs.Names());

  // Runner 3 reaches the server through the section alone: without its freetds.conf the
  // same connection finds no server.
  {
    const std::string one = spelt[2] + "Database=" + dbs.Names().front() + ";";
    const auto runs = live::RunAllAtOnce(
        {Launch{{std::string(XEMY_BIN_DIR) + "/xemydbu", "status"}, Environment(one, extra[2])},
         Launch{{std::string(XEMY_BIN_DIR) + "/xemydbu", "status"}, Environment(one)}},
        120);
    ASSERT_EQ(runs[0].exitCode, 0) << "through the section\n" << runs[0].out << runs[0].err;
    ASSERT_NE(runs[1].exitCode, 0) << "without the section\n" << runs[1].out << runs[1].err;
    EXPECT_NE(runs[1].err.find("cannot connect"), std::string::npos) << runs[1].err;
  }

  const auto logs = dir.Path() / "logs";
  std::vector<Launch> runners;
  for (int k = 1; k <= kRunners; ++k)
    runners.push_back({{std::string(XEMY_BIN_DIR) + "/xemydbu", "fleet", "update", "--targets", targets.string(),
                        "--shard", std::to_string(k) + "/" + std::to_string(kRunners), "--json", "--log-dir",
                        logs.string()},
                       Environment(spelt[k - 1], extra[k - 1])});
  const std::vector<ProgramRun> runs = live::RunAllAtOnce(runners, 600);
  std::printf("%.1f s: three runners done\n", elapsed());

  live::ExpectEachUpdatedByOne(runs, names, dbs);
  for (int k = 1; k <= kRunners; ++k) {
    const int share = live::ShareSize(kDatabases, k, kRunners);
    EXPECT_EQ(static_cast<int>(live::ResultsOf(runs[k - 1].out).size()), share) << names[k - 1];
    const auto summary = logs / ("summary-" + std::to_string(k) + "-of-" + std::to_string(kRunners) + ".txt");
    ASSERT_TRUE(std::filesystem::exists(summary)) << summary;
    const std::string text = FileText(summary);
    const std::regex counted(R"(Summary of fleet update: (\d+) databases?)");
    const std::regex updated(R"(updated\s+)" + std::to_string(share) + "\n");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, counted) && std::stoi(m[1]) == share && std::regex_search(text, updated))
        << "runner " << k << " summarises its own share of " << share << ":\n" << text;
  }
  for (const auto& db : dbs.Names()) EXPECT_TRUE(std::filesystem::exists(logs / (db + ".log"))) << db;
  std::printf("%.1f s: checked\n", elapsed());
}

}  // namespace

TEST(LiveFleetRunners, ThreeSpellingsOfOneServerUpdateEveryDatabaseOnce) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
