// IDBUpdate: the interface through which the host drives an update module.
#pragma once

#include <cstdint>

#include "host/host_callback.h"
#include "host/update_server.h"

namespace xemy {

// The host owns the callback and the server and keeps both alive until it has called
// gDestructor (or destroyed the module): areas of a failed update stay subscribed to the
// server's events until then.
class IDBUpdate {
 public:
  virtual ~IDBUpdate() = default;
  // Keeps both host objects; a second call changes nothing.
  virtual void gConstructor(IMMCInterface& oMMCInterface, IUpdateServer& oDBU) = 0;
  // Lets go of every reference.
  virtual void gDestructor() = 0;
  // Number of build steps gDBU takes from this source version.
  virtual std::int32_t plTasks(std::int32_t lSourceDBVersion) = 0;
  // Updates the database build by build; failures are thrown as DBUError.
  virtual void gDBU(std::int32_t lSourceDBVersion, std::int32_t lTargetDBVersion) = 0;
};

}  // namespace xemy

// Entry points of a module loaded by file name (dlopen): the host creates and destroys
// the module's CDBUpdate through these.
extern "C" {
xemy::IDBUpdate* XemyDBU_CreateDBUpdate();
void XemyDBU_DestroyDBUpdate(xemy::IDBUpdate* p);
}
