// Approval test: the whole --trace-calls --json stream of the dry run from 19.02.0 with the
// example answers, against a reviewed copy in the repository. Any change to what the update
// sends or reports shows up here as a diff of that file.
//
// To accept a change: XEMY_UPDATE_GOLDEN=1 build/<dir>/bin/test_app --gtest_filter='Approval.*'
// rewrites the file; read the diff line by line before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/app/program.h"

namespace xemy::apptest {
namespace {

const std::string kGolden = SourceFile("tests/app/golden/dryrun-190200.jsonl");

TEST(Approval, DryRunFrom190200MatchesTheReviewedStream) {
  const auto run = RunProgram({"update", "--dry-run", "--from", "190200", "--answers", kAnswers, "--trace-calls", "--json"});
  ASSERT_EQ(run.err, "");
  ASSERT_EQ(run.status, 0);
  if (const char* regen = std::getenv("XEMY_UPDATE_GOLDEN"); regen && std::string(regen) == "1") {
    std::ofstream(kGolden, std::ios::binary) << run.out;
    GTEST_SKIP() << "rewrote " << kGolden << "; review its diff before committing";
  }
  std::ifstream in(kGolden, std::ios::binary);
  ASSERT_TRUE(in) << kGolden << " is missing; create it with XEMY_UPDATE_GOLDEN=1 and review it";
  const auto expected = Lines(ReadAll(kGolden));
  const auto actual = Lines(run.out);
  const std::size_t n = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_EQ(actual[i], expected[i]) << "first difference at line " << i + 1 << " of " << kGolden;
  EXPECT_EQ(actual.size(), expected.size()) << "the stream has another length than " << kGolden;
}

}  // namespace
}  // namespace xemy::apptest
