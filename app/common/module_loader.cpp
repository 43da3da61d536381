#include "app/common/module_loader.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace xemy::app {

std::string ModuleNameOfPath(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string DefaultModulePath(const std::filesystem::path& programDir) {
  constexpr const char* kFile = "XemyDBU1902.so";
  const auto installed = (programDir / ".." / "lib" / "xemydbu" / kFile).lexically_normal();
  std::error_code ec;
  if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
  return (programDir / kFile).string();
}

std::string DefaultModulePath() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return DefaultModulePath(ec ? std::filesystem::current_path() : exe.parent_path());
}

ModuleRelease BuiltRelease() { return ModuleRelease{XEMYDBU_RELEASE_MAJOR, XEMYDBU_RELEASE_MINOR}; }

LoadedModule::LoadedModule(const std::string& path, RenamedModule renamed)
    : path_(path), name_(ModuleNameOfPath(path)) {
  release_ = ReleaseFromModuleName(name_);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw SetupError(fmt::format(
        "module file {} not found. Build it first (cmake --build <build dir>) or name it with --module FILE.", path));
  const ModuleRelease built = BuiltRelease();
  if (renamed == RenamedModule::kRefuse && (release_.major != built.major || release_.minor != built.minor))
    throw SetupError(fmt::format(
        "module {} is named for release {}.{}, but this program was built with the module of release {}.{}. A module "
        "file renamed to another release serves that release: it finds none of its scripts and would record that "
        "release's versions over this release's schema. Nothing was run. Use the module file of release {}.{} "
        "(XemyDBU{:02}{:02}.so), or give --allow-renamed-module if this copy is meant.",
        path, release_.major, release_.minor, built.major, built.minor, built.major, built.minor, built.major,
        built.minor));
  // dlopen searches the library path for a name without a slash; the file given is meant.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw SetupError(fmt::format("cannot load module {}: {}. Check that it is an update module built for this machine "
                                 "and that libXemyDBUPublics.so lies beside it.",
                                 path, why ? why : "unknown reason"));
  }
  create_ = reinterpret_cast<IDBUpdate* (*)()>(dlsym(handle_, "XemyDBU_CreateDBUpdate"));
  destroy_ = reinterpret_cast<void (*)(IDBUpdate*)>(dlsym(handle_, "XemyDBU_DestroyDBUpdate"));
  if (!create_ || !destroy_) {
    dlclose(handle_);
    throw SetupError(fmt::format("{} is no update module: it lacks XemyDBU_CreateDBUpdate/XemyDBU_DestroyDBUpdate.", path));
  }
  entry_ = create_();
  if (!entry_) {
    dlclose(handle_);
    throw SetupError(fmt::format("module {} could not create its update object.", path));
  }
}

IDBUpdate* LoadedModule::CreateEntry() {
  IDBUpdate* entry = create_();
  if (!entry) throw SetupError(fmt::format("module {} could not create its update object.", path_));
  return entry;
}

LoadedModule::~LoadedModule() {
  if (entry_) destroy_(entry_);
  if (handle_) dlclose(handle_);
}

}  // namespace xemy::app
