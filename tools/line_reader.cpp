/*
 * Splits the bytes of a file descriptor into lines, using one buffer whose unread bytes lie
 * between begin_ and end_. next searches the buffered bytes for '\n' and calls fill when it finds
 * none. fill first moves the unread bytes to the front, then grows the buffer, never beyond
 * maxLine_ plus one chunk. A line that grows past maxLine_ without a '\n' goes to skipRestOfLine,
 * which reads and drops bytes up to the next '\n'.
 */
#include "line_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace metricstypes::tool {
namespace {

// The least one read asks for: large enough that a file is read in few system calls.
constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

LineReader::LineReader(int fd, std::size_t maxLine) : fd_(fd), maxLine_(maxLine) {}

LineReader::Result LineReader::next(std::string_view& line) {
  // Searching resumes after the bytes already checked, so a long line is not searched again from
  // its start after each fill.
  std::size_t scanned = 0;  // bytes after begin_ known to hold no '\n'
  for (;;) {
    const char* const from = buffer_.get() + begin_;
    const void* found = end_ > begin_ + scanned
                            ? std::memchr(from + scanned, '\n', end_ - begin_ - scanned)
                            : nullptr;
    if (found) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - from);
      // begin_ moves past the '\n' before the length test, so a too-long line that lies whole in
      // the buffer is already skipped.
      begin_ += length + 1;
      if (length > maxLine_) return Result::tooLong;
      line = std::string_view(from, length);
      return Result::line;
    }
    scanned = end_ - begin_;
    // With maxLine_ 10 and 11 buffered bytes without a '\n', the line cannot fit, so the rest of
    // it is dropped.
    if (scanned > maxLine_) {
      skipRestOfLine();
      return Result::tooLong;
    }
    // fill returns false only at end of input, because read errors throw; any leftover bytes then
    // form a final line without '\n'.
    if (atEnd_ || !fill()) {
      if (begin_ == end_) return Result::end;
      line = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = end_;
      return Result::line;
    }
  }
}

bool LineReader::fill() {
  if (capacity_ - end_ < kChunk && begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < kChunk) {
    // At most maxLine_ bytes are pending here, so the buffer never outgrows maxLine_ + kChunk.
    const std::size_t capacity =
        std::min(std::max(2 * capacity_, end_ + kChunk), maxLine_ + kChunk);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy(buffer_.get() + begin_, buffer_.get() + end_, grown.get());
    end_ -= begin_;
    begin_ = 0;
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  ssize_t count = 0;
  do {
    count = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw std::system_error(errno, std::generic_category());
  if (count == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(count);
  bytesRead_ += static_cast<std::uint64_t>(count);
  return true;
}

void LineReader::skipRestOfLine() {
  // Everything buffered belongs to the long line, so the buffer is emptied and refilled from
  // offset 0.
  begin_ = end_ = 0;
  while (fill()) {
    if (const void* found = std::memchr(buffer_.get(), '\n', end_)) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.get()) + 1;
      return;
    }
    end_ = 0;
  }
}

}  // namespace metricstypes::tool
