#include "line_fold.hpp"

#include <stdexcept>
#include <utility>

#include "metricstypes/json.hpp"
#include "number_ranges.hpp"

namespace metricstypes::tool {

LineFold::LineFold(FoldSettings settings, Input input)
    : settings_(std::move(settings)), input_(input) {
  envelope_.record = settings_.record;
  if (settings_.groupBy) envelope_.key = *settings_.groupBy;
}

DecodedLine LineFold::decode(std::string_view line) const {
  DecodedLine decoded;
  if (input_ == Input::intervals) {
    auto read = fromJson<MQEInterval>(line, envelope_, settings_.decode);
    decoded.interval = std::move(read.record);
    decoded.key = std::move(read.key);
    return decoded;
  }
  // A state line is grouped, {"key":K,"state":{..}}, or a bare state. A fault at the state's
  // root and a line without a state have the same path, /state: the bare decode tells them apart.
  const Envelope grouped{"/state", "/key"};
  try {
    auto read = fromJson<IntervalFold>(line, grouped, settings_.decode);
    decoded.state = std::move(read.record);
    decoded.key = std::move(read.key);
  } catch (const DecodeError& groupedFault) {
    try {
      decoded.state = fromJson<IntervalFold>(line, settings_.decode);
    } catch (const DecodeError& bareFault) {
      // A bare state has no member key or state: a line with one is grouped, and the grouped
      // decode names its fault.
      if (bareFault.path() == "/key" || bareFault.path() == "/state") throw groupedFault;
      throw;
    }
  }
  return decoded;
}

std::size_t LineFold::place(const DecodedLine& line) {
  const auto [found, inserted] = index_.try_emplace(line.key, groups_.size());
  if (inserted) {
    try {
      groups_.emplace_back().key = line.key;
    } catch (...) {
      index_.erase(found);
      throw;
    }
  }
  return found->second;
}

void LineFold::foldInto(std::size_t index, DecodedLine&& line) {
  Group& group = groups_[index];
  if (input_ == Input::states) {
    try {
      group.exact.combine(line.state);
    } catch (const std::invalid_argument&) {
      // The group's total would lack what one of the two states holds: it is left out.
      group.refused = true;
      const NumberRanges common = intersect(numbersOf(group.exact), numbersOf(line.state));
      const bool grouped = !group.key.empty();
      throw std::invalid_argument("both this state and an earlier state" +
                                  (grouped ? " of key " + group.key : "") + " hold intervals " +
                                  rangesText(common) + "; the " + (grouped ? "key" : "total") +
                                  " is left out");
    }
  } else if (settings_.exact) {
    if (!group.exact.add(line.interval)) ++group.repeated;
  } else {
    const double n = static_cast<double>(group.lines + 1);
    group.total.merge(line.interval, settings_.ratio.value_or(1.0 / n));
  }
  ++group.lines;
}

void LineFold::fold(DecodedLine&& line) { foldInto(place(line), std::move(line)); }

std::uint64_t LineFold::repeated() const {
  std::uint64_t repeated = 0;
  for (const Group& group : groups_) repeated += group.repeated;
  return repeated;
}

void LineFold::writeGroup(const Group& group, std::string& out) const {
  const bool exact = settings_.exact || input_ == Input::states;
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
}

void LineFold::writeOutput(const std::function<void(std::string_view)>& use) const {
  std::string line;
  const auto write = [&](const Group& group) {
    line.clear();
    writeGroup(group, line);
    use(line);
  };
  for (const Group& group : groups_) {
    if (group.lines > 0 && !group.refused) write(group);
  }
  // No line folded: the empty total, or the empty state.
  if (groups_.empty() && !settings_.groupBy) write(Group{});
}

std::string LineFold::output() const {
  std::string out;
  writeOutput([&out](std::string_view line) { out.append(line); });
  return out;
}

}  // namespace metricstypes::tool
