/*
 * Asks the loader which file holds a function of this module and reduces that path to a bare name.
 */
#include "module/driver/module_name.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace xemy {

namespace {
// Its address lies inside this module, so it identifies the module's own file.
void Anchor() {}
}  // namespace

std::string OwnModuleName() {
  std::string path;
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&Anchor), &module)) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, buf, MAX_PATH);
    path.assign(buf, n);
  }
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) && info.dli_fname) path = info.dli_fname;
#endif
  // Folder cut at the last slash or backslash, extension at the first dot: lib/XemyDBU1902.so
  // gives XemyDBU1902; a failed lookup leaves the name empty.
  const auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace xemy
