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

// Judged on JSON text: a password key in any case, or a secret as a JSON string holds it
// (escaped), means masking may change something; a short secret alone does not.
TEST(Masker, LeavesJsonUnlessAPasswordKeyOrASecretShowsInIt) {
  Masker mask;
  mask.AddSecretsOf("UID=sa;PWD={Som\"mer\n26};Password=ab");
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"status","value":"Aktualisierung auf Build '19.02.4'"})", true},
      {R"({"value":"Server=db;PWD=x"})", false},
      {R"({"value":"the pAsSwOrD is wrong"})", false},
      {R"({"Pwd":1})", false},
      {R"({"value":"login failed: Som\"mer\n26"})", false},
      {R"({"value":["Som","mer"],"n":26})", true},
      {R"({"value":"table tab ab"})", true},
      {R"({"value":"p w d, pass word"})", true},
  };
  for (const auto& [json, leaves] : cases) EXPECT_EQ(mask.LeavesJson(json), leaves) << json;
}

}  // namespace
}  // namespace xemy::app
