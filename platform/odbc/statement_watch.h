// The watch over the update's session: a second session of the server reads what the server's
// views show of it while one of its statements runs, reports a statement that waits for
// another session, cancels one blocked longer than allowed, and gives up a server that stopped
// answering. WaitDecider holds the rules, fed with readings and the clock; StatementWatch
// runs it on two threads (one reads the views, one keeps time, so that a reading that never
// comes back is noticed too).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/server_capabilities.h"
#include "platform/odbc/sql_session.h"
#include "platform/odbc/tsql_builder.h"

namespace xemy::odbc {

using WatchClock = std::chrono::steady_clock;

// What the server's views showed of the watched session at one moment.
struct SessionView {
  bool visible = true;  // false: this login cannot see the session
  std::string whyUnseen;
  bool active = false;  // a statement of it runs on the server
  std::optional<ServerSession> blocker;
};

struct WatchStep {
  std::optional<WaitReport> report;  // with cancel: the wait that ends in it
  bool cancel = false;
  bool again = false;  // with cancel: the wait outlived an earlier cancel (or the server's own limit)
  bool abandon = false;
};

class WaitDecider {
 public:
  static constexpr std::chrono::seconds kRecancel{2};
  explicit WaitDecider(WatchSettings settings) : s_(settings) {}
  void Started(WatchClock::time_point now, std::string statement);
  void Ended();
  bool Running() const { return running_; }
  // A reading of the views, answered now.
  WatchStep Seen(WatchClock::time_point now, const SessionView& view);
  // The clock alone; pending: since when a reading has been awaited (none: no reading out).
  WatchStep Tick(WatchClock::time_point now, std::optional<WatchClock::time_point> pending);
  // How long the server had not answered when the statement was given up.
  double SilentSeconds() const { return silent_; }
  // The wait for another session in hand, if any.
  std::optional<WaitReport> CurrentWait(WatchClock::time_point now) const;

 private:
  WatchStep Decide(WatchClock::time_point now, std::optional<WatchClock::time_point> pending);
  bool Due(WatchClock::time_point now) const;

  WatchSettings s_;
  bool running_ = false;
  std::string statement_;
  WatchClock::time_point start_{};
  // The last reading that showed the statement not blocked (or its start).
  WatchClock::time_point clear_{};
  std::optional<WatchClock::time_point> blockedSince_;
  std::optional<ServerSession> blocker_;
  std::optional<WatchClock::time_point> idleSince_;
  bool unseen_ = false;
  std::string whyUnseen_;
  std::optional<WatchClock::time_point> lastReport_;
  // When the statement was last cancelled: a batch whose next statement waits again (a server
  // that ends only the statement) is cancelled again after kRecancel.
  std::optional<WatchClock::time_point> cancelledAt_;
  bool abandoned_ = false;
  double silent_ = 0;
};

// Reads the views: the watched session's request and what blocks it.
class SessionReader {
 public:
  SessionReader(std::unique_ptr<ISqlSession> session, tsql::Dialect dialect, std::string target);
  SessionView Read();
  ISqlSession& Session() { return *session_; }

 private:
  std::unique_ptr<ISqlSession> session_;
  tsql::Dialect dialect_;
  std::string target_;
  std::optional<bool> mayView_;
};

class StatementWatch {
 public:
  // watched: the session whose statements are watched (cancelled, given up); reader reads the
  // views over a session of its own. The server's own lock timeout (SET LOCK_TIMEOUT) ends a
  // wait at settings.lockWait; where attention is true, a wait that outlives it is cancelled
  // through the watched connection (SQLCancel). Babelfish reads a cancel only after the wait.
  StatementWatch(ISqlSession& watched, std::unique_ptr<SessionReader> reader, WatchSettings settings,
                 IWaitListener* listener, bool attention = true);
  ~StatementWatch();
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // Around each call of the watched session (not nested).
  void Started(std::string statement);
  void Ended();
  // After a failed call: the wait for another session the statement was in when it ended
  // (the one cancelled, or the last one seen).
  std::optional<WaitReport> LastWait();
  // After a failed call: whether the watch gave the server up, and after how many seconds.
  std::optional<double> GaveUp() const;

 private:
  // What the threads touch, each thread holding it too: the object only starts, stops and
  // joins them.
  struct State;
  std::shared_ptr<State> st_;
  std::thread reader_;
  std::thread clock_;
};

}  // namespace xemy::odbc
