// What the tests of several fleet runners at once share: suite databases at 19.02.0, programs
// started together each with an environment of its own, and the check that every database
// was updated by exactly one of them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/live/support/live_support.h"

namespace xemy::live {

// count suite databases loaded from the baseline, dropped when this ends (also after a
// failure).
class SuiteDatabases {
 public:
  SuiteDatabases(const std::string& connection, const std::string& prefix, int count);
  std::vector<std::string> Names() const;
  const std::vector<std::unique_ptr<ScratchDatabase>>& Databases() const { return databases_; }

 private:
  std::unique_ptr<COdbcUpdateServer> admin_;  // before the databases: they are dropped on it
  std::vector<std::unique_ptr<ScratchDatabase>> databases_;
};

// A folder of its own under the temporary folder, removed when this ends.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One target a line, as --targets reads them.
void WriteTargets(const std::filesystem::path& file, const std::vector<std::string>& databases);

// A program and the whole environment it gets (nothing of this process's own). argv[0]
// without a '/' is looked up in that environment's PATH, as a shell would.
struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

// Starts every launch before waiting for any, reads their output to the end and reaps them;
// one still running after timeoutSeconds gets SIGTERM (a fleet passes it on), then SIGKILL.
std::vector<ProgramRun> RunAllAtOnce(const std::vector<Launch>& launches, int timeoutSeconds);

// The databases of the "type":"result" lines of a fleet's JSON stream, with their outcome.
struct FleetResult {
  std::string database;
  std::string outcome;
  std::string from;
  std::string to;
};
std::vector<FleetResult> ResultsOf(const std::string& jsonStream);

// Each runner exited 0; across their streams each database has exactly one result, updated
// from 19.02.0 to 19.02.21, and no other database has one; each database now reads
// 19.02.21 and its history records that version once. runnerNames label the runs.
void ExpectEachUpdatedByOne(const std::vector<ProgramRun>& runs, const std::vector<std::string>& runnerNames,
                            const SuiteDatabases& databases);

// How many of count targets share k of n holds: every n-th by rank, from the k-th.
int ShareSize(int count, int k, int n);

}  // namespace xemy::live
