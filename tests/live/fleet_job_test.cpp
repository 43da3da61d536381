// The Kubernetes Indexed Job of docs/examples/fleet-job.yaml run as its pods would run it, on a
// live server (XEMYDBU_TEST_CONNECTION; without it, or without node and the packages of
// tests/k8s, the test is skipped). The pod's command, its environment (the Secret's variables,
// the container's own) and the ConfigMap's files come from the file itself; the test changes
// only where things are: the ConfigMap's mount path becomes a folder of the test holding its
// scratch databases as the targets, and `xemydbu` on PATH is the built program. Pods 0..N-1
// start at once (as many at a time as parallelism allows): every database is updated by
// exactly one pod, none is missed, every pod ends with 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/live/support/fleet_runners.h"
#include "tests/live/support/live_test.h"

namespace {

using namespace xemy;
using Json = nlohmann::json;
using live::Launch;
using live::ProgramRun;

constexpr int kDatabases = 8;
const std::string kJobFile = std::string(XEMY_SOURCE_DIR) + "/docs/examples/fleet-job.yaml";
const std::string kK8sDir = std::string(XEMY_SOURCE_DIR) + "/tests/k8s";

const Json* Named(const Json& docs, const std::string& kind, const std::string& name) {
  for (const auto& d : docs)
    if (d.value("kind", "") == kind && d.contains("metadata") && d["metadata"].value("name", "") == name) return &d;
  return nullptr;
}

// A member of j, or null when it has none: references stay valid (value() hands out copies).
const Json& Field(const Json& j, const std::string& key) {
  static const Json kNone;
  const auto it = j.find(key);
  return it == j.end() ? kNone : *it;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

void Live(const std::string& connection) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const std::string node = XEMY_NODE;
  if (node.empty() || !std::filesystem::exists(kK8sDir + "/node_modules/yaml"))
    GTEST_SKIP() << "node or the packages of tests/k8s are missing: run \"npm ci\" in tests/k8s";

  const auto read = live::RunAllAtOnce(
      {Launch{{node, kK8sDir + "/fleet_job.js", "json", kJobFile}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}}}, 60);
  ASSERT_EQ(read[0].exitCode, 0) << read[0].out << read[0].err;
  const Json docs = Json::parse(read[0].out);
  const Json* job = nullptr;
  for (const auto& d : docs)
    if (d.value("kind", "") == "Job") job = &d;
  ASSERT_NE(job, nullptr) << kJobFile << " holds no Job";
  const Json& spec = job->at("spec");
  const int completions = spec.at("completions").get<int>();
  const int parallelism = spec.value("parallelism", 1);
  const Json& pod = spec.at("template").at("spec");
  ASSERT_EQ(pod.at("containers").size(), 1u);
  const Json& container = pod.at("containers").at(0);
  std::vector<std::string> command = container.at("command").get<std::vector<std::string>>();
  for (const auto& a : Field(container, "args")) command.push_back(a.get<std::string>());
  std::printf("pod command:");
  for (const auto& a : command) std::printf(" [%s]", a.c_str());
  std::printf("\n%d completions, %d at a time\n", completions, parallelism);

  live::TempFolder dir("xemydbu-livefleetjob");
  live::SuiteDatabases dbs(connection, "XemyJob", kDatabases);
  std::printf("%.1f s: %d databases at 19.02.0\n", elapsed(), kDatabases);

  // The ConfigMaps' files, in folders of the test in place of their mount paths; each file
  // lists the test's databases (the example's offices do not exist here).
  int mounts = 0;
  for (const auto& m : Field(container, "volumeMounts")) {
    const Json* volume = nullptr;
    for (const auto& v : Field(pod, "volumes"))
      if (v.value("name", "") == m.value("name", "")) volume = &v;
    ASSERT_NE(volume, nullptr) << m.dump();
    if (!volume->contains("configMap")) continue;
    const Json* map = Named(docs, "ConfigMap", volume->at("configMap").value("name", ""));
    ASSERT_NE(map, nullptr) << volume->dump();
    const auto folder = dir.Path() / ("mount" + std::to_string(++mounts));
    std::filesystem::create_directories(folder);
    for (const auto& [key, text] : Field(*map, "data").items()) live::WriteTargets(folder / key, dbs.Names());
    const std::string mountPath = m.at("mountPath").get<std::string>();
    bool used = false;
    for (auto& a : command) {
      used = used || a.find(mountPath) != std::string::npos;
      ReplaceAll(a, mountPath, folder.string());
    }
    EXPECT_TRUE(used) << "the command reads nothing under " << mountPath;
  }
  ASSERT_GT(mounts, 0) << "the pod mounts no ConfigMap of targets";

  // The pod's environment: the Secret's variables, the base connection being the test's, then
  // the container's own variables.
  std::vector<std::string> env{"LANG=C.UTF-8", "PATH=" + (dir.Path() / "bin").string() + ":/usr/bin:/bin"};
  bool base = false;
  for (const auto& from : Field(container, "envFrom")) {
    if (!from.contains("secretRef")) continue;
    const Json* secret = Named(docs, "Secret", from["secretRef"].value("name", ""));
    ASSERT_NE(secret, nullptr) << from.dump();
    for (const auto& [name, value] : Field(*secret, "stringData").items()) {
      base = base || name == "XEMYDBU_CONNECTION";
      env.push_back(name + "=" + (name == "XEMYDBU_CONNECTION" ? connection : value.get<std::string>()));
    }
  }
  ASSERT_TRUE(base) << "no Secret of the pod gives XEMYDBU_CONNECTION";
  for (const auto& e : Field(container, "env"))
    env.push_back(e.at("name").get<std::string>() + "=" + e.value("value", ""));
  std::filesystem::create_directories(dir.Path() / "bin");
  std::filesystem::create_symlink(std::string(XEMY_BIN_DIR) + "/xemydbu", dir.Path() / "bin" / "xemydbu");

  std::vector<ProgramRun> runs;
  std::vector<std::string> names;
  for (int first = 0; first < completions; first += parallelism) {
    std::vector<Launch> pods;
    for (int i = first; i < std::min(completions, first + parallelism); ++i) {
      std::vector<std::string> podEnv = env;
      podEnv.push_back("JOB_COMPLETION_INDEX=" + std::to_string(i));
      pods.push_back({command, podEnv});
      names.push_back("pod " + std::to_string(i));
    }
    for (auto& r : live::RunAllAtOnce(pods, 600)) runs.push_back(std::move(r));
  }
  std::printf("%.1f s: %d pods done\n", elapsed(), completions);
  live::ExpectEachUpdatedByOne(runs, names, dbs);
  for (std::size_t i = 0; i < runs.size(); ++i)
    EXPECT_FALSE(live::ResultsOf(runs[i].out).empty()) << names[i] << " had no share of " << kDatabases << " databases";
  std::printf("%.1f s: checked\n", elapsed());
}

}  // namespace

TEST(LiveFleetJob, ThePodsOfTheIndexedJobUpdateEveryDatabaseOnce) {
  const std::string connection = live::TestConnection();
  if (connection.empty()) GTEST_SKIP() << live::kSkipReason;
  live::RunScenarios(connection, Live);
}
