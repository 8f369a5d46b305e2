// The decoder of the fold's state and of interval numbers under their key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "json/decode/envelope.hpp"
#include "json/decode/records.hpp"
#include "metricstypes/interval_numbers.hpp"
#include "mqe/fold_access.hpp"

namespace metricstypes {
namespace detail {
namespace {

// The state of an IntervalFold, read along the tables, each part checked as it is read by the
// checks beside the state (mqe/fold_state.hpp), so that a forged or damaged state is refused here
// rather than folded wrongly later.
//
// A state counts against maxElements what its text does not pay for: each kept record (an
// accumulator) written in fewer than kPaidRecordBytes, which however short decodes to a few
// hundred bytes. The rest decodes to a few times its own length at most, as a string decodes to
// its length: a union value or a range of numbers to 8 bytes (16 as its vector grows) for at
// least 2 written, a position to none beyond the record or value it belongs to, a record written
// at length to less than 5 bytes for each. The encoder writes no record that short, so that
// whatever a fold writes decodes again under any limit, however many intervals it folded.
constexpr std::ptrdiff_t kPaidRecordBytes = 128;

// Calls `visit(element)` for each element of an array of the state, which counts nothing itself.
template <class Visit>
void forEachPart(Reader& reader, ondemand::value& value, Visit visit) {
  forEachUncountedElement(reader, value, visit);
}

Position readPosition(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  Position position;
  std::size_t count = 0;
  forEachPart(reader, value, [&](ondemand::value& element) {
    switch (count++) {
      case 0:
        position.interval = reader.integer<std::uint32_t>(element);
        break;
      case 1:
        position.session = reader.integer<std::uint32_t>(element);
        break;
      case 2:
        position.stream = reader.integer<std::uint32_t>(element);
        break;
      case 3:
        position.item = reader.integer<std::uint64_t>(element);
        break;
      default:
        reader.fail(Reader::position(element), "a position has four numbers");
    }
  });
  if (count != 4) reader.fail(at, "a position has four numbers");
  return position;
}

Int128 readSum(Reader& reader, ondemand::value& value) {
  const char* const at = Reader::position(value);
  const std::string_view text = reader.string(value);
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  constexpr UInt128 kLimit = UInt128{1} << 127;  // |INT128_MIN|
  UInt128 magnitude = 0;
  bool valid = !digits.empty() && (digits.size() == 1 || digits.front() != '0');
  for (const char c : digits) {
    if (!valid || c < '0' || c > '9' || magnitude > (kLimit - (c - '0')) / 10) {
      valid = false;
      break;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  }
  if (!valid || (!negative && magnitude == kLimit)) {
    reader.fail(at, "a sum is a string of decimal digits within 128 bits");
  }
  return negative ? static_cast<Int128>(-magnitude) : static_cast<Int128>(magnitude);
}

// Fails at `at` with the fault, if any.
void refuse(Reader& reader, const char* at, Fault fault) {
  if (fault) reader.fail(at, fault);
}

template <class Record>
void readFieldStates(Reader& reader, ObjectAt object, RecordState<Record>& state,
                     const Context& context);

template <class T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::keep, T>& state,
               const Context&) {
  readField(reader, value, state.value);
}

template <class T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::latest, T>& state,
               const Context&) {
  readField(reader, value, state.value);
}

template <MergeRule rule, class T>
void readState(Reader& reader, ondemand::value& value, OrderFreeState<rule, T>& state,
               const Context&) {
  readField(reader, value, state.value);
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::mean, std::int64_t>& state, const Context& context) {
  const char* const at = Reader::position(value);
  state.sum = readSum(reader, value);
  refuse(reader, at, state.fault(context));
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::optMax, tl::optional<double>>& state, const Context& context) {
  const char* const at = Reader::position(value);
  readMembers(reader, objectAt(reader, value), state.kParts,
              [&](std::size_t index, ondemand::value& item) {
                switch (index) {
                  case 0:
                    readField(reader, item, state.first);
                    break;
                  case 1:
                    state.firstAt = readPosition(reader, item);
                    break;
                  case 2:
                    readField(reader, item, state.best);
                    break;
                  case 3:
                    state.bestAt = readPosition(reader, item);
                    break;
                }
              });
  refuse(reader, at, state.fault(context));
}

void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::unionOf, std::vector<std::int64_t>>& state,
               const Context& context) {
  using State = FieldState<MergeRule::unionOf, std::vector<std::int64_t>>;
  const char* const at = Reader::position(value);
  // Each value among the others is checked against the first list as it is read, or, when the
  // first list comes after them, once it is read.
  bool othersRead = false;
  bool firstAfterOthers = false;
  readMembers(reader, objectAt(reader, value), State::kParts,
              [&](std::size_t index, ondemand::value& item) {
                if (index == 0) {
                  firstAfterOthers = othersRead;
                  forEachPart(reader, item, [&](ondemand::value& element) {
                    state.first.push_back(reader.integer<std::int64_t>(element));
                  });
                  state.indexFirst();
                } else if (index == 1) {
                  othersRead = true;
                  forEachPart(reader, item, [&](ondemand::value& pair) {
                    const char* const pairAt = Reader::position(pair);
                    State::Other other{};
                    std::size_t count = 0;
                    forEachPart(reader, pair, [&](ondemand::value& element) {
                      if (count == 0) other.value = reader.integer<std::int64_t>(element);
                      if (count == 1) other.at = readPosition(reader, element);
                      if (count++ > 1)
                        reader.fail(Reader::position(element), "a union value has two members");
                    });
                    if (count != 2) reader.fail(pairAt, "a union value has two members");
                    refuse(reader, pairAt, state.faultOfOther(other, context));
                    state.others.push_back(other);
                  });
                }
              });
  if (firstAfterOthers) refuse(reader, at, state.faultOfFirst());
}

template <FieldRecord T>
void readState(Reader& reader, ondemand::value& value, FieldState<MergeRule::nested, T>& state,
               const Context& context) {
  readFieldStates<T>(reader, objectAt(reader, value), state.fields, context);
}

template <class Record>
void readAccumulator(Reader& reader, ondemand::value& value, Accumulator<Record>& accumulator,
                     const HeldNumbers& held) {
  const char* const at = Reader::position(value);
  // The fields are checked against the count and positions, which come before them; fields left
  // out are the defaults, and the count and positions must agree all the same.
  bool fieldsRead = false;
  readMembers(reader, objectAt(reader, value), Accumulator<Record>::kParts,
              [&](std::size_t index, ondemand::value& item) {
                switch (index) {
                  case 0:
                    accumulator.meta.count = reader.integer<std::uint64_t>(item);
                    break;
                  case 1:
                    accumulator.meta.first = readPosition(reader, item);
                    break;
                  case 2:
                    accumulator.meta.last = readPosition(reader, item);
                    break;
                  case 3:
                    fieldsRead = true;
                    refuse(reader, Reader::position(item), accumulator.faultOfCount(held));
                    readFieldStates<Record>(reader, objectAt(reader, item), accumulator.fields,
                                            Context{accumulator.meta, held});
                    break;
                }
              });
  if (!fieldsRead) refuse(reader, at, accumulator.faultOfCount(held));
  if (reader.here() - at < kPaidRecordBytes) reader.countElement(value);
}

template <class Element>
void readState(Reader& reader, ondemand::value& value,
               FieldState<MergeRule::keyed, std::vector<Element>>& state, const Context& context) {
  using State = FieldState<MergeRule::keyed, std::vector<Element>>;
  forEachPart(reader, value, [&](ondemand::value& element) {
    const char* const at = Reader::position(element);
    typename State::KeyState slot;
    readMembers(reader, objectAt(reader, element), State::KeyState::kParts,
                [&](std::size_t index, ondemand::value& item) {
                  if (index == 0) {
                    readAccumulator(reader, item, slot.main, context.held);
                  } else {
                    forEachPart(reader, item, [&](ondemand::value& extra) {
                      readAccumulator(reader, extra, slot.extra.emplace_back(), context.held);
                    });
                  }
                });
    refuse(reader, at,
           slot.main.meta.count == 0 ? "an element without records, or outside its owner's records"
                                     : state.faultOfKeyState(slot, context));
    const auto key = State::keyOf(slot.main);
    state.slots.emplace_hint(state.slots.end(), key, std::move(slot));
  });
}

template <class Record>
void readFieldStates(Reader& reader, ObjectAt object, RecordState<Record>& state,
                     const Context& context) {
  readMembers(reader, object, kMemberNames<Record>, [&](std::size_t index, ondemand::value& item) {
    forEachIndex<Record>([&](auto field) {
      if (index == field) readState(reader, item, std::get<field>(state), context);
    });
  });
}

IntervalFold readIntervalFold(Reader& reader, ObjectAt object) {
  auto state = std::make_unique<FoldState>();
  bool numbersRead = false;
  bool fieldsRead = false;
  readMembers(reader, object, FoldState::kParts, [&](std::size_t index, ondemand::value& item) {
    if (index == 0) {
      numbersRead = true;
      forEachPart(reader, item, [&](ondemand::value& range) {
        const char* const at = Reader::position(range);
        NumberRange read{};
        std::size_t count = 0;
        forEachPart(reader, range, [&](ondemand::value& bound) {
          if (count == 0) read.first = reader.integer<std::uint32_t>(bound);
          if (count == 1) read.last = reader.integer<std::uint32_t>(bound);
          if (count++ > 1) reader.fail(Reader::position(bound), "a range has two numbers");
        });
        if (count != 2) reader.fail(at, "a range has two numbers");
        refuse(reader, at, state->faultOfRange(read));
        state->numbers.push_back(read);
      });
    } else if (index == 1) {
      fieldsRead = true;
      const char* const at = Reader::position(item);
      // The fields are checked against the numbers as they are read, in one pass.
      if (!numbersRead) reader.fail(at, "\"fields\" before \"numbers\"");
      const HeldNumbers held(state->numbers);
      const Meta intervals = state->intervals();
      readFieldStates<MQEInterval>(reader, objectAt(reader, item), state->fields,
                                   Context{intervals, held});
      refuse(reader, at, state->faultOfFields());
    }
  });
  // Fields left out are the defaults, which must agree with the numbers too.
  if (!fieldsRead) refuse(reader, object.at, state->faultOfFields());
  if (state->numbers.empty()) return IntervalFold{};
  return FoldAccess::make(std::move(state));
}

}  // namespace

template <>
IntervalFold readObject<IntervalFold>(Reader& reader, ObjectAt object) {
  return readIntervalFold(reader, object);
}

}  // namespace detail

KeyedNumbers numbersFromJson(std::string_view json, const DecodeOptions& options) {
  using detail::ondemand::field;
  using detail::ondemand::value;
  detail::Reader reader(json, options);
  KeyedNumbers read;
  bool keySeen = false;
  bool numbersSeen = false;
  const char* const rootAt = reader.here();
  detail::forEachMember(
      reader, reader.rootObject(), rootAt, [&](const detail::Reader::Key& name, field& member) {
        value& item = member.value();
        if (name.name == "key") {
          if (std::exchange(keySeen, true)) reader.failDuplicate(name);
          read.key = detail::readKey(reader, item);
        } else if (name.name == "numbers") {
          if (std::exchange(numbersSeen, true)) reader.failDuplicate(name);
          detail::forEachElement(reader, item, [&](value& range) {
            const char* const at = detail::Reader::position(range);
            IntervalNumbers::Range bounds{};
            std::size_t count = 0;
            detail::forEachUncountedElement(reader, range, [&](value& bound) {
              if (count == 0) bounds.first = reader.integer<std::uint32_t>(bound);
              if (count == 1) bounds.last = reader.integer<std::uint32_t>(bound);
              if (count++ > 1)
                reader.fail(detail::Reader::position(bound), "a range has two numbers");
            });
            if (count != 2) reader.fail(at, "a range has two numbers");
            if (bounds.first > bounds.last) reader.fail(at, "a range ends below its first number");
            read.numbers.add(bounds);
          });
        } else {
          reader.fail(name.at, "unknown member \"" + std::string(name.name) + "\"");
        }
      });
  reader.expectEnd();
  if (!numbersSeen) reader.failMissing({"numbers"});
  return read;
}

METRICSTYPES_DECODERS(IntervalFold);

}  // namespace metricstypes
