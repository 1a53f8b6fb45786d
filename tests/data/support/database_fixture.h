#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>

#include "data/store/database_manager.h"
#include "platform/log.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// Captures the process's log lines for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CapturingLogSink>()) { Log::setSink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { Log::setSink(nullptr); }
  [[nodiscard]] CapturingLogSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingLogSink> sink_;
};

// One integer from a query on a plain connection to `file`.
inline int64_t queryInt(const std::filesystem::path& file, const std::string& sql) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet(sql).getInt64();
}

}  // namespace tarnwell::testing
