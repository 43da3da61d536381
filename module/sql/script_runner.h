// Cuts a T-SQL script into statements at GO lines, checks that CREATE PROCEDURE/FUNCTION/
// VIEW/TRIGGER lines name the owner dbo, and runs or collects the statements.
// The script text is UTF-8 converted from Windows-1252 (see sql/codepage.h).
// CScriptRunner takes a script whole; ScriptStreamSplitter takes it in pieces, in UTF-8 or in
// Windows-1252, and holds only the piece in hand and the statement being built. Both cut by
// the same code.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/update_server.h"

namespace xemy {

// The collected statements. Their text lives in the script buffers the runner took over, so
// collecting allocates no string per statement. Not copyable: the views point into the buffers.
class StatementCollection {
 public:
  // Yields std::string_view by value.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return (*c_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    friend class StatementCollection;
    const_iterator(const StatementCollection* c, std::size_t i) : c_(c), i_(i) {}
    const StatementCollection* c_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  StatementCollection() = default;
  StatementCollection(const StatementCollection&) = delete;
  StatementCollection& operator=(const StatementCollection&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // 0-based.
  std::string_view operator[](std::size_t i) const {
    const auto [block, k] = Locate(i);
    const View& v = blocks_[block][k];
    return {v.data, v.size};
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  std::vector<std::string> ToVector() const { return {begin(), end()}; }
  bool operator==(const std::vector<std::string>& other) const {
    return size_ == other.size() && std::equal(begin(), end(), other.begin());
  }

 private:
  friend class CScriptRunner;

  // Trivial, so a new block stays untouched memory until statements fill it.
  struct View {
    const char* data;
    std::size_t size;
  };
  // Block b holds kFirstBlock << b views. Blocks are never copied or moved when the
  // collection grows, which a vector would do, touching fresh pages twice over.
  static constexpr unsigned kFirstBlockShift = 10;

  static std::pair<std::size_t, std::size_t> Locate(std::size_t i) {
    const std::size_t q = (i >> kFirstBlockShift) + 1;
    const auto block = static_cast<std::size_t>(std::bit_width(q) - 1);
    return {block, i - (((std::size_t{1} << block) - 1) << kFirstBlockShift)};
  }

  void Add(std::string_view s) {
    const auto [block, k] = Locate(size_);
    if (block == blocks_.size())
      blocks_.push_back(std::make_unique_for_overwrite<View[]>(std::size_t{1} << (block + kFirstBlockShift)));
    blocks_[block][k] = {s.data(), s.size()};
    ++size_;
  }

  // A deque never moves its elements, so the views stay valid as buffers are added.
  std::deque<std::string> buffers_;
  std::vector<std::unique_ptr<View[]>> blocks_;
  std::size_t size_ = 0;
};

namespace detail {

// Where splitting stands in a buffer of script text. The statement being built is
// [start, out); the next line to split begins at pos, and its first `searched` bytes are known
// to start no line end.
struct SplitCursor {
  std::size_t start = 0;
  std::size_t out = 0;
  std::size_t pos = 0;
  std::size_t searched = 0;
  bool inComment = false;
  bool pending = false;  // counting only: the statement being built has a line kept
};

}  // namespace detail

// How the bytes of a script are written. Every splitting rule looks at ASCII characters
// only, which both write alike, but one: the no-break space, one byte in Windows-1252 and two
// in UTF-8. So a script can be split in either, with the same statements.
enum class ScriptEncoding { kUtf8, kCp1252 };

// Receives the statements of a ScriptStreamSplitter as they are found.
class StatementSink {
 public:
  // UTF-8 text, valid only during the call.
  virtual void Statement(std::string_view text) = 0;

 protected:
  ~StatementSink() = default;
};

// Splits a script that arrives in pieces of any size, giving each statement to the sink as
// soon as its GO line (or the end of the script) is seen: the statements and the owner-check
// message are those of CScriptRunner::gbStart in check-only mode on the whole text in UTF-8.
// A Windows-1252 script is split as it is, and only the statements handed to a sink are
// converted. One buffer holds the piece in hand, the statement being built and the line the
// piece ended in; it is reused for every piece and every script, and grows only when a
// statement or a line is longer than a piece.
class ScriptStreamSplitter {
 public:
  // Without a sink the statements are only counted.
  ScriptStreamSplitter(ScriptEncoding encoding, StatementSink* sink) : encoding_(encoding), sink_(sink) {}
  ScriptStreamSplitter(const ScriptStreamSplitter&) = delete;
  ScriptStreamSplitter& operator=(const ScriptStreamSplitter&) = delete;

  // The next piece; a UTF-8 piece may end inside a character.
  bool Add(std::string_view piece);
  // Room for the next piece, up to `size` bytes, for the caller to fill (reading a file into
  // it, say, instead of into a buffer of its own) and then pass on with Added(bytes filled).
  // Valid until the next call.
  char* Room(std::size_t size);
  bool Added(std::size_t size);
  // The script ends: the line after its last line end is split as its last line.
  // Add, Added and Finish return false once the owner check has stopped the script; the
  // message is then in Message() and further pieces are ignored.
  bool Finish();

  bool Stopped() const { return stopped_; }
  // The owner check's message in UTF-8; empty while the check has passed.
  const std::string& Message() const { return message_; }
  // Statements found since the script began.
  std::size_t Statements() const { return statements_; }
  // Bytes the buffers hold room for.
  std::size_t BufferSize() const { return capacity_ + textCapacity_; }

  // Starts the next script; the buffers stay.
  void Reset();

 private:
  // Moves what is still needed to the front of the buffer and makes room for `more` bytes
  // after it; returns where they go.
  char* MakeRoom(std::size_t more);
  // Normalises the bytes added since the last call (see script_runner.cpp).
  void NormaliseAdded(bool atEnd);
  bool Split(bool atEnd);
  void Hand(std::string_view statement);

  ScriptEncoding encoding_;
  StatementSink* sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;
  std::size_t room_ = 0;  // what the last Room() gave
  std::size_t normalised_ = 0;  // the bytes before it have their tabs and no-break spaces made spaces
  detail::SplitCursor cursor_;
  std::unique_ptr<char[]> text_;  // a Windows-1252 statement converted for the sink
  std::size_t textCapacity_ = 0;
  std::size_t statements_ = 0;
  bool stopped_ = false;
  std::string message_;
  std::string check_;  // scratch of the owner check
  std::string line_;   // counting only: a line normalised for the owner check and the GO test
};

class CScriptRunner {
 public:
  CScriptRunner() = default;
  CScriptRunner(const CScriptRunner&) = delete;
  CScriptRunner& operator=(const CScriptRunner&) = delete;

  void poDBU(IUpdateServer* oDBU) { dbu_ = oDBU; }

  bool pbSaveStatementsInCollection() const { return save_; }
  void pbSaveStatementsInCollection(bool b) { save_ = b; }

  // nullptr until a gbStart in collect mode creates the collection.
  const StatementCollection* poStatementsCollection() const { return collection_ ? &*collection_ : nullptr; }
  void gResetStatementsCollection() { collection_.reset(); }

  // Returns true when the whole text was processed, false when the owner check stopped it
  // (its message then is in sOutErrMsg). Failures of gExecute are raised.
  // The text is worked on in place; in collect mode the collection keeps it, so callers that
  // are done with their text move it in.
  bool gbStart(std::string sContent, bool bNurPruefen, std::string& sOutErrMsg);

  // Runs statement lStatementNumber (1-based) of the collection; never raises.
  bool gbStartSingleScriptFromCollection(std::int32_t lStatementNumber, std::string& sOutErrMsg);
  // The number of the failure the last gbStartSingleScriptFromCollection put into its
  // message; none after a statement that went through without one.
  std::optional<std::int32_t> LastFailureNumber() const { return lastFailureNumber_; }

 private:
  IUpdateServer* dbu_ = nullptr;
  bool save_ = false;
  std::optional<std::int32_t> lastFailureNumber_;
  std::optional<StatementCollection> collection_;
};

}  // namespace xemy
