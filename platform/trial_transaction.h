// A trial run of an update: the whole update inside one transaction of the update server's
// session, rolled back at the end whatever happened. The update itself runs exactly as it
// would for real; only this bracket differs.
#pragma once

namespace xemy {

class ITrialTransaction {
 public:
  virtual ~ITrialTransaction() = default;
  // Opens the transaction; every change after it belongs to it.
  virtual void BeginTrial() = 0;
  // Undoes everything since BeginTrial. Never commits; does nothing when no trial is open.
  virtual void RollBackTrial() = 0;
};

}  // namespace xemy
