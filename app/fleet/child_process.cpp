#include "app/fleet/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/common/connection.h"

extern char** environ;

namespace xemy::app {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

// The environment of a database's run: this one, with the database's connection string.
std::vector<std::string> ChildEnvironment(const std::string& connection) {
  const std::string entry = std::string(kConnectionVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, entry.c_str(), entry.size()) != 0) env.emplace_back(*e);
  env.push_back(entry + connection);
  return env;
}

// Two pipes, closed on exec; false with error set, and nothing left open, when either fails.
bool OpenPipes(int outPipe[2], int errPipe[2], std::string& error) {
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    const int e = errno;
    error = std::strerror(e);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    errno = e;
    return false;
  }
  return true;
}

// Nothing to read on stdin; stdout and stderr into the pipes' write ends.
void InitStreams(posix_spawn_file_actions_t& actions, int out, int err) {
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
}

// The child starts with the default signal actions and nothing blocked, whatever this process
// holds back for its signal thread; in a process group of its own, so that a terminal's Ctrl-C
// reaches the fleet alone, which passes it on once.
void InitSignals(posix_spawnattr_t& attr) {
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

// The texts as posix_spawn takes them: pointers ending with a null one.
std::vector<char*> NullTerminated(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

bool Spawn(ChildProcess& child, const std::vector<std::string>& argv, const std::string& connection,
           std::string& error, bool& lacking) {
  int outPipe[2], errPipe[2];
  lacking = false;
  if (!OpenPipes(outPipe, errPipe, error)) {
    lacking = errno == EMFILE || errno == ENFILE;
    return false;
  }
  posix_spawn_file_actions_t actions;
  InitStreams(actions, outPipe[1], errPipe[1]);
  posix_spawnattr_t attr;
  InitSignals(attr);
  const auto envText = ChildEnvironment(connection);
  const auto args = NullTerminated(argv);
  const auto env = NullTerminated(envText);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    lacking = rc == EAGAIN || rc == ENOMEM || rc == EMFILE || rc == ENFILE;
    error = std::strerror(rc);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return false;
  }
  child.pid = pid;
  child.out = outPipe[0];
  child.err = errPipe[0];
  ::fcntl(child.out, F_SETFL, O_NONBLOCK);
  ::fcntl(child.err, F_SETFL, O_NONBLOCK);
  return true;
}

void ReadAvailable(int& fd, const std::function<void(std::string_view)>& chunk) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      chunk(std::string_view(buffer, static_cast<std::size_t>(n)));
      // A pipe hands over all it holds up to the size asked for: a shorter piece emptied it,
      // and asking again would only be told so.
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseFd(fd);  // its end, or an error: nothing more comes
    return;
  }
}

void Signal(const ChildProcess& child, int sig) { ::kill(child.pid, sig); }

std::optional<int> Reaped(const ChildProcess& child) {
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) != child.pid) return std::nullopt;
  return status;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
int SignalOf(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

}  // namespace xemy::app
