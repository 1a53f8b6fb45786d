#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>

#include "data/import/raw_log_entry.h"

namespace tarnwell {

// Strict decoding of one exported entry: a missing or null key leaves its field empty, other keys
// are ignored, and a value of the wrong type (text for a number, a fraction for an id, a number
// for text) fails the whole entry.
class JsonRecordDecoder {
 public:
  static constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;

  // `json` must be followed by kPadding readable bytes. Answers false and sets `error` when the
  // text is not one JSON object that decodes as an entry.
  bool decodePadded(std::string_view json, RawLogEntry& entry, std::string& error);

  // Same, for text without padding (copies it).
  bool decode(std::string_view json, RawLogEntry& entry, std::string& error);

 private:
  // Documents above this size leave a large parser allocation behind; it is dropped after them.
  static constexpr size_t kKeepCapacity = size_t{1} << 20;

  simdjson::dom::parser parser_;
};

}  // namespace tarnwell
