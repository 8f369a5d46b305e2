#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <new>
#include <system_error>
#include <utility>

#include "json/cursor.hpp"
#include "json/number_text.hpp"
#include "json/rescan.hpp"
#include "rfc3339.hpp"
#include "scalar_text.hpp"
#include "utf8.hpp"

namespace metricstypes::detail {
namespace {

// Member names and array indexes as RFC 6901 writes them: ~ and / escaped.
void appendPointerSegment(std::string& path, std::string_view key) {
  path.push_back('/');
  for (const char c : key) {
    if (c == '~') {
      path.append("~0");
    } else if (c == '/') {
      path.append("~1");
    } else {
      path.push_back(c);
    }
  }
}

}  // namespace

std::string describe(simdjson::error_code error) {
  switch (error) {
    case simdjson::EMPTY:
      return "empty input";
    case simdjson::UTF8_ERROR:
      return "invalid UTF-8";
    case simdjson::UNCLOSED_STRING:
      return "unclosed string";
    case simdjson::UNESCAPED_CHARS:
      return "unescaped control character in a string";
    case simdjson::STRING_ERROR:
      return "invalid string escape";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return "invalid literal";
    case simdjson::NUMBER_ERROR:
      return "invalid number";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return "input ended early, inside an array or object";
    case simdjson::TAPE_ERROR:
      return "malformed JSON: a missing or superfluous comma, colon, brace, bracket or key";
    case simdjson::TRAILING_CONTENT:
      return "trailing content after the value";
    case simdjson::CAPACITY:
      return "input too large";
    default:
      return simdjson::error_message(error);
  }
}

// Documents up to this size reuse their thread's workspace, so that decoding one record after
// another allocates for the values only; larger ones get a workspace of their own, released
// with them.
constexpr std::size_t kReusedUpTo = std::size_t{1} << 20;

// simdjson picks its implementation on first use, allocating where a failure would end the
// process: let it pick while this library loads, before any decoding can run short of memory.
[[maybe_unused]] const bool simdjsonReady = !simdjson::get_active_implementation()->name().empty();

namespace {
// Set when this thread's reused workspace is destroyed. Trivially destructible, so that it can
// still be read by the thread's and the program's later destructors, which may decode.
thread_local constinit bool threadWorkspaceGone = false;
}  // namespace

Reader::Workspace& Reader::workspaceFor(std::size_t size, std::unique_ptr<Workspace>& owned) {
  if (size <= kReusedUpTo && !threadWorkspaceGone) {
    struct ThreadWorkspace {
      ~ThreadWorkspace() { threadWorkspaceGone = true; }
      Workspace workspace;
    };
    thread_local ThreadWorkspace reused;
    if (!reused.workspace.inUse) return reused.workspace;
  }
  owned = std::make_unique<Workspace>();
  return *owned;
}

Reader::Reader(std::string_view json, const DecodeOptions& options)
    : options_(options), workspace_(workspaceFor(json.size(), owned_)), claim_(workspace_) {
  std::vector<char>& text = workspace_.text;
  text.resize(json.size() + simdjson::SIMDJSON_PADDING);
  // The padding is cleared, not left as the last document had it: simdjson looks at its first
  // byte, and that must not depend on what the thread decoded before.
  std::fill(std::copy(json.begin(), json.end(), text.begin()), text.end(), '\0');
  // Unescaped strings never outgrow the input they come from.
  workspace_.strings.resize(json.size() + simdjson::SIMDJSON_PADDING);
  nextString_ = workspace_.strings.data();
  input_ = std::string_view(text.data(), json.size());
  if (const auto error =
          workspace_.parser.iterate(text.data(), json.size(), text.size()).get(document_)) {
    if (error == simdjson::EMPTY) fail(input_.data(), error);
    if (error == simdjson::UTF8_ERROR) {
      failScanned(Scan(input_, input_.size()), firstInvalidUtf8(json), describe(error));
    }
    if (error == simdjson::UNESCAPED_CHARS || error == simdjson::UNCLOSED_STRING) {
      const Scan whole(input_, input_.size());
      failScanned(whole, error == simdjson::UNESCAPED_CHARS ? whole.control : whole.string,
                  describe(error));
    }
    fail(input_.data() + input_.size(), error);
  }
}

ondemand::object Reader::rootObject() {
  const char* const at = here();
  ondemand::object root;
  auto error = document_.get_object().get(root);
  if (error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) {
    // simdjson says the same of a document cut short and of one with a scalar after the root:
    // only the first is reported here, the second by expectEnd().
    failIfCutShort();
    // The document is spent after that error: start it again, taking the root as a value.
    std::vector<char>& text = workspace_.text;
    error = workspace_.parser.iterate(text.data(), input_.size(), text.size()).get(document_);
    ondemand::value value;
    if (!error) error = document_.get_value().get(value);
    if (!error) error = value.get_object().get(root);
  }
  if (error == simdjson::INCORRECT_TYPE || error == simdjson::SCALAR_DOCUMENT_AS_VALUE) {
    fail(at, "expected an object");
  }
  if (error) fail(at, error);
  if (++depth_ > options_.maxDepth) fail(at, "nesting deeper than maxDepth");
  return root;
}

ondemand::value Reader::rootValue() {
  const char* const at = here();
  ondemand::value root;
  const auto error = document_.get_value().get(root);
  if (error == simdjson::SCALAR_DOCUMENT_AS_VALUE) fail(at, "expected an object");
  if (error) fail(at, error);
  return root;
}

void Reader::expectEnd() {
  const char* at = nullptr;
  if (!document_.current_location().get(at)) fail(at, simdjson::TRAILING_CONTENT);
}

void Reader::rewind() {
  document_.rewind();
  nextString_ = workspace_.strings.data();
  depth_ = 0;
}

ondemand::object Reader::object(ondemand::value& value) {
  const char* const at = position(value);
  ondemand::object object;
  if (const auto error = value.get_object().get(object)) {
    if (error == simdjson::INCORRECT_TYPE) failKind(at, "an object");
    fail(at, error);
  }
  if (++depth_ > options_.maxDepth) fail(at, "nesting deeper than maxDepth");
  return object;
}

ondemand::array Reader::array(ondemand::value& value) {
  const char* const at = position(value);
  ondemand::array array;
  if (const auto error = value.get_array().get(array)) {
    if (error == simdjson::INCORRECT_TYPE) failKind(at, "an array");
    fail(at, error);
  }
  if (++depth_ > options_.maxDepth) fail(at, "nesting deeper than maxDepth");
  return array;
}

Reader::Key Reader::key(ondemand::field& member) {
  const char* const at = position(member);
  // A name without escapes, as nearly all are, is read where it stands; the parser has already
  // checked that the string is closed.
  const char* const name = member.key().raw();
  const char* end = name;
  while (*end != '"' && *end != '\\') ++end;
  if (*end == '"') return Key{std::string_view(name, static_cast<std::size_t>(end - name)), at};
  return Key{unescape(member.key(), at), at};
}

std::string_view Reader::unescape(ondemand::raw_json_string raw, const char* at) {
  std::string_view text;
  if (const auto error = workspace_.parser.unescape(raw, nextString_).get(text)) fail(at, error);
  return text;
}

double Reader::number(ondemand::value& value) {
  // The number's text, with any white space after it.
  const std::string_view token = value.raw_json_token();
  const char* const at = token.data();
  if (isString(value)) {
    const std::string_view text = string(value);
    if (text == kNaN) return std::numeric_limits<double>::quiet_NaN();
    if (text == kInfinity) return std::numeric_limits<double>::infinity();
    if (text == kMinusInfinity) return -std::numeric_limits<double>::infinity();
    fail(at, "expected a number or \"NaN\", \"Infinity\", \"-Infinity\"");
  }
  double read = 0;
  if (const auto error = value.get_double().get(read)) {
    if (error == simdjson::INCORRECT_TYPE) {
      failKind(at, "a number or \"NaN\", \"Infinity\", \"-Infinity\"");
    }
    if (numberForm(token) != NumberForm::none) fail(at, "number out of range for double");
    fail(at, error);
  }
  // simdjson 3.0 misreads some numbers of more than 19 digits before the exponent (fewer, it
  // reads exactly). Those, checked as JSON by simdjson, are read again by std::from_chars, which
  // rounds correctly; it refuses a value closer to zero than the smallest double, which rounds
  // to a zero of its sign.
  constexpr std::size_t kReadExactly = 19;
  if (token.size() > kReadExactly && significandDigits(token) > kReadExactly) {
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), read);
    if (parsed.ec == std::errc::result_out_of_range) {
      if (beyondLargestDouble(token)) fail(at, "number out of range for double");
      read = token.front() == '-' ? -0.0 : 0.0;
    }
  }
  return read;
}

bool Reader::boolean(ondemand::value& value) {
  bool read = false;
  if (const auto error = value.get_bool().get(read)) {
    const char* const at = position(value);
    if (error == simdjson::INCORRECT_TYPE && (*at == 't' || *at == 'f')) {
      fail(at, simdjson::T_ATOM_ERROR);
    }
    if (error == simdjson::INCORRECT_TYPE) failKind(at, "true or false");
    fail(position(value), error);
  }
  return read;
}

std::string_view Reader::string(ondemand::value& value) {
  const char* const at = position(value);
  ondemand::raw_json_string raw;
  if (const auto error = value.get_raw_json_string().get(raw)) {
    if (error == simdjson::INCORRECT_TYPE) failKind(at, "a string");
    fail(at, error);
  }
  return unescape(raw, at);
}

std::chrono::system_clock::time_point Reader::time(ondemand::value& value) {
  const char* const at = position(value);
  if (const auto read = parseRfc3339(string(value))) return *read;
  fail(at, "expected an RFC 3339 date-time within the clock's range");
}

bool Reader::null(ondemand::value& value) {
  bool isNull = false;
  if (const auto error = value.is_null().get(isNull)) {
    fail(position(value), error == simdjson::INCORRECT_TYPE ? simdjson::N_ATOM_ERROR : error);
  }
  return isNull;
}

bool Reader::isString(ondemand::value& value) {
  ondemand::json_type type;
  if (const auto error = value.type().get(type)) fail(position(value), error);
  return type == ondemand::json_type::string;
}

void Reader::skip(ondemand::value& value) {
  // The containers still open, innermost last.
  struct Open {
    bool isObject;
    ObjectCursor members;
    ArrayCursor elements;
    std::unordered_set<std::string_view> names;  // of an object's members so far
  };
  std::vector<Open> open;
  ondemand::value next = value;
  for (;;) {
    ondemand::json_type type;
    if (const auto error = next.type().get(type)) fail(position(next), error);
    if (type == ondemand::json_type::object) {
      open.push_back(Open{true, ObjectCursor(*this, next), {}, {}});
    } else if (type == ondemand::json_type::array) {
      open.push_back(Open{false, {}, ArrayCursor(*this, next), {}});
    } else if (type == ondemand::json_type::number) {
      number(next);
    } else if (type == ondemand::json_type::string) {
      string(next);
    } else if (type == ondemand::json_type::boolean) {
      boolean(next);
    } else if (!null(next)) {
      fail(position(next), "invalid literal");
    }
    // Find the next value to read, closing the containers that are done.
    for (;;) {
      if (open.empty()) return;
      Open& innermost = open.back();
      if (innermost.isObject) {
        if (innermost.members.next()) {
          const Key& name = innermost.members.key();
          if (!innermost.names.insert(name.name).second) failDuplicate(name);
          next = innermost.members.value();
          break;
        }
      } else if (innermost.elements.next()) {
        next = innermost.elements.value();
        break;
      }
      open.pop_back();
    }
  }
}

const char* Reader::here() {
  const char* at = nullptr;
  if (document_.current_location().get(at)) {
    return input_.data() + input_.size();
  }
  return at;
}

std::string Reader::pointer(const std::vector<Segment>& segments) {
  std::string path;
  for (const Segment& segment : segments) {
    if (segment.index == 0) {
      appendPointerSegment(path, segment.key);
    } else {
      path.push_back('/');
      path.append(std::to_string(segment.index - 1));
    }
  }
  return path;
}

std::string Reader::pathPattern() const {
  std::string path;
  for (const Segment& segment : path_) {
    if (segment.index == 0) {
      appendPointerSegment(path, segment.key);
    } else {
      path.append("/*");
    }
  }
  return path;
}

void Reader::fail(const char* at, const std::string& message) const {
  const auto offset = std::min(
      static_cast<std::size_t>(std::max(at - input_.data(), std::ptrdiff_t{0})), input_.size());
  throw DecodeError(pointer(path_), offset, message);
}

void Reader::fail(const char* at, simdjson::error_code error) const {
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  const char* const end = input_.data() + input_.size();
  // Where simdjson runs into the end of the input, the input may have been cut short.
  if (error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT ||
      (error == simdjson::TAPE_ERROR && at >= end)) {
    failIfCutShort();
  }
  if (error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT) at = end;
  if (error == simdjson::INCORRECT_TYPE) fail(at, "a value of the wrong kind");
  fail(at, describe(error));
}

void Reader::failDuplicate(const Key& key) const {
  fail(key.at, "duplicate member \"" + std::string(key.name) + "\"");
}

void Reader::failMissing(const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) pushKey(token);
  fail(input_.data(), "nothing here");
}

void Reader::failInteger(std::string_view token, int bits, bool isSigned,
                         simdjson::error_code error) const {
  const char* const at = token.data();
  if (error != simdjson::INCORRECT_TYPE && error != simdjson::NUMBER_OUT_OF_RANGE &&
      error != simdjson::NUMBER_ERROR) {
    fail(at, error);
  }
  switch (numberForm(token)) {
    case NumberForm::integer:
      fail(at, "integer out of range for " + std::string(isSigned ? "int" : "uint") +
                   std::to_string(bits));
    case NumberForm::fractional:
      fail(at, "expected an integer, without fraction or exponent");
    case NumberForm::none:
      if (error == simdjson::INCORRECT_TYPE) failKind(at, "an integer");
      fail(at, error);
  }
  fail(at, error);
}

void Reader::failKind(const char* at, std::string_view expected) const {
  if (*at == ']' || *at == '}' || *at == ',' || *at == ':') fail(at, simdjson::TAPE_ERROR);
  fail(at, "expected " + std::string(expected));
}

void Reader::failElementCount(const char* at) const {
  fail(at, "more than " + std::to_string(options_.maxElements) +
               " array elements and map entries (maxElements)");
}

}  // namespace metricstypes::detail
