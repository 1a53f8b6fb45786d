#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

enum class LogLevel { info, notice, error };  // notice: the unified log's default level

struct LogRecord {
  LogLevel level;
  std::string category;
  std::string message;
};

// Where log lines go; journald unless a test installs another sink.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& record) = 0;
};

// Keeps every line in memory so tests can read what was logged.
class CapturingLogSink : public LogSink {
 public:
  void write(const LogRecord& record) override;
  [[nodiscard]] std::vector<LogRecord> records() const;
  [[nodiscard]] std::vector<std::string> messages(std::string_view category = {}) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// The system's log, subsystem "veltrane.halvane". Never writes to stdout or stderr: those belong
// to the command-line tools' results.
class Log {
 public:
  static void info(std::string_view category, std::string_view message);
  static void notice(std::string_view category, std::string_view message);
  static void error(std::string_view category, std::string_view message);
  static void write(LogLevel level, std::string_view category, std::string_view message);

  // Replaces the sink for the whole process; nullptr restores journald.
  static void setSink(std::shared_ptr<LogSink> sink);
};

}  // namespace tarnwell
