// The fleet's figures for a data centre's monitoring: one text file in the Prometheus text
// format (OpenMetrics' `# EOF` at its end), replaced whole after each run, so node_exporter's
// textfile collector or any scraper never reads half a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xemy::app {

struct FleetMetrics {
  std::string command;               // "update", "trial", "status"
  std::optional<std::string> shard;  // "2/4" for --shard 2/4
  double startSeconds = 0;           // Unix time
  double endSeconds = 0;
  // Every outcome the command can end in, in order, with how many databases ended so (zeros too:
  // an alert on failed > 0 needs the series to exist when it is 0).
  std::vector<std::pair<std::string, int>> databases;
  std::vector<double> durations;  // seconds of each database that ran
  bool success = false;           // every database fine (the fleet's exit status 0)
};

// The upper bounds of the duration histogram's buckets, in seconds.
const std::vector<double>& DurationBuckets();

// The file's text. lastSuccess: the end of the last successful run before this one, kept from
// the file this run replaces (a failed run does not move it).
std::string MetricsText(const FleetMetrics& m, std::optional<double> lastSuccess);

// The last successful run's time recorded in an earlier file's text, if any.
std::optional<double> LastSuccessIn(const std::string& text);

// The most an earlier metrics file may hold: this program writes a few kilobytes. A larger file
// at the path is no metrics file of its, and is neither read whole nor replaced.
inline constexpr std::size_t kMetricsFileLimit = 1 << 20;

// Why path cannot take the metrics file (a link, a directory, a FIFO, a device in its place, or
// a regular file larger than kMetricsFileLimit), naming the path; nullopt when it can.
std::optional<std::string> MetricsPathProblem(const std::string& path);

// Writes the metrics to path: a new file beside it, written, synced and renamed over path.
// Whatever MetricsPathProblem refuses stays as it is. Throws std::runtime_error naming the path.
void WriteMetricsFile(const std::string& path, const FleetMetrics& m);

}  // namespace xemy::app
