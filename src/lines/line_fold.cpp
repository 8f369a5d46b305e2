#include "metricstypes/line_fold.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>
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

// A group's key as a table shows it: a string unescaped, any other key as its JSON text. The text
// escapes as the JSON writer does: a short escape, or \u00XX for a control character.
TableCell keyCell(const std::string& text) {
  if (text.empty()) return {};
  if (text.front() != '"') return text;
  std::string value;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') {
      value.push_back(text[i]);
      continue;
    }
    switch (const char escaped = text[++i]) {
      case 'b':
        value.push_back('\b');
        break;
      case 'f':
        value.push_back('\f');
        break;
      case 'n':
        value.push_back('\n');
        break;
      case 'r':
        value.push_back('\r');
        break;
      case 't':
        value.push_back('\t');
        break;
      case 'u':
        value.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      default:
        value.push_back(escaped);
    }
  }
  return value;
}

}  // namespace

// A group is written once a line has folded into it, unless it refused a state.
struct LineFold::Groups {
  struct Group {
    std::string key;
    std::uint64_t first = 0;  // the order of its first line
    std::uint64_t lines = 0;
    std::uint64_t repeated = 0;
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
  groups_->envelope.record = settings_.record;
  if (settings_.groupBy) groups_->envelope.key = *settings_.groupBy;
}

LineFold::~LineFold() = default;

std::size_t LineFold::decode(std::string_view text, DecodedLine& line) const {
  if (input_ == Input::intervals) {
    auto read = fromJson<MQEInterval>(text, groups_->envelope, settings_.decode);
    line.interval = std::move(read.record);
    line.key = std::move(read.key);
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
    if (!group.exact.add(line.interval)) ++group.repeated;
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
    if (settings_.emitState) {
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

namespace {

template <JsonRecord Record>
void decodeAs(std::string_view text, const Envelope& envelope, const DecodeOptions& options) {
  fromJson<Record>(text, envelope, options);
}

}  // namespace

LineCheck::LineCheck(std::string_view type, std::string record, DecodeOptions options)
    : record_(std::move(record)), options_(options) {
  checkPointer(record_, "record");
  std::apply(
      [&](auto... types) {
        const auto consider = [&]<class T>(JsonType<T> named) {
          if (!named.shortName.empty() && named.shortName == type) decode_ = &decodeAs<T>;
        };
        (consider(types), ...);
      },
      jsonTypes);
  if (decode_ == nullptr) throw std::invalid_argument("no record type '" + std::string(type) + "'");
}

LineCheck::~LineCheck() = default;

std::size_t LineCheck::decode(std::string_view text, DecodedLine&) const {
  decode_(text, Envelope{record_, tl::nullopt}, options_);
  return 0;
}

}  // namespace metricstypes
