#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <stdlib.h>
#include <time.h>

#include <QDateTime>
#include <QTest>
#include <QTimeZone>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "dashboard/model/main_dashboard_model.h"
#include "data/store/database_manager.h"
#include "data/store/reference_time.h"
#include "platform/log.h"
#include "tests/support/fake_system_root.h"
#include "tests/support/hang_limit.h"
#include "tests/support/temp_dir.h"

// Lets GoogleTest print texts of the model in failure messages.
// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tarnwell::testing {

inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

inline double referenceSeconds(const QDateTime& date) {
  return static_cast<double>(date.toSecsSinceEpoch()) - kReferenceDateOffset;
}

// Sets the process's local time zone (TZ) for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* previous = ::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Spins the event loop until `done` holds or the time is up; by default only a hang is too long.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = kHangLimitMs) {
  return QTest::qWaitFor(done, milliseconds);
}

// Waits until the model shows data and no load runs.
inline bool waitUntilLoaded(const DashboardViewModel& model) {
  return waitFor([&] {
    return model.dataState() == DashboardViewModel::DataState::loaded && !model.isLoading();
  });
}

// Bytes of one ZMETRIC row by destination; the source is the cache unless named.
struct MetricRow {
  QDateTime at;
  qint64 cacheToClient = 0;
  qint64 originToChild = 0;
  qint64 cacheToPeer = 0;
};

// One test's world: a data folder with both databases, a fake drovan, a fake service tool under
// TARNWELL_SYSTEM_ROOT and a capturing log.
class ModelEnvironment {
 public:
  ModelEnvironment() : log_(std::make_shared<CapturingLogSink>()) { Log::setSink(log_); }
  ModelEnvironment(const ModelEnvironment&) = delete;
  ModelEnvironment& operator=(const ModelEnvironment&) = delete;
  ~ModelEnvironment() { Log::setSink(nullptr); }

  // Named as the programs name it under XDG_DATA_HOME=file("data"), so they can find it.
  [[nodiscard]] std::filesystem::path dataFolder() const { return root_ / "data" / "Tarnwell"; }
  [[nodiscard]] std::filesystem::path helperPath() const { return root_ / "bin" / "drovan"; }
  [[nodiscard]] std::filesystem::path file(const std::string& name) const { return root_ / name; }
  [[nodiscard]] CapturingLogSink& log() const { return *log_; }

  DatabaseManager& databases() {
    if (!databases_) {
      std::filesystem::create_directories(dataFolder());
      databases_ = std::make_unique<DatabaseManager>(dataFolder(), std::nullopt);
    }
    return *databases_;
  }

  void addMetric(const MetricRow& row) {
    databases().metricsPool().write([&](SQLite::Database& db) {
      SQLite::Statement insert(db,
                               "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, "
                               "ZBYTESFROMORIGINTOCHILD, ZBYTESFROMCACHETOPEER) VALUES (?,?,?,?)");
      insert.bind(1, referenceSeconds(row.at));
      insert.bind(2, static_cast<int64_t>(row.cacheToClient));
      insert.bind(3, static_cast<int64_t>(row.originToChild));
      insert.bind(4, static_cast<int64_t>(row.cacheToPeer));
      insert.exec();
    });
  }

  void addLog(const QDateTime& at, const std::string& url, qint64 bytes,
              const std::string& deviceModel) {
    databases().logsPool().write([&](SQLite::Database& db) {
      SQLite::Statement insert(db,
                               "INSERT INTO log_entries (timestamp, request_id, url, "
                               "bytes_transferred, device_model, cache_status) "
                               "VALUES (?,?,?,?,?,'hit')");
      insert.bind(1, referenceSeconds(at));
      insert.bind(2, "request-" + std::to_string(++requests_));
      insert.bind(3, url);
      insert.bind(4, static_cast<int64_t>(bytes));
      insert.bind(5, deviceModel);
      insert.exec();
    });
  }

  void execute(ConnectionPool& pool, const std::string& sql) {
    pool.write([&](SQLite::Database& db) { db.exec(sql); });
  }

  // A shell script standing in for drovan; it receives the model's arguments.
  void writeHelper(const std::string& body) { writeScript(helperPath(), body); }

  // A shell script standing in for the caching service's status tool.
  void writeServiceTool(const std::string& body) { system_.installStatusTool(body); }

  void writeServiceAnswer(bool activated, bool active) {
    writeServiceTool(std::string("echo '{\"result\":{\"Activated\":") +
                     (activated ? "true" : "false") + ",\"Active\":" + (active ? "true" : "false") +
                     "}}'");
  }

  [[nodiscard]] MainModelOptions options(
      std::chrono::milliseconds statusInterval = std::chrono::seconds(30),
      std::chrono::milliseconds probeTimeout = std::chrono::seconds(10)) {
    return {dataFolder(), [this]() -> DatabaseManager& { return databases(); }, helperPath(),
            statusInterval, probeTimeout};
  }

  std::unique_ptr<DashboardViewModel> mainModel(
      std::chrono::milliseconds statusInterval = std::chrono::seconds(30),
      std::chrono::milliseconds probeTimeout = std::chrono::seconds(10)) {
    return makeMainDashboardModel(options(statusInterval, probeTimeout));
  }

  std::unique_ptr<DashboardViewModel> datasetModel() {
    return std::make_unique<DashboardViewModel>(databases().logsPool(), databases().metricsPool(),
                                                databases().otaLookup());
  }

  [[nodiscard]] bool logged(const std::string& message) const {
    for (const auto& line : log_->messages("Dashboard")) {
      if (line == message) return true;
    }
    return false;
  }

 private:
  void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  TempDir root_;
  FakeSystemRoot system_{root_ / "system"};
  std::shared_ptr<CapturingLogSink> log_;
  std::unique_ptr<DatabaseManager> databases_;
  int requests_ = 0;
};

}  // namespace tarnwell::testing
