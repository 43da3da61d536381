// A line of a database's run as the fleet reads it. An update writes about a thousand lines and
// the fleet keeps few of them whole, so a line is first looked through without being built: is
// it an object in the form line::Text writes, what are its members as written, what is its type
// (wherever the writer put it). Only a line the fleet keeps, or one in another form, is parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace xemy::app {

class ChildLine {
 public:
  // text must outlive the line.
  explicit ChildLine(std::string_view text);
  ChildLine(const ChildLine&) = delete;
  ChildLine& operator=(const ChildLine&) = delete;

  std::string_view Text() const { return text_; }
  // An object exactly as line::Text writes one: no blanks, strings escaped only where JSON
  // must (the short escapes where there are some), whole numbers of up to 18 digits, no object
  // inside it, no key twice. Parsed and written again it gives the same bytes.
  bool Plain() const { return plain_; }
  // A JSON object; other lines are passed over.
  bool IsObject() const;
  // Its "type" when that is a text, else "".
  std::string_view Type() const;
  // The object, parsed on first use (discarded when the line is no JSON).
  const nlohmann::ordered_json& Object() const;

  // A plain line's members in their order, each as written: its key (without the quotes), its
  // value, and the two with the colon between.
  std::size_t Members() const { return count_; }
  std::string_view Key(std::size_t i) const { return Span(members_[i].key, members_[i].keyEnd); }
  std::string_view Value(std::size_t i) const { return Span(members_[i].value, members_[i].end); }
  std::string_view Member(std::size_t i) const { return Span(members_[i].key - 1, members_[i].end); }
  // The index of "type" among them; Members() when there is none.
  std::size_t TypeIndex() const { return typeIndex_; }

  static constexpr std::size_t kMaxMembers = 24;  // a line with more is not plain

 private:
  struct Offsets {
    std::uint32_t key, keyEnd, value, end;
  };
  std::string_view Span(std::uint32_t from, std::uint32_t to) const { return text_.substr(from, to - from); }
  void Scan();

  std::string_view text_;
  bool plain_ = false;
  std::size_t count_ = 0;
  std::size_t typeIndex_ = 0;
  Offsets members_[kMaxMembers];
  mutable std::optional<nlohmann::ordered_json> parsed_;
};

}  // namespace xemy::app
