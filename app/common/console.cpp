#include "app/common/console.h"

namespace xemy::app {

namespace {

constexpr std::string_view kEraseLine = "\r\x1b[2K";

}  // namespace

void Console::Record(std::ostream& stream, std::string_view text) {
  ClearBar();
  // Records of stdout still in its buffer go first, as they were written first.
  if (&stream != &out_) out_.flush();
  // One piece per record: a stream that writes it in parts (a full buffer, an unbuffered
  // stderr) could otherwise let a line of the other stream in between.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
  Check(stream);
}

void Console::Check(std::ostream& stream) {
  if (stream) return;
  // Later records still get their try; the loss is remembered.
  if (&stream == &out_) outLost_ = true;
  stream.clear();
}

bool Console::OutLost() {
  out_.flush();
  Check(out_);
  return outLost_;
}

void Console::OutBuffered(std::string_view text) {
  ClearBar();
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (text.empty() || text.back() != '\n') out_.put('\n');
  Check(out_);
}

void Console::Bar(std::string_view line) {
  if (!terminal_) return;
  std::string drawn;
  drawn.reserve(kEraseLine.size() + line.size());
  drawn.append(kEraseLine).append(line);
  out_.write(drawn.data(), static_cast<std::streamsize>(drawn.size()));
  out_.flush();
  Check(out_);
  barShown_ = true;
}

void Console::ClearBar() {
  if (!barShown_) return;
  out_.write(kEraseLine.data(), static_cast<std::streamsize>(kEraseLine.size()));
  out_.flush();
  barShown_ = false;
}

void Console::KeepBar() {
  if (!barShown_) return;
  out_.put('\n');
  out_.flush();
  barShown_ = false;
}

}  // namespace xemy::app
