// The line reader never fails on content. Records must not depend on where the chunks end (the
// first input byte picks a small chunk size, compared with one chunk for the whole input), and
// every record survives being written back and decoded again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/import/json_record_decoder.h"
#include "data/import/log_export_reader.h"
#include "fuzz/fuzz_input_file.h"

namespace {

std::vector<tarnwell::RawLogEntry> readAll(const std::filesystem::path& path, size_t chunkSize) {
  std::vector<tarnwell::RawLogEntry> records;
  const int64_t count = tarnwell::readNdjson(
      path, [&](tarnwell::RawLogEntry&& record) { records.push_back(std::move(record)); },
      chunkSize);
  if (count != static_cast<int64_t>(records.size())) __builtin_trap();
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t smallChunk = 1 + data[0] % 97;
  const auto path = writeFuzzInput(data + 1, size - 1);
  (void)tarnwell::detectNdjson(path);
  const auto records = readAll(path, smallChunk);
  if (readAll(path, size + 1) != records) __builtin_trap();
  tarnwell::JsonRecordDecoder decoder;
  for (const auto& record : records) {
    tarnwell::RawLogEntry again;
    std::string error;
    if (!decoder.decode(record.toJson(), again, error) || !(again == record)) __builtin_trap();
  }
  return 0;
}
