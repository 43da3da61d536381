#include <gtest/gtest.h>

#include "app/common/version_arg.h"

namespace xemy::app {
namespace {

struct VersionCase {
  const char* text;
  std::optional<std::int32_t> expected;
};

TEST(ParseVersion, AcceptsNumbersAndVersionTextsRejectsTheRest) {
  const VersionCase cases[] = {
      {"190203", 190203},     {"19.02.3", 190203},   {"19.2.3", 190203},    {"19.02.03", 190203},
      {"19.02.21", 190221},   {"190200", 190200},    {"0", 0},              {"180521", 180521},
      {"9.02.1", 90201},      {"20.05.0", 200500},   {"19.2.99", 190299},   {"190300", 190300},
      {"", std::nullopt},     {"abc", std::nullopt}, {"19.02", std::nullopt}, {"19.02.3.4", std::nullopt},
      {"19..3", std::nullopt}, {".02.3", std::nullopt}, {"19.02.", std::nullopt}, {"19.100.1", std::nullopt},
      {"19.02.100", std::nullopt}, {"-190203", std::nullopt}, {"+190203", std::nullopt}, {" 190203", std::nullopt},
      {"190203 ", std::nullopt}, {"19O203", std::nullopt}, {"0x2E7FB", std::nullopt}, {"1902030000", std::nullopt},
      {"19.2.3a", std::nullopt}, {"19,02,3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.expected) << "'" << c.text << "'";
}

TEST(FormatVersion, MinorKeepsItsZeroBuildLosesIt) {
  EXPECT_EQ(FormatVersion(190201), "19.02.1");
  EXPECT_EQ(FormatVersion(190221), "19.02.21");
  EXPECT_EQ(FormatVersion(190200), "19.02.0");
  EXPECT_EQ(FormatVersion(90201), "9.02.1");
  EXPECT_EQ(FormatVersion(201510), "20.15.10");
  for (std::int32_t v : {190200, 190203, 190221, 90201, 201510}) EXPECT_EQ(ParseVersion(FormatVersion(v)), v);
}

}  // namespace
}  // namespace xemy::app
