// The line sources: a file descriptor read through a buffer per batch, and text in memory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "metricstypes/lines.hpp"

namespace metricstypes {
namespace {

// A read asks for at most this much, so that the start of the next batch that a batch's buffer
// holds past its last line, copied into the next buffer, stays small.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// Reads once into `room` bytes at `into`: how many were read, 0 at the end of the input.
std::size_t readSome(int fd, char* into, std::size_t room) {
  ssize_t count = 0;
  do {
    count = ::read(fd, into, room);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw std::system_error(errno, std::generic_category());
  return static_cast<std::size_t>(count);
}

// Whether a batch of `count` lines and `bytes` of text takes no more lines.
bool full(std::size_t count, std::size_t bytes) {
  return count >= kBatchLines || bytes >= kBatchBytes;
}

}  // namespace

// The text of one batch's lines, and the start of the next.
struct FileLines::Buffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;

  void resize(std::size_t wanted) {
    data = std::make_unique_for_overwrite<char[]>(wanted);
    capacity = wanted;
  }
};

FileLines::FileLines(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

FileLines::~FileLines() = default;

bool FileLines::read(LineBatch& batch) {
  batch.source = name_;
  if (buffers_.size() <= batch.slot) buffers_.resize(batch.slot + 1);
  Buffer& buffer = buffers_[batch.slot];
  // A batch's text and one read fit; a buffer grown for a long line is given back.
  const std::size_t normal = kBatchBytes + kReadChunk;
  const std::size_t wanted = std::max(normal, carry_.size() + kReadChunk);
  if (buffer.capacity < wanted || (buffer.capacity > normal && wanted == normal)) {
    buffer.resize(wanted);
  }
  std::copy(carry_.begin(), carry_.end(), buffer.data.get());
  std::size_t size = carry_.size();
  carry_.clear();
  std::size_t begin = 0;    // where the next line starts
  std::size_t scanned = 0;  // bytes after begin known to hold no '\n'
  std::size_t bytes = 0;    // the text of the lines taken
  std::vector<Line>& lines = batch.lines;
  while (!full(lines.size(), bytes)) {
    char* const from = buffer.data.get() + begin;
    const auto* found =
        static_cast<const char*>(std::memchr(from + scanned, '\n', size - begin - scanned));
    if (found != nullptr) {
      const auto length = static_cast<std::size_t>(found - from);
      begin += length + 1;
      scanned = 0;
      if (skipping_) {
        skipping_ = false;  // the end of a line already reported as too long
      } else if (length > kMaxLine) {
        lines.push_back({++number_, {}, true});
      } else {
        lines.push_back({++number_, {from, length}, false});
        bytes += length;
      }
      continue;
    }
    scanned = size - begin;
    if (scanned > kMaxLine && !skipping_) {
      lines.push_back({++number_, {}, true});
      skipping_ = true;
    }
    if (skipping_) {
      // Nothing of a line too long is kept.
      size = begin;
      scanned = 0;
    }
    if (atEnd_) {
      if (begin < size) {
        lines.push_back({++number_, {from, size - begin}, false});
        begin = size;
      }
      break;
    }
    if (buffer.capacity - size < kReadChunk) {
      // The batch ends before a line that its buffer cannot take whole.
      if (!lines.empty()) break;
      // A line longer than a batch: a buffer of its own, as large as the line allowed and one
      // read. No line views the buffer yet.
      const std::size_t capacity = std::min(
          std::max(2 * buffer.capacity, size - begin + kReadChunk), kMaxLine + 1 + kReadChunk);
      Buffer grown;
      grown.resize(capacity);
      std::copy(buffer.data.get() + begin, buffer.data.get() + size, grown.data.get());
      size -= begin;
      begin = 0;
      buffer = std::move(grown);
    }
    const std::size_t count =
        readSome(fd_, buffer.data.get() + size, std::min(kReadChunk, buffer.capacity - size));
    atEnd_ = count == 0;
    size += count;
    bytesRead_ += count;
  }
  carry_.assign(buffer.data.get() + begin, size - begin);
  return !lines.empty();
}

TextLines::TextLines(std::string_view text, std::string name, std::uint64_t firstNumber)
    : rest_(text), name_(std::move(name)), number_(firstNumber) {}

TextLines::~TextLines() = default;

bool TextLines::read(LineBatch& batch) {
  batch.source = name_;
  std::size_t bytes = 0;
  while (!rest_.empty() && !full(batch.lines.size(), bytes)) {
    const std::size_t end = std::min(rest_.find('\n'), rest_.size());
    batch.lines.push_back({number_++, rest_.substr(0, end), false});
    bytes += end;
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
  }
  return !batch.lines.empty();
}

}  // namespace metricstypes
