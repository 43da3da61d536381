// The module's C entry points: a host that loads the module by file name creates and
// destroys CDBUpdate through them.
#include "module/driver/dbupdate.h"
#include "module/driver/module_name.h"
#include "host/error_chain.h"

extern "C" {

__attribute__((visibility("default"))) xemy::IDBUpdate* XemyDBU_CreateDBUpdate() {
  try {
    std::string name = xemy::OwnModuleName();
    if (name.empty()) name = "XemyDBU1902";
    xemy::SetModuleName(name);
    return new xemy::CDBUpdate(name);
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) void XemyDBU_DestroyDBUpdate(xemy::IDBUpdate* p) { delete p; }
}
