// The array reader against simdjson's own reading of the whole input: an input that is one JSON
// array of entries that decode must be read whole, with the same number of records, and any
// input read without recovery must be such an array. Outcomes must not depend on where the
// chunks end: the first input byte picks a small chunk size, compared with one chunk.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/import/import_result.h"
#include "data/import/json_record_decoder.h"
#include "data/import/log_export_reader.h"
#include "fuzz/fuzz_input_file.h"
#include "platform/log.h"

namespace {

// Number of entries when the input is an array of decodable entries; -1 when it is not, -2 when
// simdjson itself cannot judge (nesting beyond its depth limit).
int64_t referenceCount(const uint8_t* data, size_t size) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  const auto status = parser.parse(data, size).get(document);
  if (status == simdjson::DEPTH_ERROR) return -2;
  if (status != simdjson::SUCCESS) return -1;
  simdjson::dom::array array;
  if (document.get_array().get(array) != simdjson::SUCCESS) return -1;
  tarnwell::JsonRecordDecoder decoder;
  int64_t count = 0;
  for (const auto element : array) {
    tarnwell::RawLogEntry entry;
    std::string error;
    if (!decoder.decode(simdjson::minify(element), entry, error)) return -1;
    ++count;
  }
  return count;
}

struct Outcome {
  int64_t count = -1;  // -1: failed
  std::string failure;
  bool recovered = false;
  bool operator==(const Outcome&) const = default;
};

Outcome read(const std::filesystem::path& path, size_t chunkSize,
             tarnwell::CapturingLogSink& sink) {
  sink.clear();
  Outcome outcome;
  int64_t delivered = 0;
  try {
    outcome.count = tarnwell::readJsonArray(
        path, [&](tarnwell::RawLogEntry&&) { ++delivered; }, chunkSize);
    if (outcome.count != delivered) __builtin_trap();
  } catch (const tarnwell::ImportError& error) {
    if (delivered != 0) __builtin_trap();  // a failure passes nothing on
    outcome.failure = error.what();
  }
  outcome.recovered = !sink.records().empty();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto sink = [] {
    auto capture = std::make_shared<tarnwell::CapturingLogSink>();
    tarnwell::Log::setSink(capture);
    return capture;
  }();
  if (size == 0) return 0;
  const size_t smallChunk = 1 + data[0] % 97;
  ++data;
  --size;
  const auto path = writeFuzzInput(data, size);
  const Outcome outcome = read(path, smallChunk, *sink);
  if (!(read(path, size + 1, *sink) == outcome)) __builtin_trap();
  const int64_t expected = referenceCount(data, size);
  if (expected >= 0 && (outcome.recovered || outcome.count != expected)) __builtin_trap();
  if (expected == -1 && outcome.count >= 0 && !outcome.recovered) __builtin_trap();
  return 0;
}
