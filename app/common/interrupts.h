// SIGINT, SIGTERM and SIGHUP stop a run. They are blocked in every thread and taken by one
// thread of the program's own with sigwait: no work happens in an asynchronous handler, and a
// process that is a container's first process (where the default actions do not apply) still
// ends on them. The first signal goes to whoever stops the work in hand (the update's server,
// the fleet's children); while nobody has taken that on, nothing is in hand on a database and
// the process ends at once. A second signal ends the process at once. The exit status is
// 128 + the first signal's number either way.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace xemy::app {

class Interrupts {
 public:
  // ends: how the process ends at once (the program: _exit); tests bring their own.
  explicit Interrupts(std::function<void(int status)> ends);

  // The program's own, fed by the signal thread.
  static Interrupts& Process();
  // Blocks the three signals in the calling thread (main, before any other thread starts, so
  // every later thread inherits the mask), ignores SIGPIPE (a closed output then is a failed
  // write, told by exit status 3) and starts the thread that waits for the signals.
  static void StartSignalThread();

  // What the signal thread does with a signal.
  void Deliver(int sig);
  // The first signal, 0 while none came.
  int First() const { return first_.load(); }
  // Ends the process at once with 128 + sig, saying why on stderr: for work that cannot be
  // stopped cleanly (the server rolls back what a session that ends had open).
  void EndNow(int sig, const std::string& why);

  // While it lives, the first signal calls stop(sig) on the signal thread (which must not
  // block long) instead of ending the process. The latest one made wins; it hands back to the
  // one before when it goes.
  class Handler {
   public:
    Handler(Interrupts& interrupts, std::function<void(int sig)> stop);
    ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

   private:
    Interrupts& interrupts_;
    std::function<void(int)> previous_;
  };

 private:
  std::function<void(int)> ends_;
  std::atomic<int> first_{0};
  std::mutex mutex_;
  std::function<void(int)> stop_;
};

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for any other.
std::string SignalName(int sig);
// The exit status of a run a signal ended.
inline int InterruptedExit(int sig) { return 128 + sig; }

}  // namespace xemy::app
