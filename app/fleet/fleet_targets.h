// The databases a fleet run works on: read from a targets file or found on a server, narrowed
// by name patterns and shared out between runners. A target's connection string holds its
// password once expanded; it goes to the child's environment only, never into any output.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xemy::app {

struct FleetTarget {
  std::string database;    // as shown everywhere
  std::string server;      // the server's key for --per-server (lower case, no secret)
  std::string connection;  // the whole connection string for the database, secrets expanded
  int line = 0;            // line in the targets file; 0 when discovered
  // What names the target alike on every runner, whatever its environment calls the server:
  // the targets file's line as written, or the server's own name for itself with the
  // database. Shares are cut by it.
  std::string identity;
};

// Every mistake of a targets file, one per line ("line 3: ..."); never quotes a password.
class TargetsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of an environment variable, nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The bounds of a targets file: far above any fleet's (a line is a connection string at most),
// low enough that a wrong file is refused before it fills the memory.
inline constexpr std::size_t kTargetsFileLimit = 16u << 20;
inline constexpr std::size_t kTargetsLineLimit = 8192;

// Why a database's name cannot be run on, wherever it comes from (a targets file, discovery):
// a control character, more than 128 characters, a '}' FreeTDS cannot read; nullopt if none.
std::optional<std::string> DatabaseNameProblem(std::string_view name);

// A name as shown on a terminal or in a plain line: a control character and any byte that is no
// UTF-8 written as an escape (\n, \x1b), so that a name refused for them shows what it holds
// and cannot move the cursor or recolour the screen.
std::string ShownName(std::string_view name);

// A targets file: one target a line; blank lines and lines starting with '#' are left out. A
// line holding '=' is a whole ODBC connection string naming its database (Database= or
// Initial Catalog=); ${NAME} in it is replaced by the environment variable NAME ($$ is one
// '$'), and its password must be such a reference. Any other line is a database name on the
// server of base (XEMYDBU_CONNECTION). Throws TargetsError naming every faulty line.
std::vector<FleetTarget> ParseTargets(std::string_view text, const std::optional<std::string>& base,
                                      const EnvLookup& env);

// The connection string with its database replaced by (or set to) database.
std::string WithDatabase(std::string_view connection, std::string_view database);
// What names the server: Server/Servername/Address/Port/DSN values, lower case.
std::string ServerKey(std::string_view connection);
// The database a connection string names (Database= or Initial Catalog=), if any.
std::optional<std::string> DatabaseOf(std::string_view connection);

// Shell-style pattern, case-insensitive as SQL Server's names: '*', '?' and [set].
bool GlobMatch(std::string_view pattern, std::string_view name);
// Names matching one of include (all when empty) and none of exclude.
bool Selected(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
              std::string_view name);

// --shard K/N: runner K of N (1 to N).
struct Shard {
  int index = 1;
  int count = 1;
};
std::optional<Shard> ParseShard(std::string_view text);
// This runner's share: the targets ranked by server and name, every N-th from the K-th, in
// their own order. The same targets give the same shares whatever order they come in.
// A discovered database's identity: the server's own name for itself and the database, in any
// case.
std::string DiscoveredIdentity(std::string_view serverName, std::string_view database);

// Runner shard.index of shard.count takes every count-th target in the order of their
// identities: runners given the same targets take each one exactly once.
std::vector<FleetTarget> ShareOf(const std::vector<FleetTarget>& targets, Shard shard);

}  // namespace xemy::app
