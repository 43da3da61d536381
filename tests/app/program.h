// Runs the xemydbu executable as a subprocess and captures what it prints.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace xemy::apptest {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own per test, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xemydbu-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// The environment for xemydbu: XEMYDBU_CONNECTION is removed unless env sets it; env entries
// are added.
inline std::vector<std::string> ProgramEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (key == "XEMYDBU_CONNECTION" || env.count(key)) continue;
    envs.push_back(entry);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  return envs;
}

// Runs xemydbu with args, stdout and stderr into files of their own or, with merged, both into
// one file as `>file 2>&1` does (out holds it, err stays empty).
// stdoutTo: a file stdout goes to instead (/dev/full), out then stays empty.
// stdinFrom: a file stdin reads from instead of /dev/null.
inline ProgramRun RunProgramInto(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                 bool merged, const char* stdoutTo = nullptr, const char* stdinFrom = nullptr) {
  TempDir dir;
  const auto outPath = dir.Path() / "out";
  const auto errPath = dir.Path() / "err";
  std::vector<std::string> argv{XEMYDBU_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  std::vector<std::string> envs = ProgramEnvironment(env);
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinFrom ? stdinFrom : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutTo ? stdoutTo : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (merged)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadAll(outPath);
  if (!merged) run.err = ReadAll(errPath);
  return run;
}

// Runs xemydbu with args; stdout and stderr apart.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  return RunProgramInto(args, env, false);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::string SourceFile(const std::string& relative) { return std::string(XEMY_SOURCE_DIR) + "/" + relative; }
inline const std::string kAnswers = SourceFile("examples/dryrun-answers.json");
inline const std::string kModule = std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so";

}  // namespace xemy::apptest
