// A process of the fleet's own: started with its stdout and stderr into pipes that never block
// the reader.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xemy::app {

struct ChildProcess {
  pid_t pid = -1;
  int out = -1;  // its stdout, -1 once closed
  int err = -1;  // its stderr, -1 once closed
};

// Starts argv with stdout and stderr into pipes; the connection string goes in the
// environment, where no process list shows it. False with error set when it cannot start;
// lacking set too when what it lacked were descriptors or processes, which the end of another
// process may give back.
bool Spawn(ChildProcess& child, const std::vector<std::string>& argv, const std::string& connection,
           std::string& error, bool& lacking);

// Closes fd once; -1 afterwards.
void CloseFd(int& fd);

// Hands what fd holds now to chunk, piece by piece, without waiting for more; at its end (or an
// error) fd is closed.
void ReadAvailable(int& fd, const std::function<void(std::string_view)>& chunk);

// Sends sig to the child.
void Signal(const ChildProcess& child, int sig);

// The child's wait status once it has ended, nullopt while it runs; never waits.
std::optional<int> Reaped(const ChildProcess& child);
// Its exit code, -1 when a signal ended it; and that signal, 0 when none did.
int ExitCodeOf(int status);
int SignalOf(int status);

}  // namespace xemy::app
