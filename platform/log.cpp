#include "platform/log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

namespace tarnwell {
namespace {

constexpr const char* kSubsystem = "veltrane.halvane";

class JournalSink : public LogSink {
 public:
  void write(const LogRecord& record) override {
    const int priority = record.level == LogLevel::error    ? LOG_ERR
                         : record.level == LogLevel::notice ? LOG_NOTICE
                                                            : LOG_INFO;
    sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%i", priority, "SUBSYSTEM=%s",
                    kSubsystem, "CATEGORY=%s", record.category.c_str(), nullptr);
  }
};

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<LogSink>& currentSink() {
  static std::shared_ptr<LogSink> sink = std::make_shared<JournalSink>();
  return sink;
}

}  // namespace

void CapturingLogSink::write(const LogRecord& record) {
  std::lock_guard lock(mutex_);
  records_.push_back(record);
}

std::vector<LogRecord> CapturingLogSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> CapturingLogSink::messages(std::string_view category) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& record : records_) {
    if (category.empty() || record.category == category) out.push_back(record.message);
  }
  return out;
}

void CapturingLogSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

void Log::info(std::string_view category, std::string_view message) {
  write(LogLevel::info, category, message);
}

void Log::notice(std::string_view category, std::string_view message) {
  write(LogLevel::notice, category, message);
}

void Log::error(std::string_view category, std::string_view message) {
  write(LogLevel::error, category, message);
}

void Log::write(LogLevel level, std::string_view category, std::string_view message) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = currentSink();
  }
  sink->write(LogRecord{level, std::string(category), std::string(message)});
}

void Log::setSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sinkMutex());
  currentSink() = sink ? std::move(sink) : std::make_shared<JournalSink>();
}

}  // namespace tarnwell
