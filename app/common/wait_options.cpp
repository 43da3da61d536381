#include "app/common/wait_options.h"

#include <fmt/format.h>

namespace xemy::app {

bool IsWaitOption(const std::string& option) { return option == "--lock-wait" || option == "--server-timeout"; }

std::optional<std::string> WaitSecondsMistake(const std::string& option, const std::string& text) {
  const bool lockWait = option == "--lock-wait";
  const std::string range = lockWait ? "0 (wait without limit) to 2147483" : "1 to 2147483";
  bool digits = !text.empty();
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits)
    return fmt::format("'{}' is no number of seconds: write whole seconds from {}.", text, range);
  // Leading zeros are harmless; the number itself decides.
  const auto first = text.find_first_not_of('0');
  const std::string number = first == std::string::npos ? "0" : text.substr(first);
  if (number.size() > 7 || std::stoll(number) > kMaxWaitSeconds)
    return fmt::format("{} seconds is more than the server can take (it holds the wait in milliseconds in a 32-bit "
                       "number): at most 2147483 seconds, about 24 days.",
                       number);
  if (!lockWait && number == "0")
    return std::string("0 seconds would give up on the server before it could answer: write 1 or more seconds.");
  return std::nullopt;
}

std::optional<std::string> WaitOptionMistake(const std::string& option, const std::string& text) {
  if (const auto mistake = WaitSecondsMistake(option, text)) return option + ": " + *mistake;
  return std::nullopt;
}

}  // namespace xemy::app
