// Passwords never leave the program: every text that may echo a connection string goes
// through a Masker before it is printed, logged or written as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xemy::app {

// Replaces the value of every PWD= and Password= entry (key in any case, value plain or
// in braces) with "***".
std::string MaskConnectionString(std::string_view text);

// The password values of a connection string, as they would appear in a text.
std::vector<std::string> PasswordsOf(std::string_view connectionString);

// Masks connection-string entries and, once told the secrets, any other occurrence of them
// (a driver may quote the password in an error message without its key).
class Masker {
 public:
  void AddSecretsOf(std::string_view connectionString);
  std::string operator()(std::string_view text) const;
  // True when operator() leaves every text inside json as it is, judged on the JSON text as
  // written (strings escaped only where JSON must: quote, backslash, control bytes): no
  // password key and no secret shows in it. False may also mean nothing would change.
  bool LeavesJson(std::string_view json) const;

 private:
  std::vector<std::string> secrets_;
  std::vector<std::string> jsonSecrets_;  // the secrets masked anywhere, as a JSON string holds them
};

}  // namespace xemy::app
