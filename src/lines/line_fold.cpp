#include "metricstypes/line_fold.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "metricstypes/interval_numbers.hpp"
#include "metricstypes/json.hpp"

namespace metricstypes {
namespace {

// Groups are spread over this many lanes by their keys: each lane's groups are folded on one
// thread at a time, different lanes' at once.
constexpr std::size_t kLanes = 64;

void checkPointer(std::string_view pointer, std::string_view name) {
  if (!isJsonPointer(pointer)) {
    throw std::invalid_argument(std::string(name) + " is no JSON Pointer: '" +
                                std::string(pointer) + "'");
  }
}

// The numbers as people read them: "3, 5-6".
std::string rangesText(const IntervalNumbers& numbers) {
  std::string text;
  for (const auto [first, last] : numbers) {
    if (!text.empty()) text.append(", ");
    text.append(std::to_string(first));
    if (last != first) text.append("-").append(std::to_string(last));
  }
  return text;
}

// Refuses a record that held none of its type's members: a record of another kind, read with
// its members skipped, would otherwise pass as an empty one.
void checkHeldMembers(const DecodeNotes& notes, const std::string& record,
                      std::string_view typeName) {
  if (notes.recordMembers.empty()) {
    throw DecodeError(record, 0, "no member of " + std::string(typeName));
  }
}

// A group's key as a table shows it: a string unescaped, by the decoder, any other key as its
// JSON text.
TableCell keyCell(const std::string& text) {
  if (text.empty()) return {};
  if (text.front() != '"') return text;
  return boost::get<std::string>(fromJson<MetricValue>("{\"string\":" + text + "}"));
}

}  // namespace

// A group is written once a line has folded into it, unless it refused a state.
struct LineFold::Groups {
  struct Group {
    std::string key;
    std::uint64_t first = 0;  // the order of its first line
    std::uint64_t lines = 0;
    std::uint64_t repeated = 0;
    std::uint64_t heldElsewhere = 0;
    bool refused = false;
    MQEInterval total;
    IntervalFold exact;
  };
  // A lane's groups, found by key; one thread at a time reads or changes a lane.
  struct Lane {
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> index;
  };

  Envelope envelope;
  std::array<Lane, kLanes> lanes;

  Group& groupOf(Lane& lane, const std::string& key, std::uint64_t order) {
    const auto [found, inserted] = lane.index.try_emplace(key, lane.groups.size());
    if (inserted) {
      try {
        Group& group = lane.groups.emplace_back();
        group.key = key;
        group.first = order;
      } catch (...) {
        lane.index.erase(found);
        throw;
      }
    }
    return lane.groups[found->second];
  }

  // Every group, in order of first appearance.
  std::vector<const Group*> ordered() const {
    std::vector<const Group*> all;
    for (const Lane& lane : lanes) {
      for (const Group& group : lane.groups) all.push_back(&group);
    }
    std::sort(all.begin(), all.end(),
              [](const Group* a, const Group* b) { return a->first < b->first; });
    return all;
  }

  // Calls `visit(key, fold)` for each call of the tables: each group written, in order, or without
  // grouping and any line, the empty fold.
  template <class Visit>
  void forEachCall(bool grouped, Visit visit) const {
    const std::vector<const Group*> groups = ordered();
    for (const Group* group : groups) {
      if (group->lines > 0 && !group->refused) visit(keyCell(group->key), group->exact);
    }
    if (groups.empty() && !grouped) visit(TableCell{}, IntervalFold{});
  }
};

LineFold::LineFold(LineFoldSettings settings, Input input)
    : settings_(std::move(settings)), input_(input), groups_(std::make_unique<Groups>()) {
  checkPointer(settings_.record, "record");
  if (settings_.groupBy) checkPointer(*settings_.groupBy, "groupBy");
  if (settings_.exact && settings_.ratio) {
    throw std::invalid_argument("a ratio is for the client's fold, not the exact one");
  }
  if (settings_.table && !settings_.exact && input_ == Input::intervals) {
    throw std::invalid_argument("tables are of the exact fold");
  }
  // Numbers held under no key never meet a grouped fold's intervals, nor keyed ones an
  // ungrouped fold's: skipping nothing then would pass for success.
  for (const auto& [key, numbers] : settings_.held) {
    if (key.empty() == settings_.groupBy.has_value()) {
      throw std::invalid_argument(key.empty()
                                      ? "the held numbers are not grouped, the fold is grouped"
                                      : "the held numbers are grouped, the fold is not grouped");
    }
  }
  select(settings_.where);
  groups_->envelope.record = settings_.record;
  if (settings_.groupBy) groups_->envelope.key = *settings_.groupBy;
}

LineFold::~LineFold() = default;

std::size_t LineFold::decode(std::string_view text, DecodedLine& line) const {
  if (input_ == Input::intervals) {
    DecodeNotes notes;
    DecodeOptions options = settings_.decode;
    options.notes = &notes;
    auto read = fromJson<MQEInterval>(text, groups_->envelope, options);
    checkHeldMembers(notes, settings_.record, "an interval");
    if (settings_.exact && std::find(notes.recordMembers.begin(), notes.recordMembers.end(),
                                     "intervalNumber") == notes.recordMembers.end()) {
      throw DecodeError(settings_.record, 0,
                        "no intervalNumber, which tells intervals apart in the exact fold");
    }
    line.interval = std::move(read.record);
    line.key = std::move(read.key);
    line.skipped = std::move(notes.skipped);
  } else {
    // A state line is grouped, {"key":K,"state":{..}}, or a bare state. A fault at the state's
    // root and a line without a state have the same path, /state: the bare decode tells them
    // apart.
    const Envelope grouped{"/state", "/key"};
    try {
      auto read = fromJson<IntervalFold>(text, grouped, settings_.decode);
      line.state = std::move(read.record);
      line.key = std::move(read.key);
    } catch (const DecodeError& groupedFault) {
      try {
        line.state = fromJson<IntervalFold>(text, settings_.decode);
      } catch (const DecodeError& bareFault) {
        // A bare state has no member key or state: a line with one is grouped, and the grouped
        // decode names its fault.
        if (bareFault.path() == "/key" || bareFault.path() == "/state") throw groupedFault;
        throw;
      }
    }
  }
  return std::hash<std::string>{}(line.key) % kLanes;
}

void LineFold::fold(std::size_t lane, DecodedLine&& line, std::uint64_t order) {
  Groups::Group& group = groups_->groupOf(groups_->lanes[lane % kLanes], line.key, order);
  if (input_ == Input::states) {
    try {
      group.exact.combine(line.state);
    } catch (const std::invalid_argument&) {
      // The group's total would lack what one of the two states holds: it is left out.
      group.refused = true;
      const bool grouped = !group.key.empty();
      throw DecodeError("", 0,
                        "both this state and an earlier state" +
                            (grouped ? " of key " + group.key : "") + " hold intervals " +
                            rangesText(group.exact.numbers() & line.state.numbers()) + "; the " +
                            (grouped ? "key" : "total") + " is left out");
    }
  } else if (settings_.exact) {
    const auto held = settings_.held.find(group.key);
    if (held != settings_.held.end() && held->second.holds(line.interval.intervalNumber)) {
      ++group.heldElsewhere;
    } else if (!group.exact.add(line.interval)) {
      ++group.repeated;
    }
  } else {
    const double n = static_cast<double>(group.lines + 1);
    group.total.merge(line.interval, settings_.ratio.value_or(1.0 / n));
  }
  ++group.lines;
}

std::uint64_t LineFold::repeated() const {
  std::uint64_t repeated = 0;
  for (const Groups::Lane& lane : groups_->lanes) {
    for (const Groups::Group& group : lane.groups) repeated += group.repeated;
  }
  return repeated;
}

std::uint64_t LineFold::heldElsewhere() const {
  std::uint64_t dropped = 0;
  for (const Groups::Lane& lane : groups_->lanes) {
    for (const Groups::Group& group : lane.groups) dropped += group.heldElsewhere;
  }
  return dropped;
}

FoldTable LineFold::table(FoldTableKind kind) const {
  FoldTable table(kind);
  groups_->forEachCall(
      settings_.groupBy.has_value(),
      [&table](const TableCell& key, const IntervalFold& fold) { table.add(key, fold); });
  return table;
}

void LineFold::writeOutput(const std::function<void(std::string_view)>& write) const {
  if (settings_.table) {
    // The header, then a call's rows at a time.
    std::string out;
    FoldTable rows(*settings_.table);
    appendCsvHeader(rows, out);
    write(out);
    groups_->forEachCall(settings_.groupBy.has_value(),
                         [&](const TableCell& key, const IntervalFold& fold) {
                           rows.clear();
                           rows.add(key, fold);
                           out.clear();
                           appendCsvRows(rows, out);
                           write(out);
                         });
    return;
  }
  const bool exact = settings_.exact || input_ == Input::states;
  std::string out;
  const auto writeGroup = [&](const Groups::Group& group) {
    out.clear();
    const bool grouped = !group.key.empty();
    if (grouped) out.append("{\"key\":").append(group.key);
    if (settings_.emitNumbers) {
      out.append(grouped ? ",\"numbers\":[" : "{\"numbers\":[");
      for (const auto [first, last] : group.exact.numbers()) {
        if (out.back() != '[') out.push_back(',');
        out.append("[").append(std::to_string(first)).append(",");
        out.append(std::to_string(last)).append("]");
      }
      out.append(grouped ? "]" : "]}");
    } else if (settings_.emitState) {
      if (grouped) out.append(",\"state\":");
      appendJson(group.exact, out);
    } else {
      if (grouped) {
        out.append(",\"intervals\":");
        out.append(std::to_string(exact ? group.exact.count() : group.lines));
        out.append(",\"total\":");
      }
      appendJson(exact ? group.exact.total() : group.total, out);
    }
    if (grouped) out.push_back('}');
    out.push_back('\n');
    write(out);
  };
  const std::vector<const Groups::Group*> groups = groups_->ordered();
  for (const Groups::Group* group : groups) {
    if (group->lines > 0 && !group->refused) writeGroup(*group);
  }
  // No line folded: the empty total, or the empty state.
  if (groups.empty() && !settings_.groupBy) writeGroup(Groups::Group{});
}

std::string LineFold::output() const {
  std::string out;
  writeOutput([&out](std::string_view line) { out.append(line); });
  return out;
}

LineHeld::LineHeld(DecodeOptions options) : options_(options) {
  LineFoldSettings settings;
  settings.decode = options;
  states_ = std::make_unique<LineFold>(std::move(settings), LineFold::Input::states);
}

LineHeld::~LineHeld() = default;

std::size_t LineHeld::decode(std::string_view text, DecodedLine& line) const {
  try {
    KeyedNumbers read = numbersFromJson(text, options_);
    line.key = std::move(read.key);
    line.numbers = std::move(read.numbers);
  } catch (const DecodeError& numbersFault) {
    try {
      states_->decode(text, line);
      line.numbers = line.state.numbers();
    } catch (const DecodeError&) {
      if (numbersFault.path() == "/state" || numbersFault.path() == "/fields") throw;
      throw numbersFault;
    }
  }
  return 0;
}

void LineHeld::fold(std::size_t, DecodedLine&& line, std::uint64_t) {
  IntervalNumbers& numbers = held[line.key];
  numbers = numbers | line.numbers;
}

namespace {

// Decodes a record of type Record: the unknown members it skipped.
template <JsonRecord Record>
std::vector<std::string> decodeAs(std::string_view text, const Envelope& envelope,
                                  const DecodeOptions& options) {
  DecodeNotes notes;
  DecodeOptions noting = options;
  noting.notes = &notes;
  fromJson<Record>(text, envelope, noting);
  // A fold state's object is no record of members the decoder notes.
  if constexpr (!std::is_same_v<Record, IntervalFold>) {
    if (notes.recordMembers.empty()) {
      std::string_view typeName;
      std::apply(
          [&](auto... types) {
            const auto consider = [&]<class T>(JsonType<T> named) {
              if constexpr (std::is_same_v<T, Record>) typeName = named.shortName;
            };
            (consider(types), ...);
          },
          jsonTypes);
      checkHeldMembers(notes, std::string(envelope.record), "type " + std::string(typeName));
    }
  }
  return std::move(notes.skipped);
}

using Decode = std::vector<std::string> (*)(std::string_view, const Envelope&,
                                            const DecodeOptions&);

// The decoder of the type with short name `type`.
Decode decoderOf(std::string_view type) {
  Decode decode = nullptr;
  std::apply(
      [&](auto... types) {
        const auto consider = [&]<class T>(JsonType<T> named) {
          if (!named.shortName.empty() && named.shortName == type) decode = &decodeAs<T>;
        };
        (consider(types), ...);
      },
      jsonTypes);
  if (decode == nullptr) throw std::invalid_argument("no record type '" + std::string(type) + "'");
  return decode;
}

}  // namespace

LineCheck::LineCheck(std::string_view type, std::string record, DecodeOptions options)
    : decoders_{{std::string(), decoderOf(type)}}, record_(std::move(record)), options_(options) {
  checkPointer(record_, "record");
}

LineCheck::LineCheck(const std::string& typeAt,
                     const std::vector<std::pair<std::string, std::string>>& types,
                     std::string record, DecodeOptions options)
    : typeAt_(typeAt), record_(std::move(record)), options_(options) {
  checkPointer(typeAt, "typeAt");
  checkPointer(record_, "record");
  for (const auto& [value, type] : types) {
    decoders_.emplace_back(LineWhere::parse(typeAt + "=" + value).value, decoderOf(type));
  }
}

LineCheck::~LineCheck() = default;

std::size_t LineCheck::decode(std::string_view text, DecodedLine& line) const {
  const Envelope envelope{record_, tl::nullopt};
  if (!typeAt_) {
    line.skipped = decoders_.front().second(text, envelope, options_);
    return 0;
  }
  const tl::optional<std::string> named = scalarAt(text, *typeAt_);
  if (!named) throw DecodeError(*typeAt_, 0, "no value naming the record's type");
  const auto found =
      std::find_if(decoders_.begin(), decoders_.end(),
                   [&named](const auto& decoder) { return decoder.first == *named; });
  if (found == decoders_.end()) throw DecodeError(*typeAt_, 0, *named + " names no type checked");
  line.skipped = found->second(text, envelope, options_);
  return 0;
}

}  // namespace metricstypes
