// The documents the decoder reads: a record alone, or a record and its key in an envelope, and
// the explicit instantiations of both decoders that each family's decoder makes.
#ifndef METRICSTYPES_SRC_JSON_DECODE_ENVELOPE_HPP
#define METRICSTYPES_SRC_JSON_DECODE_ENVELOPE_HPP

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tl/optional.hpp>
#include <utility>
#include <vector>

#include "json/cursor.hpp"
#include "json/decode/records.hpp"
#include "json/reader.hpp"
#include "metricstypes/json_decode.hpp"

namespace metricstypes {
namespace detail {

inline constexpr const char* kNotAKey = "a key is a string, number, boolean or null";

// The JSON text of a key, one for equal keys (see Enveloped::key).
std::string readKey(Reader& reader, ondemand::value& value);

// The reference tokens of the JSON Pointer `pointer`, unescaped; none for "", the document.
std::vector<std::string> tokensOf(std::string_view pointer);

// The array index a reference token names, if it names one: 0, or digits without a leading 0.
tl::optional<std::size_t> indexOf(std::string_view token);

// Reads a record and its key out of an envelope in one walk over the document. The values on
// the pointers' paths are followed, their member names compared unescaped, a repeated one
// refused; every other value is validated as it is passed (Reader::skip). A key pointer that
// goes on into the record names the record's key member: the way to the key, not an unknown
// member; a member of the record's type is read as such, and the key found in it by a second
// walk once the document is known to be good.
class EnvelopeWalk {
 public:
  // The reference tokens still to follow below a value; none off the pointer's path.
  using Path = tl::optional<std::span<const std::string>>;

  EnvelopeWalk(std::string_view json, const Envelope& envelope, const DecodeOptions& options)
      : recordTokens_(tokensOf(envelope.record)),
        keyTokens_(envelope.key.map(tokensOf)),
        reader_(json, options) {}

  template <JsonRecord T>
  Enveloped<T> read() {
    tl::optional<T> record;
    try {
      ondemand::value root = reader_.rootValue();
      walk(root, std::span<const std::string>(recordTokens_), keyPath(), record);
      reader_.expectEnd();
      if (!record) reader_.failMissing(recordTokens_);
      if (keyTokens_ && !key_) {
        reader_.rewind();
        ondemand::value again = reader_.rootValue();
        findKey(again, keyPath());
        if (!key_) reader_.failMissing(*keyTokens_);
      }
    } catch (...) {
      if (record) releaseDropped(*record);
      throw;
    }
    return Enveloped<T>{std::move(*record), std::move(key_).value_or(std::string())};
  }

  // The key alone, the whole document validated (see scalarAt).
  tl::optional<std::string> keyAlone() {
    ondemand::value root = reader_.rootValue();
    findKey(root, keyPath());
    reader_.expectEnd();
    return std::move(key_);
  }

  // Reads the key at the end of `key` below `value`, validating the rest of it.
  void findKey(ondemand::value& value, Path key) {
    if (!key) {
      reader_.skip(value);
    } else if (key->empty()) {
      key_ = readKey(reader_, value);
    } else {
      descend(value, tl::nullopt, key,
              [&](ondemand::value& child, Path, Path childKey) { findKey(child, childKey); });
    }
  }

 private:
  Path keyPath() const {
    return keyTokens_ ? Path(std::span<const std::string>(*keyTokens_)) : Path();
  }

  static Path below(const Path& path) { return path->subspan(1); }

  template <JsonRecord T>
  void walk(ondemand::value& value, Path record, Path key, tl::optional<T>& out) {
    if (!record) {
      findKey(value, key);
    } else if (record->empty()) {
      readRecord(value, key, out);
    } else if (key && key->empty()) {
      // A key that holds the record is an object or array, which readKey refuses; a record
      // below a scalar is missing.
      key_ = readKey(reader_, value);
    } else {
      descend(value, record, key, [&](ondemand::value& child, Path childRecord, Path childKey) {
        walk(child, childRecord, childKey, out);
      });
    }
  }

  template <JsonRecord T>
  void readRecord(ondemand::value& value, Path key, tl::optional<T>& out) {
    const char* const at = Reader::position(value);
    ObjectAt object = objectAt(reader_, value);
    tl::optional<KeyMember> keyMember;
    if (key && !key->empty()) {
      object.keyMember = &keyMember.emplace(KeyMember{key->front(), *below(key), *this, false});
    }
    out.emplace(readObject<T>(reader_, object));
    if (key && key->empty()) reader_.fail(at, kNotAKey);
  }

  // Calls `visit(child, record, key)` for each member or element of `value`, with what is left
  // of each path below it; a scalar has nothing below it.
  template <class Visit>
  void descend(ondemand::value& value, const Path& record, const Path& key, Visit visit) {
    ondemand::json_type type;
    if (const auto error = value.type().get(type)) reader_.fail(Reader::position(value), error);
    if (type == ondemand::json_type::object) {
      bool recordSeen = false;
      bool keySeen = false;
      forEachMember(reader_, value, [&](const Reader::Key& name, ondemand::field& member) {
        const bool onRecord = record && record->front() == name.name;
        const bool onKey = key && key->front() == name.name;
        if ((onRecord && std::exchange(recordSeen, true)) ||
            (onKey && std::exchange(keySeen, true))) {
          reader_.failDuplicate(name);
        }
        visit(member.value(), onRecord ? below(record) : Path(), onKey ? below(key) : Path());
      });
    } else if (type == ondemand::json_type::array) {
      const tl::optional<std::size_t> recordIndex = record ? indexOf(record->front()) : tl::nullopt;
      const tl::optional<std::size_t> keyIndex = key ? indexOf(key->front()) : tl::nullopt;
      std::size_t index = 0;
      forEachUncountedElement(reader_, value, [&](ondemand::value& element) {
        visit(element, recordIndex == index ? below(record) : Path(),
              keyIndex == index ? below(key) : Path());
        ++index;
      });
    } else {
      reader_.skip(value);
    }
  }

  std::vector<std::string> recordTokens_;
  tl::optional<std::vector<std::string>> keyTokens_;
  Reader reader_;
  tl::optional<std::string> key_;
};

}  // namespace detail

template <JsonRecord T>
T fromJson(std::string_view json, const DecodeOptions& options) {
  detail::Reader reader(json, options);
  const char* const rootAt = reader.here();
  T result = detail::readObject<T>(reader, {reader.rootObject(), rootAt});
  try {
    reader.expectEnd();
  } catch (...) {
    detail::releaseDropped(result);
    throw;
  }
  return result;
}

template <JsonRecord T>
Enveloped<T> fromJson(std::string_view json, const Envelope& envelope,
                      const DecodeOptions& options) {
  if (envelope.record.empty() && !envelope.key) return Enveloped<T>{fromJson<T>(json, options), {}};
  detail::EnvelopeWalk walk(json, envelope, options);
  return walk.read<T>();
}

// Both decoders of a type the JSON form covers: of a document, and inside an envelope.
#define METRICSTYPES_DECODERS(T)                                                          \
  template METRICSTYPES_JSON_API T fromJson(std::string_view, const DecodeOptions&);      \
  template METRICSTYPES_JSON_API Enveloped<T> fromJson(std::string_view, const Envelope&, \
                                                       const DecodeOptions&)

}  // namespace metricstypes

#endif  // METRICSTYPES_SRC_JSON_DECODE_ENVELOPE_HPP
