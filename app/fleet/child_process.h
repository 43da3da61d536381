// A process of the fleet's own: started with its stdout and stderr into pipes that never block
// the reader.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace xemy::app {

struct ChildProcess {
  pid_t pid = -1;
  int out = -1;  // its stdout, -1 once closed
  int err = -1;  // its stderr, -1 once closed
};

// Starts argv with stdout and stderr into pipes; the connection string goes in the
// environment, where no process list shows it. False with error set when it cannot start.
bool Spawn(ChildProcess& child, const std::vector<std::string>& argv, const std::string& connection,
           std::string& error);

// Closes fd once; -1 afterwards.
void CloseFd(int& fd);

}  // namespace xemy::app
