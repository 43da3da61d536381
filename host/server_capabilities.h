// What an update server may offer beyond IUpdateServer. A holder of the server finds a
// capability by dynamic_cast; a server without it works as before.
//
// - IUnitOfWork: the module brackets each unit of its work (a task, a script statement, a
//   version record) so that the server applies it whole or not at all.
// - ITrialTransaction: the host runs a whole update and undoes it (update --trial).
// - IUpdateLock: the host keeps a second update off the database.
// - ISessionList: the host sees who else is connected to the database.
// - IStatementWatch: the host hears when a statement waits for another session, and the
//   server bounds that wait and the wait for a server that stopped answering.
// - IInterrupt: the host stops the update from another thread; the server cancels and refuses.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace xemy {

class DBUError;

// Units do not nest inside each other; they do nest inside a trial (as savepoints there).
class IUnitOfWork {
 public:
  virtual ~IUnitOfWork() = default;
  // From here every change belongs to the unit.
  virtual void BeginUnit() = 0;
  // Keeps the unit's changes. When that fails, the unit is rolled back and the failure raised.
  virtual void CommitUnit() = 0;
  // Undoes the unit's changes; does nothing when no unit is open (or the server already let it
  // go with a lost connection).
  virtual void RollBackUnit() = 0;
  // After the unit failed and was rolled back: whether to run it again. A server says yes
  // only where the failure undid the whole unit and nothing else (a deadlock victim outside a
  // trial), after the attempt-th failure; it pauses before answering.
  virtual bool RetryUnit(const DBUError& /*failure*/, int /*attempt*/) { return false; }
};

// The whole update inside one transaction of the server's session, rolled back at the end
// whatever happened. The update runs exactly as it would for real; only this bracket differs.
class ITrialTransaction {
 public:
  virtual ~ITrialTransaction() = default;
  // Opens the transaction; every change after it belongs to it.
  virtual void BeginTrial() = 0;
  // Undoes everything since BeginTrial. Never commits; does nothing when no trial is open.
  virtual void RollBackTrial() = 0;
  // Keeps everything since BeginTrial, as one: only when the transaction is still the one
  // BeginTrial opened and nothing doomed or interrupted it. Otherwise everything is rolled back
  // and the failure thrown, so that a run kept so is whole or absent (repair). update --trial
  // never calls it.
  virtual void CommitTrial() = 0;
};

struct LockAttempt {
  bool acquired = false;
  // When not acquired: the session holding the lock as the server describes it (host,
  // program, login), or why it cannot be seen.
  std::string holder;
};

// An exclusive lock owned by the server's session: it lives until released or until the
// session ends, so a killed update leaves none behind. It belongs to the database the session
// works on: the same resource on another database of the server is another lock.
class IUpdateLock {
 public:
  virtual ~IUpdateLock() = default;
  // Does not wait: a lock held by someone else is reported at once.
  virtual LockAttempt TryAcquire(const std::string& resource) = 0;
  // Releases the lock if this session holds it; otherwise does nothing.
  virtual void Release(const std::string& resource) = 0;
};

// A session of the server as the server describes it; texts as the server gives them.
struct ServerSession {
  std::string id;
  std::string host;
  std::string program;
  std::string login;
  // Whether it has a transaction open; unset where the server does not show it.
  std::optional<bool> openTransaction;
};

struct OtherSessions {
  // False when this login may not see other sessions: then the list says nothing and why
  // tells the administrator what is missing.
  bool visible = true;
  std::string why;
  std::vector<ServerSession> sessions;
};

// Who else works on the database: their open transactions can hold locks the update needs.
class ISessionList {
 public:
  virtual ~ISessionList() = default;
  // The user sessions connected to this session's database, this session left out.
  virtual OtherSessions ListOtherSessions() = 0;
};

}  // namespace xemy

namespace xemy {

// Something the host hears while a statement of the update does not come back.
struct WaitReport {
  enum class Kind {
    kBlocked,        // waits for a lock another session holds: blocker names it
    kUnseen,         // runs this long; the login cannot see whether or why it waits
    kDeadlockRetry,  // was a deadlock victim, rolled back, and runs again after a pause
  };
  Kind kind = Kind::kBlocked;
  double seconds = 0;  // how long the statement has waited (kDeadlockRetry: the pause)
  std::optional<ServerSession> blocker;
  // The server's operation and its object or statement (shortened).
  std::string statement;
  // kUnseen: why the cause cannot be seen; kDeadlockRetry: the failure.
  std::string why;
  int attempt = 0;  // kDeadlockRetry: the retry about to run, 1-based, of maxAttempts
  int maxAttempts = 0;
  // Filled by the host: the build and step the update is at.
  std::string where;
};

// Hears the reports, from the watch's own thread.
class IWaitListener {
 public:
  virtual ~IWaitListener() = default;
  virtual void Waiting(const WaitReport& report) = 0;
};

struct WatchSettings {
  // A wait is reported once it lasted firstReport, then every reportEvery while it lasts.
  std::chrono::milliseconds firstReport{5000};
  std::chrono::milliseconds reportEvery{30000};
  // A statement blocked by another session this long is cancelled; zero: never.
  std::chrono::milliseconds lockWait{std::chrono::seconds(300)};
  // A server that has not answered this long is given up; zero: never.
  std::chrono::milliseconds serverTimeout{std::chrono::seconds(120)};
  // How often the server's views are read while a statement runs.
  std::chrono::milliseconds poll{1000};
};

// Watches this session's statements from a second session of the server.
class IStatementWatch {
 public:
  virtual ~IStatementWatch() = default;
  // From here on until StopWatch; the listener must outlive the watch. Throws DBUError when
  // the watching session cannot be opened.
  virtual void StartWatch(const WatchSettings& settings, IWaitListener* listener) = 0;
  virtual void StopWatch() = 0;
};

}  // namespace xemy

namespace xemy {

// The host stops the update from another thread (an administrator's interrupt or a signal).
class IInterrupt {
 public:
  virtual ~IInterrupt() = default;
  // Safe from any thread, though not from a signal handler. Cancels the statement running now;
  // from here the unit in hand and every later call fail with kErrInterrupted (why in its
  // text). Only the rollbacks of a unit or of the trial and the update lock's release still
  // reach the server, so that nothing is left half done or held.
  virtual void Interrupt(const std::string& why) = 0;
  virtual bool Interrupted() const = 0;
};

}  // namespace xemy
