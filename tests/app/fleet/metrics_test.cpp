// The fleet's metrics file: read back by a small parser of the Prometheus text format, which
// holds it to the rules a scraper holds it to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/fleet/metrics.h"

namespace xemy::app {
namespace {

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

struct Parsed {
  std::map<std::string, std::string> types;  // family -> type
  std::vector<Sample> samples;
};

// The text format: "# TYPE f t" and "# HELP f text" before a family's samples, then
// `name{a="x",b="y"} value` lines; ends with "# EOF". Throws on anything else.
Parsed Parse(const std::string& text) {
  static const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
  static const std::regex kSample(R"(([a-zA-Z_:][a-zA-Z0-9_:]*)\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*",?)*)\} (\S+))");
  static const std::regex kLabel(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\.)*)\")");
  Parsed p;
  std::set<std::string> helped, sampled;
  std::istringstream in(text);
  std::string line;
  bool eof = false;
  while (std::getline(in, line)) {
    if (eof) throw std::runtime_error("a line after # EOF");
    if (line == "# EOF") {
      eof = true;
      continue;
    }
    std::smatch m;
    if (line.rfind("# TYPE ", 0) == 0 || line.rfind("# HELP ", 0) == 0) {
      std::istringstream words(line.substr(7));
      std::string family, rest;
      words >> family;
      std::getline(words, rest);
      if (!std::regex_match(family, kName)) throw std::runtime_error("bad family name: " + line);
      if (sampled.count(family)) throw std::runtime_error("metadata after samples: " + line);
      if (line[2] == 'T') p.types[family] = rest.substr(1);
      else helped.insert(family);
      continue;
    }
    if (!std::regex_match(line, m, kSample)) throw std::runtime_error("not a sample line: " + line);
    Sample s{m[1], {}, std::stod(m[3])};
    const std::string labels = m[2];
    for (std::sregex_iterator it(labels.begin(), labels.end(), kLabel), end; it != end; ++it)
      s.labels[(*it)[1]] = (*it)[2];
    std::string family = s.name;
    for (const char* suffix : {"_bucket", "_sum", "_count"})
      if (!p.types.count(family) && family.size() > std::strlen(suffix) &&
          family.compare(family.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
        family.erase(family.size() - std::strlen(suffix));
    if (!p.types.count(family) || !helped.count(family)) throw std::runtime_error("no TYPE/HELP for " + line);
    sampled.insert(family);
    p.samples.push_back(std::move(s));
  }
  if (!eof) throw std::runtime_error("no # EOF at the end");
  return p;
}

std::vector<Sample> Of(const Parsed& p, const std::string& name) {
  std::vector<Sample> out;
  for (const auto& s : p.samples)
    if (s.name == name) out.push_back(s);
  return out;
}

FleetMetrics ARun() {
  FleetMetrics m;
  m.command = "update";
  m.shard = "2/3";
  m.startSeconds = 1765600000;
  m.endSeconds = 1765600090.5;
  m.databases = {{"updated", 3}, {"current", 1}, {"failed", 1}, {"locked", 0}};
  m.durations = {0.4, 3.2, 12, 700};
  m.success = false;
  return m;
}

TEST(FleetMetrics, TheFileReadsBackAsTheTextFormatWithEveryOutcomeAndTheRunsTimes) {
  const Parsed p = Parse(MetricsText(ARun(), std::nullopt));
  EXPECT_EQ(p.types.at("xemydbu_fleet_databases"), "gauge");
  EXPECT_EQ(p.types.at("xemydbu_fleet_database_duration_seconds"), "histogram");
  std::map<std::string, double> byOutcome;
  for (const auto& s : Of(p, "xemydbu_fleet_databases")) {
    EXPECT_EQ(s.labels.at("command"), "update");
    EXPECT_EQ(s.labels.at("shard"), "2/3");
    byOutcome[s.labels.at("outcome")] = s.value;
  }
  EXPECT_EQ(byOutcome, (std::map<std::string, double>{{"updated", 3}, {"current", 1}, {"failed", 1}, {"locked", 0}}));
  EXPECT_EQ(Of(p, "xemydbu_fleet_run_duration_seconds").at(0).value, 90.5);
  EXPECT_EQ(Of(p, "xemydbu_fleet_run_start_timestamp_seconds").at(0).value, 1765600000);
  EXPECT_EQ(Of(p, "xemydbu_fleet_run_success").at(0).value, 0);
  // A failed run that follows no success has no last success to report.
  EXPECT_TRUE(Of(p, "xemydbu_fleet_last_success_timestamp_seconds").empty());
}

TEST(FleetMetrics, TheHistogramsBucketsAreCumulativeAndEndInItsCount) {
  const Parsed p = Parse(MetricsText(ARun(), std::nullopt));
  const auto buckets = Of(p, "xemydbu_fleet_database_duration_seconds_bucket");
  ASSERT_EQ(buckets.size(), DurationBuckets().size() + 1);
  double previous = 0;
  for (const auto& b : buckets) {
    EXPECT_GE(b.value, previous) << b.labels.at("le");
    previous = b.value;
  }
  EXPECT_EQ(buckets.back().labels.at("le"), "+Inf");
  EXPECT_EQ(buckets.front().value, 1);  // 0.4 s in le="1"
  EXPECT_EQ(buckets.back().value, Of(p, "xemydbu_fleet_database_duration_seconds_count").at(0).value);
  EXPECT_DOUBLE_EQ(Of(p, "xemydbu_fleet_database_duration_seconds_sum").at(0).value, 715.6);
}

TEST(FleetMetrics, LabelValuesAreEscaped) {
  FleetMetrics m = ARun();
  m.command = "up\"da\\te\nx";
  const Parsed p = Parse(MetricsText(m, std::nullopt));
  EXPECT_EQ(Of(p, "xemydbu_fleet_run_success").at(0).labels.at("command"), R"(up\"da\\te\nx)");
}

class MetricsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("xemy-metrics-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(MetricsFile, ASuccessIsKeptAcrossFailedRunsAndMovedByTheNextSuccess) {
  const auto path = (dir_ / "xemydbu.prom").string();
  FleetMetrics ok = ARun();
  ok.success = true;
  ok.endSeconds = 1000;
  WriteMetricsFile(path, ok);
  FleetMetrics failed = ARun();
  failed.endSeconds = 2000;
  WriteMetricsFile(path, failed);
  EXPECT_EQ(Of(Parse(Read(path)), "xemydbu_fleet_last_success_timestamp_seconds").at(0).value, 1000);
  EXPECT_EQ(Of(Parse(Read(path)), "xemydbu_fleet_run_end_timestamp_seconds").at(0).value, 2000);
  ok.endSeconds = 3000;
  WriteMetricsFile(path, ok);
  EXPECT_EQ(Of(Parse(Read(path)), "xemydbu_fleet_last_success_timestamp_seconds").at(0).value, 3000);
  // Nothing but the file is left in the folder: the collector reads every *.prom there.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}

// Whatever stands at the path and is no metrics file of this program's is left as it is, and
// the write fails naming the path: a link (even to /dev/null, as /dev/stdout is one) neither
// followed nor replaced, a FIFO not waited on, a large file not read whole.
TEST_F(MetricsFile, WhatIsNoMetricsFileAtThePathIsLeftAlone) {
  const auto victim = dir_ / "victim.txt";
  std::ofstream(victim) << "keep me";
  const auto path = dir_ / "xemydbu.prom";
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"it is a symbolic link", [&] { std::filesystem::create_symlink(victim, path); }},
      {"it is a symbolic link", [&] { std::filesystem::create_symlink("/dev/null", path); }},
      {"it is a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"it is a directory", [&] { std::filesystem::create_directory(path); }},
      {"it is larger than 1048576 bytes",
       [&] {
         std::ofstream(path) << "xemydbu_fleet_last_success_timestamp_seconds{command=\"update\"} 1000\n";
         std::filesystem::resize_file(path, kMetricsFileLimit + 1);
       }},
  };
  for (const auto& [why, plant] : cases) {
    SCOPED_TRACE(why);
    std::filesystem::remove_all(path);
    plant();
    const auto before = std::filesystem::symlink_status(path).type();
    const auto problem = MetricsPathProblem(path.string());
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(path.string()), std::string::npos) << *problem;
    EXPECT_NE(problem->find(why), std::string::npos) << *problem;
    try {
      WriteMetricsFile(path.string(), ARun());
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
    EXPECT_EQ(Read(victim), "keep me");
  }
  EXPECT_EQ(std::filesystem::status("/dev/null").type(), std::filesystem::file_type::character);
  // A metrics file of its own, or nothing, is what it takes.
  std::filesystem::remove_all(path);
  EXPECT_EQ(MetricsPathProblem(path.string()), std::nullopt);
  WriteMetricsFile(path.string(), ARun());
  EXPECT_EQ(MetricsPathProblem(path.string()), std::nullopt);
  EXPECT_NO_THROW(Parse(Read(path)));
}

TEST_F(MetricsFile, AFolderThatCannotBeWrittenIsAClearError) {
  const auto path = (dir_ / "missing" / "xemydbu.prom").string();
  try {
    WriteMetricsFile(path, ARun());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace xemy::app
