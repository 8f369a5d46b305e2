// Reads a file descriptor one line at a time through a single buffer, so that memory stays
// bounded by the longest line allowed whatever the size of the input.
#ifndef METRICSTYPES_TOOLS_LINE_READER_HPP
#define METRICSTYPES_TOOLS_LINE_READER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace metricstypes::tool {

class LineReader {
 public:
  enum class Result {
    line,     // `line` holds the next line, without its '\n'
    tooLong,  // the next line is longer than the limit; it has been skipped whole
    end,      // no more input
  };

  // Reads `fd` (not closed here); lines longer than `maxLine` bytes are never held whole.
  LineReader(int fd, std::size_t maxLine);

  // The next line. A final line without '\n' counts as a line. `line` stays valid until the next
  // call. Throws std::system_error when reading fails.
  Result next(std::string_view& line);

  // The bytes read from `fd` so far.
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  // Reads once into the free end of the buffer, first making room for at least one chunk; false
  // at the end of the input.
  bool fill();
  // Drops the rest of a line that is too long, up to and including its '\n'.
  void skipRestOfLine();

  int fd_;
  std::size_t maxLine_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool atEnd_ = false;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace metricstypes::tool

#endif  // METRICSTYPES_TOOLS_LINE_READER_HPP
