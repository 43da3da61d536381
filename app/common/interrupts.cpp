/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on one process-wide Interrupts. StartSignalThread
 * blocks them, and a detached thread waits for them with sigwait and passes each one to Deliver.
 * The first signal goes to the stop function of the innermost Handler, or ends the process at once
 * when none is installed. A second signal ends the process with the first signal's status.
 * Handlers nest, and each one restores the stop function it replaced.
 */
#include "app/common/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace xemy::app {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// One write, no allocation beyond the text: the process may end right after it.
void Say(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(sig);
}

Interrupts::Interrupts(std::function<void(int)> ends) : ends_(std::move(ends)) {}

Interrupts& Interrupts::Process() {
  static Interrupts process([](int status) { ::_exit(status); });
  return process;
}

void Interrupts::StartSignalThread() {
  const sigset_t set = StopSignals();
  // Blocked so that only the thread's sigwait receives them; SIGPIPE is ignored so that a write to
  // a closed pipe fails with an error, which Console records, instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::thread([set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) Process().Deliver(sig);
    }
  }).detach();
}

void Interrupts::Deliver(int sig) {
  int none = 0;
  // Only the first signal swaps 0 for its number. Example: SIGINT and then SIGTERM ends the
  // process with InterruptedExit(SIGINT), which is 130.
  if (!first_.compare_exchange_strong(none, sig)) {
    const int first = first_.load();
    Say("xemydbu: " + SignalName(sig) + " again: ending at once.\n");
    ends_(InterruptedExit(first));
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stop_) {
    EndNow(sig, "nothing was in hand on a database.");
    return;
  }
  stop_(sig);
}

void Interrupts::EndNow(int sig, const std::string& why) {
  Say("xemydbu: interrupted by " + SignalName(sig) + "; " + why + "\n");
  ends_(InterruptedExit(sig));
}

Interrupts::Handler::Handler(Interrupts& interrupts, std::function<void(int)> stop) : interrupts_(interrupts) {
  std::lock_guard<std::mutex> lock(interrupts_.mutex_);
  previous_ = std::move(interrupts_.stop_);
  interrupts_.stop_ = std::move(stop);
}

Interrupts::Handler::~Handler() {
  std::lock_guard<std::mutex> lock(interrupts_.mutex_);
  interrupts_.stop_ = std::move(previous_);
}

}  // namespace xemy::app
