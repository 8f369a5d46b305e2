// The decoder of the analytics family: metric trees, with an explicit stack, and events.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/decode/envelope.hpp"
#include "json/decode/records.hpp"
#include "metricstypes/analytics_event.hpp"

namespace metricstypes {
namespace detail {
namespace {

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

// Releases a metric tree on every way out of a scope unless dismissed, so that a tree left half
// built by a failure is destroyed without recursion.
class ShallowOnFailure {
 public:
  explicit ShallowOnFailure(MetricValue& value) : value_(&value) {}
  explicit ShallowOnFailure(Metrics& metrics) : metrics_(&metrics) {}
  ShallowOnFailure(const ShallowOnFailure&) = delete;
  ShallowOnFailure& operator=(const ShallowOnFailure&) = delete;
  ~ShallowOnFailure() {
    if (value_ != nullptr) makeShallow(*value_);
    if (metrics_ != nullptr) {
      for (auto& entry : *metrics_) makeShallow(entry.second);
    }
  }
  void dismiss() {
    value_ = nullptr;
    metrics_ = nullptr;
  }

 private:
  MetricValue* value_ = nullptr;
  Metrics* metrics_ = nullptr;
};

// Appends a default value to `list` and returns it. The elements are moved, never copied, when
// the list must grow: a MetricValue's move may throw, so std::vector would copy whole subtrees.
MetricValue& appendElement(MetricList& list) {
  if (list.size() == list.capacity()) {
    MetricList grown;
    grown.reserve(std::max<std::size_t>(4, 2 * list.size()));
    try {
      for (MetricValue& element : list) grown.emplace_back(std::move(element));
    } catch (...) {
      for (MetricValue& element : grown) makeShallow(element);
      throw;
    }
    list.swap(grown);
    // `grown` now holds the moved-from elements, each an empty shell.
  }
  return list.emplace_back();
}

// Reads metric trees depth first with an explicit stack of the lists and maps still open, so
// that the depth of a tree costs heap, not stack.
class MetricReader {
 public:
  explicit MetricReader(Reader& reader) : reader_(reader) {}

  // Reads the JSON form of a MetricValue, the object `value` found at `at`, into `target`.
  void value(ondemand::object value, const char* at, MetricValue& target) {
    open(ObjectCursor(reader_, value, at), target);
    drain();
  }

  // Reads an object of named metric values into `target`, as the metrics of an event, noting
  // where each name stands in `keyPositions`.
  void entries(ondemand::value& value, Metrics& target,
               std::vector<std::pair<std::string_view, const char*>>& keyPositions) {
    keyPositions_ = &keyPositions;
    Frame& frame = frames_.emplace_back();
    frame.map = &target;
    frame.entries = ObjectCursor(reader_, value);
    drain();
  }

 private:
  // A list or map being filled, and the one-member object around it (none around an event's
  // metrics).
  struct Frame {
    bool hasWrapper = false;
    ObjectCursor wrapper;
    MetricList* list = nullptr;
    ArrayCursor elements;
    Metrics* map = nullptr;
    ObjectCursor entries;
  };

  // Reads the next element or entry of the innermost open list or map, or closes it, until
  // none is open.
  void drain() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.list != nullptr) {
        if (frame.elements.next()) {
          ondemand::value& element = frame.elements.value();
          reader_.countElement(element);
          MetricValue& slot = appendElement(*frame.list);
          open(ObjectCursor(reader_, element), slot);
          continue;
        }
      } else if (frame.entries.next()) {
        const Reader::Key& key = frame.entries.key();
        if (frames_.size() == 1 && keyPositions_ != nullptr) {
          keyPositions_->emplace_back(key.name, key.at);
        }
        const auto [entry, inserted] = frame.map->try_emplace(std::string(key.name));
        if (!inserted) reader_.failDuplicate(key);
        ondemand::value& content = frame.entries.value();
        reader_.countElement(content);
        open(ObjectCursor(reader_, content), entry->second);
        continue;
      }
      // Its array or object is done: then the one-member object around it.
      if (frame.hasWrapper) frame.wrapper.expectNoMore(kOneMember);
      frames_.pop_back();
    }
  }

  static constexpr const char* kOneMember = "a MetricValue has one member only";

  // Reads the metric whose one-member object `wrapper` walks into `target`, or, for a nested
  // list or map, opens it for drain() to fill.
  void open(ObjectCursor wrapper, MetricValue& target) {
    if (!wrapper.next()) {
      reader_.fail(wrapper.at(), "expected one member naming a MetricValue alternative");
    }
    const Reader::Key& key = wrapper.key();
    const tl::optional<MetricKind> kind = from_string<MetricKind>(key.name);
    if (!kind) {
      reader_.fail(key.at, "unknown MetricValue alternative \"" + std::string(key.name) + "\"");
    }
    ondemand::value& content = wrapper.value();
    switch (*kind) {
      case MetricKind::boolean:
        target = Bool(reader_.boolean(content));
        break;
      case MetricKind::seconds:
        target = std::chrono::seconds(reader_.integer<std::chrono::seconds::rep>(content));
        break;
      case MetricKind::integer:
        target = reader_.integer<long long>(content);
        break;
      case MetricKind::unsigned_integer:
        target = reader_.integer<unsigned long long>(content);
        break;
      case MetricKind::real:
        target = reader_.number(content);
        break;
      case MetricKind::string:
        target = std::string(reader_.string(content));
        break;
      case MetricKind::integers:
        readFlat<long long>(content, target);
        break;
      case MetricKind::reals:
        readFlat<double>(content, target);
        break;
      case MetricKind::strings:
        readFlat<std::string>(content, target);
        break;
      case MetricKind::list: {
        target = MetricList{};
        Frame frame;
        frame.list = &boost::get<MetricList>(target);
        frame.elements = ArrayCursor(reader_, content);
        push(frame, wrapper);
        return;
      }
      case MetricKind::map: {
        target = Metrics{};
        Frame frame;
        frame.map = &boost::get<Metrics>(target);
        frame.entries = ObjectCursor(reader_, content);
        push(frame, wrapper);
        return;
      }
    }
    wrapper.expectNoMore(kOneMember);
  }

  void push(Frame& frame, const ObjectCursor& wrapper) {
    frame.hasWrapper = true;
    frame.wrapper = wrapper;
    frames_.push_back(frame);
  }

  template <class Element>
  void readFlat(ondemand::value& content, MetricValue& target) {
    target = std::vector<Element>{};
    readField(reader_, content, boost::get<std::vector<Element>>(target));
  }

  Reader& reader_;
  std::vector<Frame> frames_;
  std::vector<std::pair<std::string_view, const char*>>* keyPositions_ = nullptr;
};

// The metrics of an event are read whole and taken in by add_metric once the event's name is
// known, wherever it stands: a metric that the name does not allow is refused at its key.
AnalyticsEvent readAnalyticsEvent(Reader& reader, ObjectAt object) {
  AnalyticsEvent read = defaultRecord<AnalyticsEvent>();
  Metrics* metrics = nullptr;
  std::string_view metricsName;
  std::vector<std::pair<std::string_view, const char*>> keyPositions;
  readRecord(reader, object, read,
             [&]<class T>(ondemand::value& item, T& member, std::string_view name) {
               if constexpr (std::is_same_v<T, Metrics>) {
                 metrics = &member;
                 metricsName = name;
                 MetricReader(reader).entries(item, member, keyPositions);
               } else {
                 readMember(reader, item, member, name);
               }
             });
  if (metrics == nullptr) return read;
  AnalyticsEvent event(read.name(), read.trigger_time());
  for (auto& [metricName, metric] : *metrics) {
    event.add_metric(metricName, std::move(metric));
    if (!event.get_metrics().contains(metricName)) {
      const auto keyAt =
          std::find_if(keyPositions.begin(), keyPositions.end(),
                       [&wanted = metricName](const auto& entry) { return entry.first == wanted; });
      reader.pushKey(metricsName);
      reader.pushKey(metricName);
      reader.fail(keyAt->second, "metric name \"" + metricName + "\" is not allowed for " +
                                     to_string(read.name()));
    }
  }
  return event;
}

}  // namespace

template <>
MetricValue readObject<MetricValue>(Reader& reader, ObjectAt object) {
  // A bare tree has no event to release it: a failure releases it here.
  MetricValue metric;
  ShallowOnFailure release(metric);
  MetricReader(reader).value(object.object, object.at, metric);
  release.dismiss();
  return metric;
}

// A bare metric tree is released without recursion.
template <>
void releaseDropped<MetricValue>(MetricValue& record) {
  makeShallow(record);
}

template <>
AnalyticsEvent readObject<AnalyticsEvent>(Reader& reader, ObjectAt object) {
  return readAnalyticsEvent(reader, object);
}

}  // namespace detail

METRICSTYPES_DECODERS(MetricValue);
METRICSTYPES_DECODERS(AnalyticsEvent);

}  // namespace metricstypes
