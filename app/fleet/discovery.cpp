#include "app/fleet/discovery.h"

#include <map>

#include "platform/odbc/tsql_builder.h"

namespace xemy::app {

namespace {

// The suite's version table in a database of the server: [name].[dbo].[tSysDBVersion].
std::string VersionTableOf(const std::string& database) {
  return tsql::Ident(database) + "." + tsql::Table("tSysDBVersion");
}

const char* const kOtherDatabases = "name NOT IN (N'master', N'tempdb', N'model', N'msdb')";

}  // namespace

Discovery DiscoverDatabases(IUpdateServer& server) {
  Discovery found;
  found.serverName = server.gvGetValue("SELECT @@SERVERNAME");
  RowSet rows;
  try {
    rows = server.gvGetRows(std::string("SELECT name, CASE WHEN state_desc = N'ONLINE' AND HAS_DBACCESS(name) = 1 "
                                        "THEN 1 ELSE 0 END FROM sys.databases WHERE ") +
                            kOtherDatabases + " ORDER BY name");
  } catch (const std::exception&) {
    // A server without those columns: every database counts as open.
    rows = server.gvGetRows(std::string("SELECT name FROM sys.databases WHERE ") + kOtherDatabases +
                            " ORDER BY name");
  }
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    const DbCell& cell = rows.At(0, i);
    if (!cell) continue;
    const std::string& name = *cell;
    if (rows.ColumnCount() > 1 && rows.At(1, i).value_or("0") != "1") {
      found.unknown.push_back(name);
      continue;
    }
    try {
      const bool suite = server.gvGetValue("SELECT CASE WHEN OBJECT_ID(" + tsql::Text(VersionTableOf(name)) +
                                           ", N'U') IS NULL THEN 0 ELSE 1 END") != "0";
      (suite ? found.suite : found.others).push_back(name);
    } catch (const std::exception&) {
      found.unknown.push_back(name);
    }
  }
  return found;
}

std::vector<std::optional<std::string>> ReadVersions(const std::vector<FleetTarget>& targets,
                                                     const DatabaseConnector& connect) {
  std::vector<std::optional<std::string>> versions(targets.size());
  std::map<std::string, std::vector<std::size_t>> byServer;
  for (std::size_t i = 0; i < targets.size(); ++i) byServer[targets[i].server].push_back(i);
  for (const auto& [server, members] : byServer) {
    DatabaseSession db;
    try {
      db = connect(targets[members.front()].connection);
    } catch (const std::exception&) {
      continue;
    }
    if (!db.server) continue;
    for (const std::size_t i : members) {
      try {
        versions[i] = db.server->gvGetValue("SELECT [dcVersion] FROM " + VersionTableOf(targets[i].database) +
                                            " WHERE [dcKind] = " + tsql::Text(kVersionKind));
      } catch (const std::exception&) {
        if (db.connectionLost && db.connectionLost()) break;
      }
    }
  }
  return versions;
}

}  // namespace xemy::app
