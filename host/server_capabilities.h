// What an update server may offer beyond IUpdateServer. A holder of the server finds a
// capability by dynamic_cast; a server without it works as before.
//
// - IUnitOfWork: the module brackets each unit of its work (a task, a script statement, a
//   version record) so that the server applies it whole or not at all.
// - ITrialTransaction: the host runs a whole update and undoes it (update --trial).
// - IUpdateLock: the host keeps a second update off the database.
// - ISessionList: the host sees who else is connected to the database.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace xemy {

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
