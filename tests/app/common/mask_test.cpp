#include <gtest/gtest.h>

#include "app/common/mask.h"

namespace xemy::app {
namespace {

TEST(MaskConnectionString, HidesEveryPasswordForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"Driver=FreeTDS;Server=db;UID=sa;PWD=geheim;Database=x", "Driver=FreeTDS;Server=db;UID=sa;PWD=***;Database=x"},
      {"Driver=FreeTDS;PWD=geheim", "Driver=FreeTDS;PWD=***"},
      {"pwd=geheim;UID=sa", "pwd=***;UID=sa"},
      {"Password=geheim;UID=sa", "Password=***;UID=sa"},
      {"PASSWORD = geheim ;UID=sa", "PASSWORD = ***;UID=sa"},
      {"UID=sa;PWD={ge;h}}eim};Server=db", "UID=sa;PWD=***;Server=db"},
      {"UID=sa;Password={a;b}", "UID=sa;Password=***"},
      {"UID=sa;PWD={unclosed;Server=db", "UID=sa;PWD=***"},
      {"UID=sa; PWD=x1;Server=db", "UID=sa; PWD=***;Server=db"},
      {"DSN=prod;UID=sa", "DSN=prod;UID=sa"},
      {"OldPWD=keep;PWD=hide", "OldPWD=keep;PWD=***"},
      {"PWD=a;Password=b", "PWD=***;Password=***"},
      {"the Password is wrong", "the Password is wrong"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskConnectionString(in), out) << in;
}

TEST(Masker, ScrubsThePasswordAlsoWhereItStandsWithoutItsKey) {
  Masker mask;
  mask.AddSecretsOf("Driver=FreeTDS;UID=sa;PWD={Sommer;2026}");
  const std::string text = mask("Login failed for sa with Sommer;2026 (PWD={Sommer;2026}), Sommer;2026 again");
  EXPECT_EQ(text.find("Sommer"), std::string::npos) << text;
  EXPECT_NE(text.find("PWD=***"), std::string::npos) << text;
  // Text without the secret passes unchanged.
  EXPECT_EQ(mask("Aktualisierung auf Build '19.02.4'"), "Aktualisierung auf Build '19.02.4'");
}

TEST(Masker, LeavesOrdinaryTextAloneForVeryShortPasswords) {
  Masker mask;
  mask.AddSecretsOf("UID=sa;PWD=ab");
  EXPECT_EQ(mask("table tab, PWD=ab"), "table tab, PWD=***");
}

}  // namespace
}  // namespace xemy::app
