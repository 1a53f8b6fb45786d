/*
 * Decodes one JSON object into a RawLogEntry with simdjson's DOM parser. The document must be an
 * object; each known key goes to a text or integer reader, and the first mistyped value stops
 * decoding with a message in `error`. One parser is reused across calls, so its buffers persist
 * between entries until a document over kKeepCapacity replaces it with a fresh one. decode copies
 * unpadded text into a padded_string, then takes the same path as decodePadded.
 */
#include "data/import/json_record_decoder.h"

#include <cmath>

#include "platform/string_format.h"

namespace tarnwell {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A JSON null clears the field, so a null key ends up like a missing one. Any non-string value
// fails with the key named in the message.
bool readText(element value, std::string_view key, std::optional<std::string>& field,
              std::string& error) {
  if (value.type() == element_type::NULL_VALUE) {
    field.reset();
    return true;
  }
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) {
    error = strformat("expected text for key \"%.*s\"", static_cast<int>(key.size()), key.data());
    return false;
  }
  field.emplace(text);
  return true;
}

// An integral number; 1.0 reads as 1, 1.5 or a value beyond 64 bits fails.
bool readInteger(element value, std::string_view key, std::optional<int64_t>& field,
                 std::string& error) {
  switch (value.type()) {
    case element_type::NULL_VALUE:
      field.reset();
      return true;
    case element_type::INT64:
      field = int64_t(value);
      return true;
    case element_type::DOUBLE: {
      const double number = double(value);
      // Only whole doubles within [-2^63, 2^63) convert; 2^63 itself is excluded because it does
      // not fit. For example, 3.0 becomes 3, while 3.5 falls through to the error.
      if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
          number < 9223372036854775808.0) {
        field = static_cast<int64_t>(number);
        return true;
      }
      break;
    }
    default:
      break;
  }
  error = strformat("expected a 64-bit integer for key \"%.*s\"", static_cast<int>(key.size()),
                    key.data());
  return false;
}

bool readField(std::string_view key, element value, RawLogEntry& entry, std::string& error) {
  if (key == "timestamp") return readText(value, key, entry.timestamp, error);
  if (key == "processID") return readInteger(value, key, entry.processID, error);
  if (key == "threadID") return readInteger(value, key, entry.threadID, error);
  if (key == "subsystem") return readText(value, key, entry.subsystem, error);
  if (key == "category") return readText(value, key, entry.category, error);
  if (key == "messageType") return readText(value, key, entry.messageType, error);
  if (key == "eventMessage") return readText(value, key, entry.eventMessage, error);
  return true;
}

bool fail(simdjson::error_code code, std::string& error) {
  error = simdjson::error_message(code);
  return false;
}

bool decodeDocument(element document, RawLogEntry& entry, std::string& error) {
  simdjson::dom::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) {
    error = "expected an object";
    return false;
  }
  // The entry is reset only after the document proves to be an object. A repeated key later in the
  // object overwrites the earlier value, and a failure midway leaves the entry partly filled.
  entry = RawLogEntry();
  for (const auto field : object) {
    if (!readField(field.key, field.value, entry, error)) return false;
  }
  return true;
}

}  // namespace

bool JsonRecordDecoder::decodePadded(std::string_view json, RawLogEntry& entry,
                                     std::string& error) {
  element document;
  const auto parsed = parser_.parse(json.data(), json.size(), false).get(document);
  const bool decoded =
      parsed == simdjson::SUCCESS ? decodeDocument(document, entry, error) : fail(parsed, error);
  if (json.size() > kKeepCapacity) parser_ = simdjson::dom::parser();
  return decoded;
}

bool JsonRecordDecoder::decode(std::string_view json, RawLogEntry& entry, std::string& error) {
  const simdjson::padded_string padded(json);
  return decodePadded(std::string_view(padded.data(), padded.size()), entry, error);
}

}  // namespace tarnwell
