#include "app/common/mask.h"

#include <algorithm>
#include <cctype>

namespace xemy::app {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Matches "pwd" or "password" (any case) at pos, as a whole key.
std::size_t KeyLength(std::string_view s, std::size_t pos) {
  for (std::string_view key : {std::string_view("password"), std::string_view("pwd")}) {
    if (pos + key.size() > s.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) same = Lower(s[pos + i]) == key[i];
    if (same && (pos == 0 || !IsKeyChar(s[pos - 1]))) return key.size();
  }
  return 0;
}

// The end of a value starting at pos: a braced value ends after its closing brace ("}}"
// stands for one brace inside), a plain one at ';' or the end.
std::size_t ValueEnd(std::string_view s, std::size_t pos) {
  if (pos < s.size() && s[pos] == '{') {
    std::size_t i = pos + 1;
    while (i < s.size()) {
      if (s[i] == '}') {
        if (i + 1 < s.size() && s[i + 1] == '}') {
          i += 2;
          continue;
        }
        return i + 1;
      }
      ++i;
    }
    return s.size();  // an unclosed brace hides everything after it
  }
  const std::size_t semi = s.find(';', pos);
  return semi == std::string_view::npos ? s.size() : semi;
}

struct Entry {
  std::size_t valueBegin;
  std::size_t valueEnd;
};

std::vector<Entry> PasswordEntries(std::string_view s) {
  std::vector<Entry> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t key = KeyLength(s, i);
    if (!key) {
      ++i;
      continue;
    }
    std::size_t j = i + key;
    while (j < s.size() && s[j] == ' ') ++j;
    if (j >= s.size() || s[j] != '=') {
      i += key;
      continue;
    }
    ++j;
    while (j < s.size() && s[j] == ' ') ++j;
    const std::size_t end = ValueEnd(s, j);
    out.push_back({j, end});
    i = std::max(end, j + 1);
  }
  return out;
}

constexpr std::size_t kMinFreeSecret = 4;

}  // namespace

std::string MaskConnectionString(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (const Entry& e : PasswordEntries(text)) {
    out.append(text.substr(copied, e.valueBegin - copied));
    out += "***";
    copied = e.valueEnd;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> PasswordsOf(std::string_view connectionString) {
  std::vector<std::string> out;
  for (const Entry& e : PasswordEntries(connectionString)) {
    std::string_view v = connectionString.substr(e.valueBegin, e.valueEnd - e.valueBegin);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v.empty()) continue;
    out.emplace_back(v);
    // The driver may echo a braced value without its braces.
    if (v.size() >= 2 && v.front() == '{' && v.back() == '}') {
      std::string inner(v.substr(1, v.size() - 2));
      for (std::size_t p = inner.find("}}"); p != std::string::npos; p = inner.find("}}", p + 1)) inner.erase(p, 1);
      if (!inner.empty()) out.push_back(std::move(inner));
    }
  }
  return out;
}

void Masker::AddSecretsOf(std::string_view connectionString) {
  for (auto& s : PasswordsOf(connectionString))
    if (std::find(secrets_.begin(), secrets_.end(), s) == secrets_.end()) secrets_.push_back(std::move(s));
  // Longest first, so a secret that contains another is replaced whole.
  std::sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string Masker::operator()(std::string_view text) const {
  std::string out = MaskConnectionString(text);
  for (const auto& secret : secrets_) {
    // A very short password would match ordinary text everywhere; its key=value form is
    // masked above, and that is the only place it can be told apart.
    if (secret.size() < kMinFreeSecret) continue;
    for (std::size_t p = out.find(secret); p != std::string::npos; p = out.find(secret, p + 3)) out.replace(p, secret.size(), "***");
  }
  return out;
}

}  // namespace xemy::app
