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

// A text as it stands inside a JSON string: quote, backslash and control bytes escaped, the
// short forms where there are some, everything else as it is.
std::string JsonEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// "pwd" or "password" in any case, anywhere: where a password entry could begin.
bool MentionsPasswordKey(std::string_view s) {
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };  // exact for letters
  const char* p = s.data();
  const char* const end = p + s.size();
  for (; end - p >= 3; ++p) {
    if (lower(*p) != 'p') continue;
    if (lower(p[1]) == 'w' && lower(p[2]) == 'd') return true;
    if (end - p >= 8 && lower(p[1]) == 'a' && lower(p[2]) == 's' && lower(p[3]) == 's' && lower(p[4]) == 'w' &&
        lower(p[5]) == 'o' && lower(p[6]) == 'r' && lower(p[7]) == 'd')
      return true;
  }
  return false;
}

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
  jsonSecrets_.clear();
  for (const auto& s : secrets_)
    if (s.size() >= kMinFreeSecret) jsonSecrets_.push_back(JsonEscaped(s));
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

bool Masker::LeavesJson(std::string_view json) const {
  // A password entry needs its key, which no escape can hide; a secret inside a string shows
  // in the JSON text as its escaped form.
  if (MentionsPasswordKey(json)) return false;
  for (const auto& secret : jsonSecrets_)
    if (json.find(secret) != std::string_view::npos) return false;
  return true;
}

}  // namespace xemy::app
