/*
 * Writes a RawLogEntry as one JSON object text, with the keys in a fixed order and absent fields
 * omitted; each field goes through ObjectWriter, which adds the key and a separating comma.
 */
#include "data/import/raw_log_entry.h"

#include "data/import/json_text.h"

namespace tarnwell {
namespace {

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  appendJsonEscaped(out, text);
  out += '"';
}

class ObjectWriter {
 public:
  void text(const char* key, const std::optional<std::string>& value) {
    if (!value) return;
    keyPrefix(key);
    appendQuoted(out_, *value);
  }
  void integer(const char* key, const std::optional<int64_t>& value) {
    if (!value) return;
    keyPrefix(key);
    out_ += std::to_string(*value);
  }
  // With no fields set, the result is "{}".
  std::string finish() { return out_ + "}"; }

 private:
  void keyPrefix(const char* key) {
    // A size above 1 means a member already follows "{", so a comma is needed. Example: a
    // timestamp and a threadID 7 give {"timestamp":"…","threadID":7}.
    out_ += out_.size() > 1 ? ",\"" : "\"";
    out_ += key;
    out_ += "\":";
  }
  std::string out_ = "{";
};

}  // namespace

std::string RawLogEntry::toJson() const {
  ObjectWriter writer;
  writer.text("timestamp", timestamp);
  writer.integer("processID", processID);
  writer.integer("threadID", threadID);
  writer.text("subsystem", subsystem);
  writer.text("category", category);
  writer.text("messageType", messageType);
  writer.text("eventMessage", eventMessage);
  return writer.finish();
}

}  // namespace tarnwell
