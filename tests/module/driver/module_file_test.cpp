// The module read by file name, as a host loads it: the release comes from the name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/dbupdate.h"
#include "platform/memory/memory_server.h"
#include "tests/support/recording.h"

namespace xemy {
namespace {

namespace fs = std::filesystem;

struct LoadedModule {
  explicit LoadedModule(const fs::path& file) {
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    create = reinterpret_cast<IDBUpdate* (*)()>(dlsym(handle, "XemyDBU_CreateDBUpdate"));
    destroy = reinterpret_cast<void (*)(IDBUpdate*)>(dlsym(handle, "XemyDBU_DestroyDBUpdate"));
  }
  ~LoadedModule() {
    if (handle) dlclose(handle);
  }
  void* handle = nullptr;
  IDBUpdate* (*create)() = nullptr;
  void (*destroy)(IDBUpdate*) = nullptr;
};

std::string FirstBuildCaption(const fs::path& file) {
  LoadedModule m(file);
  EXPECT_NE(m.handle, nullptr) << dlerror();
  if (!m.handle || !m.create || !m.destroy) return {};
  IDBUpdate* u = m.create();
  testing::RecordingHost host;
  CMemoryUpdateServer server;
  u->gConstructor(host, server);
  std::string caption;
  try {
    u->gDBU(0, 0);
  } catch (const DBUError&) {
    // a release this module carries no build of still shows its first caption
  }
  for (const auto& e : host.events)
    if (e.code == eStatusInformation) {
      caption = e.value.Text();
      break;
    }
  u->gDestructor();
  m.destroy(u);
  return caption;
}

TEST(ModuleFile, TheBuiltModuleServesRelease19Point2) {
  EXPECT_EQ(FirstBuildCaption(fs::path(XEMY_BIN_DIR) / "XemyDBU1902.so"), "Aktualisierung auf Build '19.02.1'");
}

TEST(ModuleFile, ARenamedCopyServesTheReleaseOfItsName) {
  const fs::path dir = fs::temp_directory_path() / ("xemy-module-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "XemyDBU2005.so";
  fs::copy_file(fs::path(XEMY_BIN_DIR) / "XemyDBU1902.so", copy, fs::copy_options::overwrite_existing);
  // Base version 200500: the first build stepped through is 20.05.1.
  EXPECT_EQ(FirstBuildCaption(copy), "Aktualisierung auf Build '20.05.1'");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace xemy
