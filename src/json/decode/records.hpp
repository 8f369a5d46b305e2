// Reading records along their member tables: the members an object may have, found by name,
// each value read by its C++ type.
#ifndef METRICSTYPES_SRC_JSON_DECODE_RECORDS_HPP
#define METRICSTYPES_SRC_JSON_DECODE_RECORDS_HPP

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "json/cursor.hpp"
#include "json/reader.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"

namespace metricstypes::detail {

class EnvelopeWalk;

// The member of a record's root object that an envelope's key pointer goes on into, when the
// record holds the key: not an unknown member of the record, but the way to the key.
struct KeyMember {
  std::string_view name;
  std::span<const std::string> below;  // the key pointer's tokens after the member's name
  EnvelopeWalk& walk;
  bool seen;
};

// Reads the key from the key member's `value`, a member the record's type does not have.
void readKeyMember(KeyMember& member, ondemand::value& value);

// The members an object may have: finds each by name, rejects duplicates and, unless told to
// skip them, unknown names.
template <std::size_t count>
class Members {
 public:
  static constexpr std::size_t kSkipped = count;

  // `keyMember`, if any, is an envelope's key member among the object's members.
  Members(Reader& reader, const std::array<std::string_view, count>& names, KeyMember* keyMember)
      : reader_(reader), names_(names), keyMember_(keyMember) {}

  // The index of `key` among the names, or kSkipped for an ignored unknown member or the key
  // member (read and dropped here).
  std::size_t find(const Reader::Key& key, ondemand::field& member) {
    // Members mostly come in the order they are written: try the one after the last first.
    std::size_t index = next_ < count && names_[next_] == key.name ? next_ : indexOf(key.name);
    if (index == count && keyMember_ != nullptr && key.name == keyMember_->name) {
      if (std::exchange(keyMember_->seen, true)) reader_.failDuplicate(key);
      readKeyMember(*keyMember_, member.value());
      return kSkipped;
    }
    if (index == count) {
      if (!reader_.options().ignoreUnknownFields) {
        reader_.fail(key.at, "unknown member \"" + std::string(key.name) + "\"");
      }
      if (!unknown_.insert(key.name).second) reader_.failDuplicate(key);
      reader_.skip(member.value());
      if (DecodeNotes* notes = reader_.options().notes)
        notes->skipped.push_back(reader_.pathPattern());
      return kSkipped;
    }
    if (seen_[index]) reader_.failDuplicate(key);
    seen_[index] = true;
    next_ = index + 1;
    return index;
  }

  // With requireAllMembers: fails at the object, which starts at `at`, naming the first member
  // it lacks.
  void requireAll(const char* at) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen_[i]) reader_.fail(at, "missing member \"" + std::string(names_[i]) + "\"");
    }
  }

 private:
  std::size_t indexOf(std::string_view key) const {
    return static_cast<std::size_t>(std::find(names_.begin(), names_.end(), key) - names_.begin());
  }

  Reader& reader_;
  const std::array<std::string_view, count>& names_;
  KeyMember* keyMember_;
  std::array<bool, count> seen_{};
  std::unordered_set<std::string_view> unknown_;  // the names of the members skipped
  std::size_t next_ = 0;
};

// An object about to be read, where it starts, and the envelope's key member if it has one.
struct ObjectAt {
  ondemand::object object;
  const char* at;
  KeyMember* keyMember = nullptr;
};

inline ObjectAt objectAt(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  return ObjectAt{reader.object(value), at};
}

// Reads the members of `object` that `names` lists, calling `visit(index, value)` for each, with
// its name on the path: duplicates and unknown members are rejected (unknown ones skipped with
// ignoreUnknownFields), and with requireAllMembers so is a missing member, at the object.
template <std::size_t count, class Visit>
void readMembers(Reader& reader, ObjectAt object, const std::array<std::string_view, count>& names,
                 Visit visit) {
  Members members(reader, names, object.keyMember);
  DecodeNotes* const notes = reader.notesForRecord();
  forEachMember(reader, object.object, object.at,
                [&](const Reader::Key& key, ondemand::field& member) {
                  const std::size_t index = members.find(key, member);
                  if (index == Members<count>::kSkipped) return;
                  if (notes != nullptr) notes->recordMembers.push_back(names[index]);
                  visit(index, member.value());
                });
  if (reader.options().requireAllMembers) members.requireAll(object.at);
}

template <MemberRecord Record>
void readRecord(Reader& reader, ObjectAt object, Record& record);

// A record that holds what every missing member takes (0, empty, absent, the enumerator with
// value 0, the clock's epoch), to be read into member by member. A record built otherwise
// specializes it in its family's decoder.
template <MemberRecord Record>
Record defaultRecord() {
  if constexpr (std::is_default_constructible_v<Record>) {
    return Record{};
  } else {
    return Record({}, {});  // an event's name and time stamp
  }
}

// The enumerator whose wire string is `text`, by the from_string of its enumeration's namespace.
template <class Enum>
tl::optional<Enum> enumeratorOf(std::string_view text) {
  if constexpr (requires { error::from_string<Enum>(text); }) {
    return error::from_string<Enum>(text);
  } else {
    return from_string<Enum>(text);
  }
}

// The enumerations that take a name or an integer (see jsonEnumerations).
template <class T>
concept NameOrInteger = std::is_enum_v<T> &&(jsonEnumeration<T>.nameOrInteger);

template <class T>
void readField(Reader& reader, ondemand::value& value, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out = reader.boolean(value);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(!NameOrInteger<T>, "read by readMember, which names the member");
    out = reader.wireString(value, &enumeratorOf<T>, jsonEnumeration<T>.name);
  } else if constexpr (std::is_integral_v<T>) {
    out = reader.integer<T>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out = reader.number(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = reader.string(value);
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    out = reader.time(value);
  } else if constexpr (MemberRecord<T>) {
    readRecord(reader, objectAt(reader, value), out);
  } else if constexpr (requires { out.has_value(); }) {
    if (reader.null(value)) {
      out.reset();
    } else {
      readField(reader, value, out.emplace());
    }
  } else {
    using Element = typename T::value_type;
    forEachElement(reader, value, [&](ondemand::value& element) {
      if constexpr (std::is_default_constructible_v<Element>) {
        readField(reader, element, out.emplace_back());
      } else {
        readField(reader, element, out.emplace_back(defaultRecord<Element>()));
      }
    });
  }
}

// Reads the value of the member `name`. An enumeration that takes a name or an integer has no
// wire strings of its own: an unknown name is refused naming the member ("unknown severity").
template <class T>
void readMember(Reader& reader, ondemand::value& value, T& out, std::string_view name) {
  if constexpr (NameOrInteger<T>) {
    out = reader.nameOrInteger(value, &enumeratorOf<T>, name);
  } else {
    readField(reader, value, out);
  }
}

template <MemberRecord Record>
inline constexpr std::size_t kMemberCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(members<Record>)>>;

// The names of a record's members: a media quality record's fields.
template <MemberRecord Record>
inline constexpr auto kMemberNames = std::apply(
    [](const auto&... entry) {
      return std::array<std::string_view, sizeof...(entry)>{entry.name...};
    },
    members<Record>);

// Reads each member of `record` that `object` holds by `readOne(item, member, name)`.
template <MemberRecord Record, class ReadOne>
void readRecord(Reader& reader, ObjectAt object, Record& record, ReadOne readOne) {
  readMembers(reader, object, kMemberNames<Record>, [&](std::size_t index, ondemand::value& item) {
    [&]<std::size_t... member>(std::index_sequence<member...>) {
      // The member whose index this is, found by a chain of comparisons the compiler unrolls.
      static_cast<void>(
          ((index == member && (readOne(item, record.*(std::get<member>(members<Record>).member),
                                        std::get<member>(members<Record>).name),
                                true)) ||
           ...));
    }
    (std::make_index_sequence<kMemberCount<Record>>{});
  });
}

template <MemberRecord Record>
void readRecord(Reader& reader, ObjectAt object, Record& record) {
  readRecord(reader, object, record,
             [&](ondemand::value& item, auto& member, std::string_view name) {
               readMember(reader, item, member, name);
             });
}

// The value of type T that `object` holds: a record read along its member table, unless T's
// family decodes it otherwise.
template <JsonRecord T>
T readObject(Reader& reader, ObjectAt object) {
  T record = defaultRecord<T>();
  readRecord(reader, object, record);
  return record;
}

// Releases what a fault found after reading `record` drops, where a plain destructor would not
// do: nothing for most records.
template <JsonRecord T>
void releaseDropped(T&) {}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_JSON_DECODE_RECORDS_HPP
