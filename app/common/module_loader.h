// Loads an update module from its file and creates its entry object, the way the suite's
// administration tool does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/module_release.h"
#include "host/dbupdate.h"

namespace xemy::app {

// A problem the person running the program can fix (a missing file, a wrong option, an
// unreachable database): exit status 2, nothing was changed.
// The kind tells a caller that runs many databases what stood in the way.
enum class SetupKind { kOther, kUnreachable, kLocked, kNotSuite, kInterrupted };

class SetupError : public std::runtime_error {
 public:
  explicit SetupError(const std::string& message, SetupKind kind = SetupKind::kOther)
      : std::runtime_error(message), kind_(kind) {}
  explicit SetupError(const char* message, SetupKind kind = SetupKind::kOther)
      : std::runtime_error(message), kind_(kind) {}
  SetupKind Kind() const { return kind_; }

 private:
  SetupKind kind_;
};

// A module's release, read from its file name (host/module_release.h).
using ModuleRelease = Release;

// "/x/XemyDBU1902.so" -> "XemyDBU1902".
std::string ModuleNameOfPath(const std::string& path);

// The module file for a program in programDir: the installed layout's lib/xemydbu/ folder
// (bin/../lib/xemydbu) when the module is there, else beside the program (the build tree).
std::string DefaultModulePath(const std::filesystem::path& programDir);
// The same for the running program.
std::string DefaultModulePath();

// The release this program was built with its module for.
ModuleRelease BuiltRelease();

// Whether a module whose file name names another release than BuiltRelease() is loaded. Such a
// copy serves the release of its name, finds none of its scripts there and would record that
// release's versions over this one's schema.
enum class RenamedModule { kRefuse, kAllow };

class LoadedModule {
 public:
  // Throws SetupError when the file is missing, is no update module or, unless allowed, is
  // named for another release (before the file is opened).
  explicit LoadedModule(const std::string& path, RenamedModule renamed = RenamedModule::kRefuse);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  IDBUpdate& Entry() { return *entry_; }
  // A further entry object (an entry object takes gConstructor once in its life); give it
  // back with DestroyEntry.
  IDBUpdate* CreateEntry();
  void DestroyEntry(IDBUpdate* entry) { destroy_(entry); }
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  const ModuleRelease& Release() const { return release_; }

 private:
  std::string path_;
  std::string name_;
  ModuleRelease release_;
  void* handle_ = nullptr;
  IDBUpdate* entry_ = nullptr;
  IDBUpdate* (*create_)() = nullptr;
  void (*destroy_)(IDBUpdate*) = nullptr;
};

}  // namespace xemy::app
