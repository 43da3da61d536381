#include "app/fleet/child_line.h"

#include <limits>

#include "app/protocol/line_protocol.h"

namespace xemy::app {

namespace {

// Each step takes the position of a value's first byte and returns the position past its end,
// or nullptr where the text is not in the form line::Text writes (which may still be JSON: the
// parser decides then).

constexpr int kMaxDepth = 16;

// One UTF-8 sequence starting with a byte >= 0x80, as the parser accepts it: no overlong
// forms, no surrogates, nothing past U+10FFFF.
const char* ScanUtf8(const char* p, const char* end) {
  const auto c = static_cast<unsigned char>(*p);
  int follow = 2;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    follow = 1;
  } else if (c == 0xE0) {
    low = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
  } else if (c == 0xED) {
    high = 0x9F;
  } else if (c == 0xF0) {
    follow = 3;
    low = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    follow = 3;
  } else if (c == 0xF4) {
    follow = 3;
    high = 0x8F;
  } else {
    return nullptr;
  }
  if (end - p <= follow) return nullptr;
  const auto second = static_cast<unsigned char>(p[1]);
  if (second < low || second > high) return nullptr;
  for (int i = 2; i <= follow; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x80 || b > 0xBF) return nullptr;
  }
  return p + follow + 1;
}

// A string, p at its opening quote. The escapes line::Text writes and no others: \" \\ and the
// short forms, \u00XX (lower-case hex) for the other control bytes only.
const char* ScanString(const char* p, const char* end) {
  ++p;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    if (c < 0x80 && c != '\\') {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      p = ScanUtf8(p, end);
      if (!p) return nullptr;
      continue;
    }
    if (end - p < 2) return nullptr;
    switch (p[1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': p += 2; continue;
      case 'u': break;
      default: return nullptr;
    }
    if (end - p < 6 || p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1')) return nullptr;
    int code = (p[4] - '0') * 16;
    if (p[5] >= '0' && p[5] <= '9')
      code += p[5] - '0';
    else if (p[5] >= 'a' && p[5] <= 'f')
      code += p[5] - 'a' + 10;
    else
      return nullptr;
    if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return nullptr;  // short form
    p += 6;
  }
  return nullptr;
}

// A whole number as written back: no "-0", no leading zero, no more digits than every
// integer type holds (a longer one is read as a floating-point number).
const char* ScanNumber(const char* p, const char* end) {
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  if (p == end || *p < '0' || *p > '9') return nullptr;
  if (*p == '0') {
    if (negative) return nullptr;
    ++p;
  } else {
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  // A fraction or an exponent (written back in the shortest form, maybe otherwise) stops the
  // line where a separator belongs.
  return p - digits > 18 ? nullptr : p;
}

const char* ScanWord(const char* p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return nullptr;
  return p + word.size();
}

const char* ScanValue(const char* p, const char* end, int depth);

const char* ScanArray(const char* p, const char* end, int depth) {
  ++p;
  if (p < end && *p == ']') return p + 1;
  if (depth >= kMaxDepth) return nullptr;
  for (;;) {
    p = ScanValue(p, end, depth + 1);
    if (!p || p == end) return nullptr;
    if (*p == ']') return p + 1;
    if (*p != ',') return nullptr;
    ++p;
  }
}

// An object inside a line is not plain: its keys would need the same checks as the line's own.
const char* ScanValue(const char* p, const char* end, int depth) {
  if (p == end) return nullptr;
  switch (*p) {
    case '"': return ScanString(p, end);
    case '[': return ScanArray(p, end, depth);
    case 't': return ScanWord(p, end, "true");
    case 'f': return ScanWord(p, end, "false");
    case 'n': return ScanWord(p, end, "null");
    case '-': return ScanNumber(p, end);
    default: return *p >= '0' && *p <= '9' ? ScanNumber(p, end) : nullptr;
  }
}

}  // namespace

ChildLine::ChildLine(std::string_view text) : text_(text) { Scan(); }

void ChildLine::Scan() {
  plain_ = false;
  count_ = 0;
  if (text_.size() < 2 || text_.size() > std::numeric_limits<std::uint32_t>::max() || text_.front() != '{') return;
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin + 1;
  if (*p != '}') {
    for (;;) {
      if (p == end || *p != '"' || count_ == kMaxMembers) return;
      const char* key = p + 1;
      p = ScanString(p, end);
      if (!p || p == end || *p != ':') return;
      const char* keyEnd = p - 1;
      const char* value = p + 1;
      p = ScanValue(value, end, 0);
      if (!p || p == end) return;
      // A key twice: the parser keeps the last value in the first one's place.
      const std::string_view name(key, static_cast<std::size_t>(keyEnd - key));
      for (std::size_t i = 0; i < count_; ++i)
        if (Key(i) == name) return;
      members_[count_++] = {static_cast<std::uint32_t>(key - begin), static_cast<std::uint32_t>(keyEnd - begin),
                            static_cast<std::uint32_t>(value - begin), static_cast<std::uint32_t>(p - begin)};
      if (*p == '}') break;
      if (*p != ',') return;
      ++p;
    }
  }
  if (p + 1 != end) return;
  plain_ = true;
  typeIndex_ = count_;
  for (std::size_t i = 0; i < count_; ++i)
    if (Key(i) == line::kType) typeIndex_ = i;
}

const nlohmann::ordered_json& ChildLine::Object() const {
  if (!parsed_) parsed_ = nlohmann::ordered_json::parse(text_, nullptr, false);
  return *parsed_;
}

bool ChildLine::IsObject() const { return plain_ || Object().is_object(); }

std::string_view ChildLine::Type() const {
  if (plain_) {
    if (typeIndex_ == count_) return {};
    const std::string_view v = Value(typeIndex_);
    // A text written without escapes is the text itself; one with them is read by the parser.
    if (v.front() != '"') return {};
    if (v.find('\\') == std::string_view::npos) return v.substr(1, v.size() - 2);
  }
  const auto& j = Object();
  if (!j.is_object()) return {};
  const auto it = j.find(line::kType);
  return it != j.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

}  // namespace xemy::app
