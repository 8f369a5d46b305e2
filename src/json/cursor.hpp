// Cursors over the members of an object and the elements of an array. Each keeps its place in
// the iteration and the current member's name or element's index on the reader's path, and
// leaves the object or array (one level of depth) once it is done.
#ifndef METRICSTYPES_SRC_JSON_CURSOR_HPP
#define METRICSTYPES_SRC_JSON_CURSOR_HPP

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "json/reader.hpp"

namespace metricstypes::detail {

class ObjectCursor {
 public:
  // A cursor over nothing, to be assigned one that reads.
  ObjectCursor() = default;
  // The members of the object `value` holds, which counts one level.
  ObjectCursor(Reader& reader, ondemand::value& value)
      : reader_(&reader), at_(Reader::position(value)) {
    begin(reader.object(value));
  }
  // The members of `object`, already counted, which starts at `at`.
  ObjectCursor(Reader& reader, ondemand::object object, const char* at)
      : reader_(&reader), at_(at) {
    begin(object);
  }

  // Moves to the next member, whose name takes the last one's place on the path: false, the
  // object left, once there are none. The last member must have been read whole.
  bool next() {
    if (std::exchange(started_, true)) {
      reader_->pop();
      ++member_;
    }
    if (member_ == end_) {
      reader_->left();
      return false;
    }
    // The member is built in place and used where it stands: assigned, it would be built aside
    // and copied in, reloading in wider pieces what was just stored (a store-forwarding stall).
    ::new (static_cast<void*>(&current_)) Result(*member_);
    if (const auto error = current_.error()) reader_->fail(reader_->here(), error);
    key_ = reader_->key(member());
    reader_->pushKey(key_.name);
    return true;
  }

  // Leaves the object after its current member, failing with `message` at another member, on
  // the object's own path.
  void expectNoMore(const std::string& message) {
    if (std::exchange(started_, true)) {
      reader_->pop();
      ++member_;
    }
    if (member_ != end_) {
      ondemand::field extra;
      if (const auto error = (*member_).get(extra)) reader_->fail(reader_->here(), error);
      reader_->fail(Reader::position(extra), message);
    }
    reader_->left();
  }

  const Reader::Key& key() const { return key_; }
  ondemand::field& member() { return current_.value_unsafe(); }
  ondemand::value& value() { return member().value(); }
  // Where the object starts.
  const char* at() const { return at_; }

 private:
  void begin(ondemand::object object) {
    if (const auto error = object.begin().get(member_)) reader_->fail(reader_->here(), error);
    if (const auto error = object.end().get(end_)) reader_->fail(reader_->here(), error);
  }

  Reader* reader_ = nullptr;
  const char* at_ = nullptr;
  ondemand::object_iterator member_;
  ondemand::object_iterator end_;
  using Result = simdjson::simdjson_result<ondemand::field>;
  static_assert(std::is_trivially_destructible_v<Result>);
  Result current_;
  Reader::Key key_{};
  bool started_ = false;
};

class ArrayCursor {
 public:
  // A cursor over nothing, to be assigned one that reads.
  ArrayCursor() = default;
  // The elements of the array `value` holds, which counts one level.
  ArrayCursor(Reader& reader, ondemand::value& value) : reader_(&reader) {
    ondemand::array array = reader.array(value);
    if (const auto error = array.begin().get(element_)) reader.fail(reader.here(), error);
    if (const auto error = array.end().get(end_)) reader.fail(reader.here(), error);
  }

  // Moves to the next element, whose index takes the last one's place on the path: false, the
  // array left, once there are none. The last element must have been read whole.
  bool next() {
    if (started_) {
      reader_->pop();
      ++element_;
      ++index_;
    }
    started_ = true;
    if (element_ == end_) {
      reader_->left();
      return false;
    }
    if (const auto error = (*element_).get(value_)) reader_->fail(reader_->here(), error);
    reader_->pushIndex(index_);
    return true;
  }

  ondemand::value& value() { return value_; }
  std::size_t index() const { return index_; }

 private:
  Reader* reader_ = nullptr;
  ondemand::array_iterator element_;
  ondemand::array_iterator end_;
  ondemand::value value_;
  std::size_t index_ = 0;
  bool started_ = false;
};

// Calls `visit(key, member)` for every member of `object`, which starts at `at`.
template <class Visit>
void forEachMember(Reader& reader, ondemand::object object, const char* at, Visit visit) {
  ObjectCursor members(reader, object, at);
  while (members.next()) visit(members.key(), members.member());
}

// Calls `visit(key, member)` for every member of the object `value` holds.
template <class Visit>
void forEachMember(Reader& reader, ondemand::value& value, Visit visit) {
  ObjectCursor members(reader, value);
  while (members.next()) visit(members.key(), members.member());
}

// Calls `visit(element)` for every element of the array `value` holds, counting none against
// maxElements.
template <class Visit>
void forEachUncountedElement(Reader& reader, ondemand::value& value, Visit visit) {
  ArrayCursor elements(reader, value);
  while (elements.next()) visit(elements.value());
}

// forEachUncountedElement, each element counted against maxElements.
template <class Visit>
void forEachElement(Reader& reader, ondemand::value& value, Visit visit) {
  ArrayCursor elements(reader, value);
  while (elements.next()) {
    reader.countElement(elements.value());
    visit(elements.value());
  }
}

}  // namespace metricstypes::detail

#endif  // METRICSTYPES_SRC_JSON_CURSOR_HPP
