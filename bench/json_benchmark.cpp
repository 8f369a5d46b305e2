// The JSON codec on the interval of the merge benchmarks, against the two references a user
// would weigh: protobuf's JSON mapping of an equivalent message (bench/interval.proto) and
// simdjson's DOM parse of the same text, the floor for a decoder built on simdjson. Each alone,
// then all side by side in one run. Without protobuf, its cases are left out.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <simdjson.h>

#include "metricstypes/fields.hpp"
#include "metricstypes/json.hpp"
#include "metricstypes/json_decode.hpp"
#include "metricstypes/media_quality.hpp"
#include "realistic_interval.hpp"
#include "side_by_side.hpp"

#ifdef METRICSTYPES_BENCH_PROTOBUF
#include <google/protobuf/util/json_util.h>

#include "interval.pb.h"
#endif

namespace {

using metricstypes::MQEInterval;
using metricstypes::bench::median;
using metricstypes::bench::realisticInterval;
using metricstypes::bench::timeBatch;

#ifdef METRICSTYPES_BENCH_PROTOBUF
namespace pb = google::protobuf;

void expect(bool condition, const pb::FieldDescriptor& field, const char* what) {
  if (!condition) throw std::logic_error(field.full_name() + ": " + what);
}

template <metricstypes::FieldRecord Record>
void copyRecord(const Record& record, pb::Message& message);

// Sets `field` of `message` to `value`, checking that the field has the type that mirrors the
// member's: the message is then equivalent to the record by construction.
template <class T>
void copyPresent(const T& value, pb::Message& message, const pb::FieldDescriptor& field) {
  using Type = pb::FieldDescriptor::CppType;
  const pb::Reflection& reflection = *message.GetReflection();
  if constexpr (std::is_same_v<T, bool>) {
    expect(field.cpp_type() == Type::CPPTYPE_BOOL, field, "expected bool");
    reflection.SetBool(&message, &field, value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    expect(field.cpp_type() == Type::CPPTYPE_INT64, field, "expected int64");
    reflection.SetInt64(&message, &field, value);
  } else if constexpr (std::is_unsigned_v<T> && sizeof(T) <= 4) {
    expect(field.cpp_type() == Type::CPPTYPE_UINT32, field, "expected uint32");
    reflection.SetUInt32(&message, &field, value);
  } else if constexpr (std::is_same_v<T, double>) {
    expect(field.cpp_type() == Type::CPPTYPE_DOUBLE, field, "expected double");
    reflection.SetDouble(&message, &field, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    expect(field.cpp_type() == Type::CPPTYPE_STRING, field, "expected string");
    reflection.SetString(&message, &field, value);
  } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
    expect(field.is_repeated() && field.cpp_type() == Type::CPPTYPE_INT64, field,
           "expected repeated int64");
    for (const std::int64_t element : value) reflection.AddInt64(&message, &field, element);
  } else if constexpr (metricstypes::FieldRecord<T>) {
    expect(!field.is_repeated() && field.cpp_type() == Type::CPPTYPE_MESSAGE, field,
           "expected a message");
    copyRecord(value, *reflection.MutableMessage(&message, &field));
  } else {
    static_assert(metricstypes::FieldRecord<typename T::value_type>);
    expect(field.is_repeated() && field.cpp_type() == Type::CPPTYPE_MESSAGE, field,
           "expected repeated messages");
    for (const auto& element : value) copyRecord(element, *reflection.AddMessage(&message, &field));
  }
}

// Copies a member into `field`: an optional one only when present. The field has presence
// exactly when the member is optional.
template <class T>
void copyValue(const T& value, pb::Message& message, const pb::FieldDescriptor& field) {
  if constexpr (requires { value.has_value(); }) {
    expect(field.has_optional_keyword(), field, "expected an optional field");
    if (value) copyPresent(*value, message, field);
  } else {
    expect(!field.has_optional_keyword(), field, "expected a field without presence");
    copyPresent(value, message, field);
  }
}

// Fills `message` from `record` along the record's field table; fails unless the message has
// exactly the table's fields.
template <metricstypes::FieldRecord Record>
void copyRecord(const Record& record, pb::Message& message) {
  const pb::Descriptor& descriptor = *message.GetDescriptor();
  constexpr auto kFields =
      std::tuple_size_v<std::remove_cvref_t<decltype(metricstypes::fields<Record>)>>;
  if (static_cast<std::size_t>(descriptor.field_count()) != kFields) {
    throw std::logic_error(descriptor.full_name() + ": not one field per member");
  }
  metricstypes::forEachField(record, [&](std::string_view name, auto, const auto& value) {
    const pb::FieldDescriptor* field = descriptor.FindFieldByName(std::string(name));
    if (field == nullptr) {
      throw std::logic_error(descriptor.full_name() + ": no field " + std::string(name));
    }
    copyValue(value, message, *field);
  });
}
#endif

// Every operation with the state a user keeps from one interval to the next: the output
// buffers, simdjson's parser and protobuf's message.
class Codec {
 public:
  Codec()
      : interval_(realisticInterval()), json_(metricstypes::toJson(interval_)), padded_(json_) {}

  // Fills the protobuf message and checks that every operation gives back what it was given:
  // returns what went wrong, or nothing. The operations below need it done first.
  std::string setUp() {
    encode();
    if (buffer_ != json_) return "encoding into the reused buffer differs";
    if (metricstypes::fromJson<MQEInterval>(json_) != interval_) return "decoding differs";
    simdjson::dom::element root;
    if (parser_.parse(padded_).get(root) != simdjson::SUCCESS) return "simdjson rejects the text";
#ifdef METRICSTYPES_BENCH_PROTOBUF
    try {
      copyRecord(interval_, message_);
    } catch (const std::logic_error& error) {
      return error.what();
    }
    if (!pb::util::MessageToJsonString(message_, &protobufJson_).ok()) {
      return "protobuf cannot encode the interval";
    }
    if (!pb::util::JsonStringToMessage(protobufJson_, &decoded_).ok() ||
        decoded_.SerializeAsString() != message_.SerializeAsString()) {
      return "protobuf's decoding differs";
    }
#endif
    return {};
  }

  void encode() {
    buffer_.clear();
    metricstypes::appendJson(interval_, buffer_);
    benchmark::DoNotOptimize(buffer_.data());
    benchmark::ClobberMemory();
  }

  void decode() {
    MQEInterval decoded = metricstypes::fromJson<MQEInterval>(json_);
    benchmark::DoNotOptimize(decoded);
  }

  void domParse() {
    simdjson::dom::element root;
    benchmark::DoNotOptimize(parser_.parse(padded_).get(root));
    benchmark::DoNotOptimize(root);
  }

  std::size_t jsonSize() const { return json_.size(); }

#ifdef METRICSTYPES_BENCH_PROTOBUF
  void protobufEncode() {
    protobufBuffer_.clear();
    benchmark::DoNotOptimize(pb::util::MessageToJsonString(message_, &protobufBuffer_));
    benchmark::ClobberMemory();
  }

  void protobufDecode() {
    benchmark::DoNotOptimize(pb::util::JsonStringToMessage(protobufJson_, &decoded_));
    benchmark::ClobberMemory();
  }

  std::size_t protobufJsonSize() const { return protobufJson_.size(); }
  std::size_t protobufBinarySize() const { return message_.SerializeAsString().size(); }
#endif

 private:
  MQEInterval interval_;
  std::string json_;
  simdjson::padded_string padded_;
  std::string buffer_;
  simdjson::dom::parser parser_;
#ifdef METRICSTYPES_BENCH_PROTOBUF
  metricstypes::bench::proto::MQEInterval message_;
  std::string protobufJson_;
  std::string protobufBuffer_;
  metricstypes::bench::proto::MQEInterval decoded_;
#endif
};

// One operation per iteration; `size` is the length of the text it writes or reads.
void runAlone(benchmark::State& state, void (Codec::*operation)(),
              std::size_t (Codec::*size)() const) {
  Codec codec;
  if (const std::string error = codec.setUp(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) (codec.*operation)();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((codec.*size)()));
}

// Clears a reused buffer and appends the interval.
void BM_JsonEncode(benchmark::State& state) { runAlone(state, &Codec::encode, &Codec::jsonSize); }
BENCHMARK(BM_JsonEncode);

void BM_JsonDecode(benchmark::State& state) { runAlone(state, &Codec::decode, &Codec::jsonSize); }
BENCHMARK(BM_JsonDecode);

// simdjson's DOM parse of the same text, already padded, with a reused parser.
void BM_SimdjsonDomParse(benchmark::State& state) {
  runAlone(state, &Codec::domParse, &Codec::jsonSize);
}
BENCHMARK(BM_SimdjsonDomParse);

#ifdef METRICSTYPES_BENCH_PROTOBUF
// protobuf's JSON mapping with its default options, into a reused string.
void BM_ProtobufJsonEncode(benchmark::State& state) {
  runAlone(state, &Codec::protobufEncode, &Codec::protobufJsonSize);
}
BENCHMARK(BM_ProtobufJsonEncode);

// protobuf's JSON parse into a reused message.
void BM_ProtobufJsonDecode(benchmark::State& state) {
  runAlone(state, &Codec::protobufDecode, &Codec::protobufJsonSize);
}
BENCHMARK(BM_ProtobufJsonDecode);
#endif

// The median over the iterations of one batch's time divided by another's.
double medianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size(); ++i) {
    ratios.push_back(numerators[i] / denominators[i]);
  }
  return median(ratios);
}

// Nanoseconds per operation: the median batch time over the batch's length.
double nanoseconds(const std::vector<double>& batches) {
  return median(batches) * 1e9 / metricstypes::bench::kBatch;
}

// Every operation side by side: each iteration times a batch of each in turn, so that load on
// a shared machine hits them alike. The counters are medians over the iterations: the ratios the
// codec is held to, the time of each operation, our throughput in MB (10^6 bytes) of our JSON per
// second, and the sizes of the texts and of protobuf's binary form.
void BM_JsonCodecRatios(benchmark::State& state) {
  Codec codec;
  if (const std::string error = codec.setUp(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> encode, decode, domParse, protobufEncode, protobufDecode;
  for (auto _ : state) {
    encode.push_back(timeBatch([&] { codec.encode(); }));
    decode.push_back(timeBatch([&] { codec.decode(); }));
    domParse.push_back(timeBatch([&] { codec.domParse(); }));
#ifdef METRICSTYPES_BENCH_PROTOBUF
    protobufEncode.push_back(timeBatch([&] { codec.protobufEncode(); }));
    protobufDecode.push_back(timeBatch([&] { codec.protobufDecode(); }));
#endif
  }
  const auto megabytesPerSecond = [&](const std::vector<double>& batches) {
    return static_cast<double>(codec.jsonSize()) * 1e3 / nanoseconds(batches);
  };
#ifdef METRICSTYPES_BENCH_PROTOBUF
  state.counters["encode_per_protobuf"] = medianRatio(encode, protobufEncode);
  state.counters["decode_per_protobuf"] = medianRatio(decode, protobufDecode);
#endif
  state.counters["decode_per_dom_parse"] = medianRatio(decode, domParse);
  state.counters["encode_ns"] = nanoseconds(encode);
  state.counters["decode_ns"] = nanoseconds(decode);
  state.counters["dom_parse_ns"] = nanoseconds(domParse);
  state.counters["encode_mb_per_s"] = megabytesPerSecond(encode);
  state.counters["decode_mb_per_s"] = megabytesPerSecond(decode);
  state.counters["json_bytes"] = static_cast<double>(codec.jsonSize());
#ifdef METRICSTYPES_BENCH_PROTOBUF
  state.counters["protobuf_encode_ns"] = nanoseconds(protobufEncode);
  state.counters["protobuf_decode_ns"] = nanoseconds(protobufDecode);
  state.counters["protobuf_json_bytes"] = static_cast<double>(codec.protobufJsonSize());
  state.counters["protobuf_binary_bytes"] = static_cast<double>(codec.protobufBinarySize());
#endif
}
BENCHMARK(BM_JsonCodecRatios);

}  // namespace

BENCHMARK_MAIN();
