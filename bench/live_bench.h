// What the benchmarks that drive the module on a live server share: the module's entry factory
// loaded from the build's bin/, and a session on a connection with the engine's settings and
// the dialect it speaks.
#pragma once

#include <dlfcn.h>

#include <memory>
#include <optional>
#include <string>

#include "host/dbupdate.h"
#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/tsql_builder.h"

namespace xemy::bench {

struct ModuleFactory {
  IDBUpdate* (*create)() = nullptr;
  void (*destroy)(IDBUpdate*) = nullptr;
};

// The module XemyDBU1902.so of the build; nullopt (the reason in error) when it cannot be loaded.
inline std::optional<ModuleFactory> LoadModuleFactory(std::string& error) {
  const std::string path = std::string(XEMY_BIN_DIR) + "/XemyDBU1902.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "cannot load " + path + ": " + dlerror();
    return std::nullopt;
  }
  ModuleFactory f;
  f.create = reinterpret_cast<IDBUpdate* (*)()>(dlsym(handle, "XemyDBU_CreateDBUpdate"));
  f.destroy = reinterpret_cast<void (*)(IDBUpdate*)>(dlsym(handle, "XemyDBU_DestroyDBUpdate"));
  if (!f.create || !f.destroy) {
    error = path + " has no entry factory";
    return std::nullopt;
  }
  return f;
}

struct OpenedSession {
  std::unique_ptr<odbc::OdbcConnection> connection;
  bool sqlServer = false;  // the server speaks T-SQL (SQL Server or Babelfish)
  bool babelfish = false;
  tsql::Dialect Dialect() const { return babelfish ? tsql::Dialect::kBabelfish : tsql::Dialect::kSqlServer; }
};

// A session with the settings the update server expects on SQL Server.
inline OpenedSession OpenSession(const std::string& connection) {
  OpenedSession s;
  s.connection = odbc::OdbcConnection::Open(connection);
  s.sqlServer = s.connection->DbmsName().find("SQL Server") != std::string::npos;
  if (s.sqlServer) s.connection->Execute(tsql::SessionSettings());
  const auto probe = static_cast<odbc::ISqlSession&>(*s.connection).Query(tsql::BabelfishProbe(), 1);
  s.babelfish = s.sqlServer && !probe.empty() && !probe.front().empty() && probe.front().front();
  return s;
}

}  // namespace xemy::bench
