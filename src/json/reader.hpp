// The decoder's view of a JSON document: simdjson's on-demand parser, with every failure turned
// into a DecodeError that names the JSON Pointer path and byte offset of the offending value, and
// with the nesting depth counted against DecodeOptions::maxDepth.
#ifndef METRICSTYPES_SRC_JSON_READER_HPP
#define METRICSTYPES_SRC_JSON_READER_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <unordered_set>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "metricstypes/json_decode.hpp"

namespace metricstypes::detail {

namespace ondemand = simdjson::ondemand;

struct Scan;

// What simdjson's error means, as the decoder's messages say it.
std::string describe(simdjson::error_code error);

class Reader {
 public:
  Reader(std::string_view json, const DecodeOptions& options);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const DecodeOptions& options() const { return options_; }

  // The document's root, which every JSON form has as an object; counts one level.
  ondemand::object rootObject();
  // The document's root as a value: an object or an array (an envelope's pointers may index
  // arrays); a scalar root is refused as not an object. Counts no level: object() and array()
  // count it.
  ondemand::value rootValue();
  // Fails unless nothing but white space follows the root value.
  void expectEnd();
  // Starts the document again from its root, for a second walk once the first has read it
  // whole; what the first unescaped is dropped.
  void rewind();

  // The object or array `value` holds; each counts one level toward maxDepth until left().
  ondemand::object object(ondemand::value& value);
  ondemand::array array(ondemand::value& value);
  void left() { --depth_; }

  // The member's name, unescaped, and where it stands in the input.
  struct Key {
    std::string_view name;
    const char* at;
  };
  Key key(ondemand::field& member);

  // Scalars, each read whole or rejected with a message naming what was expected.
  template <class Integer>
  Integer integer(ondemand::value& value);
  double number(ondemand::value& value);
  bool boolean(ondemand::value& value);
  std::string_view string(ondemand::value& value);
  std::chrono::system_clock::time_point time(ondemand::value& value);
  // True, having read it, when `value` is null.
  bool null(ondemand::value& value);
  // The enumerator whose wire string `value` holds, looked up by `inverse`.
  template <class Enum>
  Enum wireString(ondemand::value& value, tl::optional<Enum> (*inverse)(std::string_view),
                  std::string_view enumeration);
  // An enumerator given by its name, looked up by `inverse`, or by its integer; `member` names
  // the value in the message about an unknown name.
  template <class Enum>
  Enum nameOrInteger(ondemand::value& value, tl::optional<Enum> (*inverse)(std::string_view),
                     std::string_view member);

  // Counts the array element or map entry `value` against maxElements.
  void countElement(ondemand::value& value) {
    if (++elements_ > options_.maxElements) failElementCount(position(value));
  }

  // Reads and validates any JSON value without keeping it (an ignored unknown member).
  void skip(ondemand::value& value);

  // The JSON Pointer path to the value being read: a member name or an array index per level,
  // kept by the cursors (json/cursor.hpp).
  void pushKey(std::string_view key) { path_.push_back(Segment{key, 0}); }
  void pushIndex(std::size_t index) { path_.push_back(Segment{{}, index + 1}); }
  void pop() { path_.pop_back(); }
  // The path as DecodeNotes::skipped writes it: every array index "*".
  std::string pathPattern() const;
  // The notes to fill for the record's own object: options().notes the first time, null after.
  DecodeNotes* notesForRecord() { return std::exchange(recordNotes_, nullptr); }

  // Throws DecodeError with the current path and the offset of `at` in the input.
  [[noreturn]] void fail(const char* at, const std::string& message) const;
  // Rejects a member whose name another member of the same object has.
  [[noreturn]] void failDuplicate(const Key& key) const;
  // Rejects a document without a value at the JSON Pointer whose unescaped reference tokens
  // these are: the pointer is the path, the offset 0.
  [[noreturn]] void failMissing(const std::vector<std::string>& tokens);
  // Throws for a simdjson error (std::bad_alloc for an allocation failure).
  [[noreturn]] void fail(const char* at, simdjson::error_code error) const;

  // Where `value` starts, and where the name of a member not yet read starts.
  static const char* position(ondemand::value& value) { return value.raw_json_token().data(); }
  static const char* position(ondemand::field& member) { return member.key().raw() - 1; }
  // Where the iteration stands: for errors met while moving through the document.
  const char* here();

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;  // 1 + the array index, 0 for a member name
  };

  // The JSON Pointer that `segments` spell.
  static std::string pointer(const std::vector<Segment>& segments);
  // For input that simdjson refused or ran out of: fails with "input ended early" and the path
  // of what was being read, when the input was cut short.
  void failIfCutShort() const;
  // Fails at byte `offset` of input that simdjson refused, with the path of what is being read
  // there, or at a backslash outside strings (see Scan) before it.
  [[noreturn]] void failScanned(const Scan& whole, std::size_t offset, std::string message) const;
  // `raw`, unescaped into the workspace's string buffer.
  std::string_view unescape(ondemand::raw_json_string raw, const char* at);
  bool isString(ondemand::value& value);
  // Rejects a value of the wrong kind, or a stray comma, colon or bracket where a value belongs.
  [[noreturn]] void failKind(const char* at, std::string_view expected) const;
  [[noreturn]] void failElementCount(const char* at) const;
  // Rejects a value that get_int64 or get_uint64 refused: an integer beyond `bits` bits, a
  // number with a fraction or exponent, or no number at all.
  [[noreturn]] void failInteger(std::string_view token, int bits, bool isSigned,
                                simdjson::error_code error) const;

  // The padded copy of the input that simdjson requires, and the parser.
  // Strings are unescaped into `strings`, never into the parser's own buffer: simdjson 3.0
  // does not check that allocation and would write through a null pointer after it failed.
  struct Workspace {
    std::vector<char> text;
    std::vector<std::uint8_t> strings;
    ondemand::parser parser;
    bool inUse = false;
  };
  static Workspace& workspaceFor(std::size_t size, std::unique_ptr<Workspace>& owned);
  // Marks a workspace in use for as long as it lives.
  struct Claim {
    explicit Claim(Workspace& claimed) : workspace(claimed) { workspace.inUse = true; }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { workspace.inUse = false; }
    Workspace& workspace;
  };

  const DecodeOptions& options_;
  std::unique_ptr<Workspace> owned_;
  Workspace& workspace_;
  Claim claim_;
  std::string_view input_;    // the copy, without its padding
  std::uint8_t* nextString_;  // where the next unescaped string goes
  ondemand::document document_;
  std::size_t depth_ = 0;
  std::size_t elements_ = 0;  // array elements and map entries read so far
  std::vector<Segment> path_;
  DecodeNotes* recordNotes_ = options_.notes;
};

template <class Integer>
Integer Reader::integer(ondemand::value& value) {
  using Limits = std::numeric_limits<Integer>;
  const std::string_view at = value.raw_json_token();
  if constexpr (Limits::is_signed) {
    std::int64_t read = 0;
    if (const auto error = value.get_int64().get(read)) {
      failInteger(at, Limits::digits + 1, true, error);
    }
    if constexpr (sizeof(Integer) < sizeof read) {
      if (read < Limits::min() || read > Limits::max()) {
        failInteger(at, Limits::digits + 1, true, simdjson::NUMBER_OUT_OF_RANGE);
      }
    }
    return static_cast<Integer>(read);
  } else {
    std::uint64_t read = 0;
    if (const auto error = value.get_uint64().get(read)) {
      failInteger(at, Limits::digits, false, error);
    }
    if constexpr (sizeof(Integer) < sizeof read) {
      if (read > Limits::max()) {
        failInteger(at, Limits::digits, false, simdjson::NUMBER_OUT_OF_RANGE);
      }
    }
    return static_cast<Integer>(read);
  }
}

template <class Enum>
Enum Reader::wireString(ondemand::value& value, tl::optional<Enum> (*inverse)(std::string_view),
                        std::string_view enumeration) {
  const std::string_view text = string(value);
  if (const auto found = inverse(text)) return *found;
  fail(position(value), "unknown " + std::string(enumeration) + " \"" + std::string(text) + "\"");
}

template <class Enum>
Enum Reader::nameOrInteger(ondemand::value& value, tl::optional<Enum> (*inverse)(std::string_view),
                           std::string_view member) {
  if (isString(value)) return wireString(value, inverse, member);
  return static_cast<Enum>(integer<std::int32_t>(value));
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_JSON_READER_HPP
