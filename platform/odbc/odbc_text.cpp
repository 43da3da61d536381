/*
 * Converts text between UTF-8 and the UTF-16 of the wide ODBC API, turning every malformed
 * sequence into U+FFFD, and reads and rewrites connection strings. ForEachAttribute is the one
 * splitter: it walks "key=value;" parts, honouring braced values, and hands each part to a
 * callback. SplitConnectionString, MaskConnectionString, WithApplicationName and PasswordOf all
 * build on it, so they agree on where a value ends. ScrubSecret then removes a known password from
 * free text such as driver messages.
 */
#include "platform/odbc/odbc_text.h"

#include <cctype>
#include <cstdint>

namespace xemy::odbc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes cp as one to four bytes chosen by its range. For example, U+00E9 becomes 0xC3 0xA9.
// Callers pass no surrogates: Utf16ToUtf8 replaces lone ones first.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Upper(std::string_view s) {
  std::string r;
  // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values,
  // which it does not accept.
  for (char c : s) r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

struct Attribute {
  std::string_view key;       // as written, untrimmed
  std::string_view rawValue;  // as written, braces included
  bool hasValue = false;
};

// Splits "k=v;k={v;v};..." the way driver managers read it: a value opening with '{' runs to
// the '}' that is not doubled, whatever it contains.
template <class F>
void ForEachAttribute(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    // A part ends at the first '=' or ';'. With no '=' before the ';', the part is a key without a
    // value, so "A;B=1" yields "A" and then "B" with "1".
    std::size_t eq = s.find_first_of("=;", i);
    if (eq == std::string_view::npos || s[eq] == ';') {
      std::size_t end = eq == std::string_view::npos ? s.size() : eq;
      // The flag tells whether a ';' closed the part, which lets MaskConnectionString rebuild the
      // separators exactly. An empty part such as the middle of ";;" comes through as an empty
      // key.
      f(Attribute{s.substr(i, end - i), {}, false}, end < s.size());
      i = end + 1;
      continue;
    }
    std::size_t v = eq + 1;
    std::size_t vs = v;
    while (vs < s.size() && s[vs] == ' ') ++vs;
    std::size_t end;
    // Spaces before '{' are skipped only to detect the brace. rawValue still starts right after
    // '=' and keeps them.
    if (vs < s.size() && s[vs] == '{') {
      end = vs + 1;
      while (end < s.size()) {
        if (s[end] == '}') {
          // "}}" is a literal brace inside the value. A brace that is never closed runs the value
          // to the end of the string.
          if (end + 1 < s.size() && s[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      // Text between the closing brace and the next ';' still belongs to this value.
      end = std::min(s.find(';', end), s.size());
    } else {
      end = std::min(s.find(';', v), s.size());
    }
    f(Attribute{s.substr(i, eq - i), s.substr(v, end - v), true}, end < s.size());
    i = end + 1;
  }
}

bool IsPasswordKey(std::string_view key) {
  const std::string k = Upper(Trim(key));
  return k == "PWD" || k == "PASSWORD";
}

}  // namespace

std::vector<ConnectionAttribute> SplitConnectionString(std::string_view s) {
  std::vector<ConnectionAttribute> out;
  ForEachAttribute(s, [&](const Attribute& a, bool) { out.push_back({a.key, a.rawValue, a.hasValue}); });
  return out;
}

std::optional<std::string> ConnectionValue(std::string_view value) {
  // A value containing '}' can still stand bare, for example "a}b". Only a value that needs braces
  // is refused for holding '}'. " x" becomes "{ x}".
  const bool bare = value.find(';') == std::string_view::npos && (value.empty() || value.front() != '{') &&
                    Trim(value).size() == value.size();
  if (bare) return std::string(value);
  if (value.find('}') != std::string_view::npos) return std::nullopt;
  return "{" + std::string(value) + "}";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    char32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4;
    } else {
      // A continuation byte or a byte from 0xF8 up cannot start a sequence: one U+FFFD, then the
      // next byte.
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input fails too. On any failure only the lead byte is
    // consumed, so a valid character right after a broken lead byte survives.
    bool ok = i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms and surrogate code points are invalid UTF-8 as well.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by length. C0 80 decodes to 0, below 0x80, so it is rejected and yields two
    // U+FFFD: one for C0, one for the stray 80.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    // For example, U+1F600 minus 0x10000 is 0xF600. That gives the high unit 0xD800 + 0x3D =
    // 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    // Only a high surrogate directly followed by a low one forms a pair. A lone surrogate of
    // either kind becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string MaskConnectionString(std::string_view s) {
  std::string out;
  ForEachAttribute(s, [&](const Attribute& a, bool separatorFollows) {
    out.append(a.key);
    if (a.hasValue) {
      out += '=';
      // The whole raw value is replaced, braces included, so "PWD={a;b}" comes out as "PWD=***".
      out += IsPasswordKey(a.key) ? std::string_view("***") : a.rawValue;
    }
    if (separatorFollows) out += ';';
  });
  return out;
}

std::string WithApplicationName(std::string_view s, std::string_view application) {
  bool named = false;
  ForEachAttribute(s, [&](const Attribute& a, bool) {
    const std::string k = Upper(Trim(a.key));
    // A key-only "APP" without '=' does not count as naming an application.
    if (a.hasValue && (k == "APP" || k == "APPLICATION NAME")) named = true;
  });
  if (named || application.empty()) return std::string(s);
  std::string out(s);
  if (!Trim(out).empty() && Trim(out).back() != ';') out += ';';
  // Braces only where the name needs them, and a closing ';' in any case: FreeTDS takes a
  // braced value that ends the string up to its end, closing brace included.
  const bool plain = application.find_first_of(";{}=") == std::string_view::npos &&
                     Trim(application).size() == application.size();
  if (plain) return out + "APP=" + std::string(application) + ";";
  out += "APP={";
  for (char c : application) {
    out += c;
    // A '}' is doubled inside braces, so "a}b" is written as APP={a}}b};.
    if (c == '}') out += '}';
  }
  return out + "};";
}

std::string PasswordOf(std::string_view s) {
  std::string pwd;
  ForEachAttribute(s, [&](const Attribute& a, bool) {
    if (!a.hasValue || !IsPasswordKey(a.key)) return;
    std::string_view v = Trim(a.rawValue);
    if (!v.empty() && v.front() == '{') {
      v.remove_prefix(1);
      if (!v.empty() && v.back() == '}') v.remove_suffix(1);
      // Each password attribute overwrites the previous one, so the last one in the string wins,
      // in both branches.
      pwd.clear();
      for (std::size_t i = 0; i < v.size(); ++i) {
        pwd += v[i];
        if (v[i] == '}' && i + 1 < v.size() && v[i + 1] == '}') ++i;
      }
    } else {
      pwd = std::string(v);
    }
  });
  return pwd;
}

std::string ScrubSecret(std::string text, std::string_view secret) {
  // An empty secret would match at every position, so the text is returned unchanged.
  if (secret.empty()) return text;
  // The search resumes after the inserted "***", so a secret made of asterisks is not found again
  // inside its own replacement.
  for (std::size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
    text.replace(pos, secret.size(), "***");
  return text;
}

}  // namespace xemy::odbc
