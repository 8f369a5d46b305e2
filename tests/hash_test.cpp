// std::hash of every record type, and metricHash: equal values hash equally (-0.0 like 0.0),
// and values that differ in any one part hash differently.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "metricstypes/analytics_event.hpp"
#include "metricstypes/client_error.hpp"
#include "metricstypes/diagnostic_event.hpp"
#include "metricstypes/fields.hpp"
#include "metricstypes/media_quality.hpp"
#include "support/sample_records.hpp"

namespace metricstypes {
namespace {

// Takes the type explicitly as a template argument, so `hashOf<T>` can be passed as a function to
// `expectPairwiseDistinct`. It hashes with whatever `std::hash` specialization the record headers
// supply.
template <class T>
std::size_t hashOf(const T& value) {
  return std::hash<T>{}(value);
}

// A value with a name, one row of a table of values that must all differ.
template <class T>
struct Named {
  // Label that `SCOPED_TRACE` prints, so a failing pair shows which two rows clashed.
  std::string name;
  T value;
};

// Every two values of `values` differ by == and by hash.
template <class T, class Hash>
void expectPairwiseDistinct(const std::vector<Named<T>>& values, Hash hash) {
  // Checks each unordered pair once, j > i, so n rows make n(n-1)/2 comparisons. Equality is
  // tested as `!(a == b)`, so `T` needs only `operator==`.
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      SCOPED_TRACE(values[i].name + " vs " + values[j].name);
      EXPECT_FALSE(values[i].value == values[j].value);
      // This is stricter than hashing requires: any collision between two listed values fails the
      // test, so every table must avoid accidental collisions.
      EXPECT_NE(hash(values[i].value), hash(values[j].value));
    }
  }
}

// Detects `tl::optional`, so that `change` can toggle presence instead of treating the optional as
// a container.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<tl::optional<T>> : std::true_type {};

// Changes `value` so that it no longer equals what it was: a number by one, an optional between
// absent and present, a string or list by one more element, a record by its first field.
template <class T>
void change(T& value) {
  // A record is changed through its first field only. `forEachField` still visits every field, but
  // the `changed` flag stops recursion after the first one, and recursion then applies the same
  // rules to that field.
  if constexpr (FieldRecord<T>) {
    bool changed = false;
    forEachField(value, [&changed](std::string_view, MergeRule, auto& field) {
      if (!changed) change(field);
      changed = true;
    });
  } else if constexpr (IsOptional<T>::value) {
    // The optional test must come before the `is_class_v` branch, because an optional is a class
    // but has no `emplace_back`.
    if (value) {
      value.reset();
    } else {
      // An absent optional becomes a default-constructed present value, which differs from absent
      // even when the contained value is zero or empty.
      value.emplace();
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    value += 'x';
  } else if constexpr (std::is_class_v<T>) {
    // Any other class is taken to be a container and grows by one default element, so `[]` becomes
    // `[0]` or `[""]`.
    value.emplace_back();
  } else {
    // The `static_cast` is needed because `value + 1` promotes narrow types to `int`; it narrows
    // the result back to `T`.
    value = static_cast<T>(value + 1);
  }
}

template <class Record>
class RecordHashTest : public ::testing::Test {};

using Records = test_support::MediaQualityRecords;
// Runs each typed test below once for every record type listed in `MediaQualityRecords`.
TYPED_TEST_SUITE(RecordHashTest, Records);

// The default record, then the record with one field of its table changed, for every field.
template <class Record>
std::vector<Named<Record>> singleFieldChanges() {
  // Row 0 is the untouched default record. Every later row differs from it in exactly one field.
  std::vector<Named<Record>> variants{{"unchanged", Record{}}};
  // `fields<Record>` is a tuple of descriptors, each with a name and a pointer to member. The
  // comma fold runs left to right: it pushes a fresh default record, then changes that member of
  // the element just pushed.
  std::apply(
      [&variants](const auto&... field) {
        ((variants.push_back({std::string(field.name), Record{}}),
          change(variants.back().value.*(field.member))),
         ...);
      },
      fields<Record>);
  return variants;
}

TYPED_TEST(RecordHashTest, EveryFieldCounts) {
  // Because each variant changes a different field, every pair must differ. This catches a hash
  // that ignores a field.
  expectPairwiseDistinct(singleFieldChanges<TypeParam>(), hashOf<TypeParam>);
}

TYPED_TEST(RecordHashTest, EqualRecordsHashEqually) {
  for (const auto& variant : singleFieldChanges<TypeParam>()) {
    SCOPED_TRACE(variant.name);
    // Hashing a separate copy shows that the hash depends on the value and not on the object's
    // address.
    const TypeParam copy = variant.value;
    EXPECT_EQ(hashOf(copy), hashOf(variant.value));
  }
}

TYPED_TEST(RecordHashTest, KeysUnorderedContainers) {
  std::unordered_set<TypeParam> set;
  const auto variants = singleFieldChanges<TypeParam>();
  // Inserting every variant twice must collapse the duplicates. The size then equals the variant
  // count only if the set sees equal records as equal and distinct ones as distinct.
  for (const auto& variant : variants) set.insert(variant.value);
  for (const auto& variant : variants) set.insert(variant.value);
  EXPECT_EQ(set.size(), variants.size());
  for (const auto& variant : variants) {
    SCOPED_TRACE(variant.name);
    EXPECT_EQ(set.count(variant.value), 1U);
  }
}

TEST(RecordHashTest, NegativeZeroHashesLikeZero) {
  MQEIntervalSessionTransmitAudio negative;
  // `-0.0 == 0.0` under IEEE comparison, so records holding them compare equal and must hash
  // equally. The `ASSERT_EQ` confirms equality first.
  negative.summary.optMax2 = -0.0;
  MQEIntervalSessionTransmitAudio positive;
  positive.summary.optMax2 = 0.0;
  ASSERT_EQ(negative, positive);
  EXPECT_EQ(hashOf(negative), hashOf(positive));

  MQEInterval negativeInterval;
  // Repeats the zero check one level down, with the negative zero in the second element of a
  // vector of sessions.
  negativeInterval.transmitAudioSessions = {positive, negative};
  MQEInterval positiveInterval;
  positiveInterval.transmitAudioSessions = {positive, positive};
  ASSERT_EQ(negativeInterval, positiveInterval);
  EXPECT_EQ(hashOf(negativeInterval), hashOf(positiveInterval));
}

TEST(RecordHashTest, ArraysHashTheirElementsInOrder) {
  MQEIntervalStreamReceiveCommon oneTwo;
  // Swapping the order of the same two numbers must change the hash.
  oneTwo.union1 = {1, 2};
  MQEIntervalStreamReceiveCommon twoOne;
  twoOne.union1 = {2, 1};
  // Has `[1]` in `union1` and "2" in `latest2`. It must not hash like `[1, 2]`, so the boundary
  // between a list and the next field has to count.
  MQEIntervalStreamReceiveCommon oneTwoAsString = oneTwo;
  oneTwoAsString.union1.pop_back();
  oneTwoAsString.latest2 = "2";
  expectPairwiseDistinct<MQEIntervalStreamReceiveCommon>(
      {{"[1, 2]", oneTwo}, {"[2, 1]", twoOne}, {"[1] and \"2\"", oneTwoAsString}},
      hashOf<MQEIntervalStreamReceiveCommon>);

  MQEInterval first;
  first.receiveAudioSessions.resize(2);
  // Sets the same key in different positions of the vector. Element position, not only content,
  // must reach the hash.
  first.receiveAudioSessions[0].summary.common.key = 1;
  MQEInterval second;
  second.receiveAudioSessions.resize(2);
  second.receiveAudioSessions[1].summary.common.key = 1;
  EXPECT_NE(hashOf(first), hashOf(second));
}

ClientError mediaError() {
  return ClientError(error::category::media, error::name::ice_failed, error::severity::fatal,
                     ClientError::shown_to_user::no);
}

std::vector<Named<ClientError>> clientErrors() {
  // Every other row starts from this error and changes one thing in it.
  std::vector<Named<ClientError>> errors{{"four axes", mediaError()}};
  // Builds a fresh `mediaError()`, lets `edit` alter it, and stores the result under `name`.
  const auto add = [&errors](std::string name, auto&& edit) {
    ClientError error = mediaError();
    edit(error);
    errors.push_back({std::move(name), std::move(error)});
  };
  add("category", [](ClientError& e) { e.category(error::category::expected); });
  add("name", [](ClientError& e) {
    // Name, severity and shown-to-user are changed by building a new error with the other three
    // arguments kept.
    e = ClientError(error::category::media, error::name::other, error::severity::fatal,
                    ClientError::shown_to_user::no);
  });
  add("severity", [](ClientError& e) {
    e = ClientError(error::category::media, error::name::ice_failed, error::severity::non_fatal,
                    ClientError::shown_to_user::no);
  });
  add("shown to user", [](ClientError& e) {
    e = ClientError(error::category::media, error::name::ice_failed, error::severity::fatal,
                    ClientError::shown_to_user::yes);
  });
  // An empty description must differ from no description. Likewise, code 0 must differ from no
  // code, and the empty data line below must differ from no data.
  add("empty description", [](ClientError& e) { e.errorDescription(""); });
  add("description", [](ClientError& e) { e.errorDescription("x"); });
  add("error code 0", [](ClientError& e) { e.errorCode(0); });
  add("error code 1", [](ClientError& e) { e.errorCode(1); });
  // The same value 0 placed in the HTTP code field must not hash like the error code 0 row.
  add("http code 0", [](ClientError& e) { e.httpCode(0); });
  add("error code and http code 1", [](ClientError& e) {
    e.errorCode(1);
    e.httpCode(1);
  });
  add("empty data line", [](ClientError& e) { e.add_errorData(""); });
  add("data a", [](ClientError& e) { e.add_errorData("a"); });
  // The two data lines in either order, and the single line "ab", must all differ. The hash has to
  // keep both order and line boundaries.
  add("data a, b", [](ClientError& e) {
    e.add_errorData("a");
    e.add_errorData("b");
  });
  add("data b, a", [](ClientError& e) {
    e.add_errorData("b");
    e.add_errorData("a");
  });
  add("data ab", [](ClientError& e) { e.add_errorData("ab"); });
  return errors;
}

TEST(ClientErrorHashTest, EveryFieldCounts) {
  expectPairwiseDistinct(clientErrors(), hashOf<ClientError>);
}

TEST(ClientErrorHashTest, KeysUnorderedContainers) {
  std::unordered_map<ClientError, std::string> names;
  // `clientErrors()` is called again for each loop. Lookups therefore use objects separate from
  // the keys, found by value alone; `at` must return the name of that very row.
  for (const auto& error : clientErrors()) names.emplace(error.value, error.name);
  for (const auto& error : clientErrors()) {
    SCOPED_TRACE(error.name);
    ClientError copy = error.value;
    EXPECT_EQ(hashOf(copy), hashOf(error.value));
    ASSERT_EQ(names.count(copy), 1U);
    EXPECT_EQ(names.at(copy), error.name);
  }
}

std::vector<Named<DiagnosticEvent>> diagnosticEvents() {
  using Name = DiagnosticEvent::Name;
  // A fixed time stamp makes each call to `diagnosticEvents()` build equal events. The second loop
  // of `KeysUnorderedContainers` depends on that.
  const std::chrono::system_clock::time_point stamp(std::chrono::seconds(1'700'000'000));
  std::vector<Named<DiagnosticEvent>> events{
      {"bare", DiagnosticEvent(Name::client_ice_end, stamp)}};
  const auto add = [&](std::string name, auto&& edit) {
    DiagnosticEvent event(Name::client_ice_end, stamp);
    edit(event);
    events.push_back({std::move(name), std::move(event)});
  };
  add("name", [](DiagnosticEvent& e) { e.name = Name::client_ice_start; });
  add("reachable", [](DiagnosticEvent& e) { e.reachable = true; });
  // Audio, video and unset media types must all differ, so the hash sees set versus unset as well
  // as the value.
  add("media type audio", [](DiagnosticEvent& e) { e.mediaType = MediaType::audio; });
  add("media type video", [](DiagnosticEvent& e) { e.mediaType = MediaType::video; });
  // One error versus two identical errors: the number of errors counts, not only which errors
  // appear.
  add("one error", [](DiagnosticEvent& e) { e.errors.push_back(mediaError()); });
  add("two errors", [](DiagnosticEvent& e) { e.errors = {mediaError(), mediaError()}; });
  // Two different errors listed in opposite orders must differ.
  add("errors in the other order", [](DiagnosticEvent& e) {
    ClientError described = mediaError();
    described.errorDescription("x");
    e.errors = {described, mediaError()};
  });
  add("errors in this order", [](DiagnosticEvent& e) {
    ClientError described = mediaError();
    described.errorDescription("x");
    e.errors = {mediaError(), described};
  });
  // Setting the status to `none` must still differ from the bare event, where it was never set.
  add("reachability none",
      [](DiagnosticEvent& e) { e.reachabilityStatus(ReachabilityStatus::none); });
  add("reachability all false",
      [](DiagnosticEvent& e) { e.reachabilityStatus(ReachabilityStatus::all_false); });
  add("time", [stamp](DiagnosticEvent& e) {
    // An event one nanosecond later must hash differently.
    e = DiagnosticEvent(Name::client_ice_end, stamp + std::chrono::nanoseconds(1));
  });
  return events;
}

TEST(DiagnosticEventHashTest, EveryMemberCounts) {
  expectPairwiseDistinct(diagnosticEvents(), hashOf<DiagnosticEvent>);
}

TEST(DiagnosticEventHashTest, KeysUnorderedContainers) {
  std::unordered_set<DiagnosticEvent> set;
  for (const auto& event : diagnosticEvents()) set.insert(event.value);
  for (const auto& event : diagnosticEvents()) {
    SCOPED_TRACE(event.name);
    const DiagnosticEvent copy = event.value;
    EXPECT_EQ(hashOf(copy), hashOf(event.value));
    EXPECT_EQ(set.count(copy), 1U);
  }
}

TEST(BoolHashTest, AgreesWithEquality) {
  // A default `Bool` equals `Bool(false)`. The four values in the set below therefore collapse to
  // two.
  EXPECT_EQ(hashOf(Bool()), hashOf(Bool(false)));
  EXPECT_NE(hashOf(Bool(true)), hashOf(Bool(false)));
  const std::unordered_set<Bool> set{Bool(true), Bool(false), Bool(true), Bool()};
  EXPECT_EQ(set.size(), 2U);
  EXPECT_EQ(set.count(Bool(true)), 1U);
}

using MetricList = std::vector<MetricValue>;
using Metrics = AnalyticsEvent::Metrics;

// A list of the one value `element`. (Braces around a single list would copy that list, with
// some compilers, instead of nesting it.)
MetricValue listOf(MetricValue element) { return MetricList{std::move(element)}; }

// The same number appears as several kinds (bool, seconds, signed, unsigned, double, string), so
// the hash must include which kind a value holds. Empty lists nested to different depths, lists
// beside maps, and maps with swapped keys and values must all differ as well.
std::vector<Named<MetricValue>> metricValues() {
  return {
      {"false", Bool(false)},
      {"true", Bool(true)},
      {"1 s", std::chrono::seconds(1)},
      {"1", 1LL},
      {"1u", 1ULL},
      {"1.0", 1.0},
      {"-1", -1LL},
      {"-1.0", -1.0},
      {"\"1\"", std::string("1")},
      {"\"\"", std::string()},
      {"ints []", std::vector<long long>()},
      {"ints [1]", std::vector<long long>{1}},
      {"ints [1, 2]", std::vector<long long>{1, 2}},
      {"ints [2, 1]", std::vector<long long>{2, 1}},
      {"doubles []", std::vector<double>()},
      {"doubles [1]", std::vector<double>{1.0}},
      {"strings []", std::vector<std::string>()},
      {"strings [\"1\"]", std::vector<std::string>{"1"}},
      {"strings [\"a\", \"b\"]", std::vector<std::string>{"a", "b"}},
      {"strings [\"ab\"]", std::vector<std::string>{"ab"}},
      {"list []", MetricList()},
      {"list [1]", MetricList{1LL}},
      {"list [[]]", listOf(MetricList())},
      {"list [[], []]", MetricList{MetricList(), MetricList()}},
      {"list [[[]]]", listOf(listOf(MetricList()))},
      {"list [[1], 2]", MetricList{MetricList{1LL}, 2LL}},
      {"list [[1, 2]]", listOf(MetricList{1LL, 2LL})},
      {"list [{}]", MetricList{Metrics()}},
      {"map {}", Metrics()},
      {"map {a: 1}", Metrics{{"a", 1LL}}},
      {"map {b: 1}", Metrics{{"b", 1LL}}},
      {"map {a: \"b\"}", Metrics{{"a", std::string("b")}}},
      {"map {b: \"a\"}", Metrics{{"b", std::string("a")}}},
      {"map {a: {b: 1}}", Metrics{{"a", Metrics{{"b", 1LL}}}}},
      {"map {a: {}, b: 1}", Metrics{{"a", Metrics()}, {"b", 1LL}}},
      {"map {a: [[]]}", Metrics{{"a", listOf(MetricList())}}},
      {"map {a: [], b: []}", Metrics{{"a", MetricList()}, {"b", MetricList()}}},
  };
}

TEST(MetricHashTest, DistinctTreesHashDifferently) {
  // The lambda fixes the argument type to `MetricValue`, since `metricHash` is also called on a
  // whole `Metrics` map.
  expectPairwiseDistinct(metricValues(),
                         [](const MetricValue& value) { return metricHash(value); });
}

TEST(MetricHashTest, EqualTreesHashEqually) {
  const auto values = metricValues();
  for (const auto& value : values) {
    SCOPED_TRACE(value.name);
    const MetricValue copy = value.value;
    EXPECT_EQ(metricHash(copy), metricHash(value.value));
  }
  // Each pair is equal only by way of -0.0: at the top level, inside a vector of doubles, and
  // inside a map held in a list.
  const std::vector<std::pair<MetricValue, MetricValue>> equalPairs = {
      {-0.0, 0.0},
      {std::vector<double>{-0.0, 1.0}, std::vector<double>{0.0, 1.0}},
      {MetricList{Metrics{{"x", -0.0}}}, MetricList{Metrics{{"x", 0.0}}}},
  };
  for (const auto& [negative, positive] : equalPairs) {
    ASSERT_TRUE(negative == positive);
    EXPECT_EQ(metricHash(negative), metricHash(positive));
  }
}

TEST(AnalyticsEventHashTest, AgreesWithEquality) {
  AnalyticsEvent event(AnalyticsEvent::event_name::UsageStatus);
  event.add_metric("idle", -0.0);
  event.add_metric("sum", Metrics{{"calls", MetricList{2LL, -0.0}}});
  AnalyticsEvent positive = event;
  // Adding a metric under an existing name replaces its value. The equality assertion below, and
  // the distinct `changed` event, rely on this.
  positive.add_metric("idle", 0.0);
  positive.add_metric("sum", Metrics{{"calls", MetricList{2LL, 0.0}}});
  ASSERT_TRUE(positive == event);
  EXPECT_EQ(hashOf(positive), hashOf(event));
  EXPECT_EQ(metricHash(positive.get_metrics()), metricHash(event.get_metrics()));

  AnalyticsEvent changed = event;
  changed.add_metric("sum", Metrics{{"calls", MetricList{2LL, 1.0}}});
  AnalyticsEvent renamed = event;
  renamed.add_metric("webcam", -0.0);
  AnalyticsEvent later(AnalyticsEvent::event_name::UsageStatus);
  // The constructor stamps the current time, and two constructions can read the same clock value.
  // The loop rebuilds until the trigger times differ.
  while (later.trigger_time() == event.trigger_time()) {
    later = AnalyticsEvent(AnalyticsEvent::event_name::UsageStatus);
  }
  later.add_metric("idle", -0.0);
  later.add_metric("sum", Metrics{{"calls", MetricList{2LL, -0.0}}});
  expectPairwiseDistinct<AnalyticsEvent>(
      {{"event", event}, {"deep value", changed}, {"one more metric", renamed}, {"time", later}},
      hashOf<AnalyticsEvent>);

  std::unordered_set<AnalyticsEvent> set{event, positive, changed, renamed, later};
  // `positive` equals `event`, so the five events leave four entries.
  EXPECT_EQ(set.size(), 4U);
  EXPECT_EQ(set.count(positive), 1U);
}

}  // namespace
}  // namespace metricstypes
