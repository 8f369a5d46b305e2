#include "line_fold.hpp"

#include <stdexcept>
#include <utility>

#include "metricstypes/json.hpp"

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
  // A state line is grouped, {"key":K,"state":{..}}, or a bare state.
  const Envelope grouped{"/state", "/key"};
  try {
    auto read = fromJson<IntervalFold>(line, grouped, settings_.decode);
    decoded.state = std::move(read.record);
    decoded.key = std::move(read.key);
  } catch (const DecodeError& error) {
    // Nothing at /state: a bare state, or a line the bare decode names the fault of.
    if (error.path() != "/state") throw;
    decoded.state = fromJson<IntervalFold>(line, settings_.decode);
  }
  return decoded;
}

LineFold::Group& LineFold::groupOf(const std::string& key) {
  const auto [found, inserted] = index_.try_emplace(key, groups_.size());
  if (inserted) {
    try {
      groups_.emplace_back().key = key;
    } catch (...) {
      index_.erase(found);
      throw;
    }
  }
  return groups_[found->second];
}

void LineFold::fold(DecodedLine&& line) {
  Group& group = groupOf(line.key);
  if (input_ == Input::states) {
    try {
      group.exact.combine(line.state);
    } catch (...) {
      // A group this line opened goes again with it.
      if (group.lines == 0) {
        index_.erase(group.key);
        groups_.pop_back();
      }
      throw;
    }
  } else if (settings_.exact) {
    if (!group.exact.add(line.interval)) ++repeated_;
  } else {
    const double n = static_cast<double>(group.lines + 1);
    group.total.merge(line.interval, settings_.ratio.value_or(1.0 / n));
  }
  ++group.lines;
  ++lines_;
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
  if (groups_.empty() && !settings_.groupBy) {
    // No line: the empty total, or the empty state.
    write(Group{});
  }
  for (const Group& group : groups_) write(group);
}

std::string LineFold::output() const {
  std::string out;
  writeOutput([&out](std::string_view line) { out.append(line); });
  return out;
}

}  // namespace metricstypes::tool
