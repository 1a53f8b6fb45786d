// The parser must take any message and any time text without failing; the first line of the
// input is the time, the rest the message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/import/log_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t feed = input.find('\n');
  tarnwell::RawLogEntry raw;
  raw.timestamp = input.substr(0, feed);
  raw.eventMessage = feed == std::string::npos ? input : input.substr(feed + 1);
  const tarnwell::LogEntry entry = tarnwell::LogParser::parse(raw);
  if (entry.rawMessage != raw.eventMessage) __builtin_trap();
  if (entry.bytesTransferred && *entry.bytesTransferred < 0) __builtin_trap();
  if (std::isnan(entry.timestamp)) __builtin_trap();
  (void)tarnwell::LogParser::isoToCoreDataTimestamp(input);
  return 0;
}
