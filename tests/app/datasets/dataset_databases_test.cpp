#include "app/datasets/dataset_databases.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>

#include "platform/log.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/support/file_modes.h"
#include "tests/support/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;

// A dataset's databases hold the same kind of rows as the user's own: under the usual umask,
// each of them and its companions is the user's alone while the window shows them, whether it
// was built from the export or came as a snapshot, and whether the archive had one or not.
TEST(DatasetDatabases, AreTheUsersAloneWhateverTheUmask) {
  const struct {
    const char* name;
    bool withMetrics;
  } cases[] = {{"export and snapshot", true}, {"export only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const testing::ScopedUmask umask(022);
    std::vector<testing::RawZipEntry> members{{"log.ndjson", testing::datasetSamples().logExport}};
    if (c.withMetrics) {
      members.emplace_back("metrics.db", testing::datasetSamples().metricsSnapshot);
    }
    testing::writeRawZip(dir / "dataset.zip", members);
    const fs::path folder = dir / "dataset";
    const DatasetDatabases databases =
        buildDatasetDatabases(unpackDataset(dir / "dataset.zip", folder, std::uintmax_t{1} << 30),
                              {}, std::make_shared<std::atomic<bool>>(false));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".db") == std::string::npos) continue;
      ++files;
      EXPECT_EQ(testing::modeOf(entry.path()), 0600) << name;
    }
    EXPECT_GE(files, 4) << "both databases and their -wal and -shm";
  }
}

// Captures the log and, given a prefix, requests a stop on the logging thread as soon as a line
// beginning with it is written.
class StopAtLine : public CapturingLogSink {
 public:
  StopAtLine(std::optional<std::string> prefix, std::stop_source stop)
      : prefix_(std::move(prefix)), stop_(std::move(stop)) {}
  void write(const LogRecord& record) override {
    CapturingLogSink::write(record);
    if (prefix_ && record.message.starts_with(*prefix_)) stop_.request_stop();
  }

 private:
  std::optional<std::string> prefix_;
  std::stop_source stop_;
};

int countArmed(const fs::path& database) {
  SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT COUNT(*) FROM sqlite_schema WHERE type IN ('view', 'trigger')")
      .getInt();
}

// A snapshot's views and triggers, however many, go in one step that a stop ends: asked to stop
// as their removal begins, the build ends without a failure logged and the snapshot keeps every
// one of them, nothing half-removed; left alone, they all go and the file stays sound.
TEST(DatasetDatabases, ASnapshotsViewsAndTriggersGoInOneStepThatStops) {
  testing::TempDir dir;
  constexpr int kEach = 5000;
  testing::writeRawZip(dir / "armed.zip",
                       {{"metrics.db", testing::snapshotWithViewsAndTriggers(kEach)}});
  const std::string removing =
      "Removing " + std::to_string(2 * kEach) + " views and triggers from the metrics snapshot";
  for (const bool stopAtRemoval : {true, false}) {
    SCOPED_TRACE(stopAtRemoval ? "stopped" : "left alone");
    std::stop_source stop;
    auto sink = std::make_shared<StopAtLine>(
        stopAtRemoval ? std::optional<std::string>("Removing ") : std::nullopt, stop);
    Log::setSink(sink);
    const fs::path folder = dir / (stopAtRemoval ? "stopped" : "whole");
    const UnpackedDataset dataset =
        unpackDataset(dir / "armed.zip", folder, std::uintmax_t{1} << 30);
    const auto readsStopped = std::make_shared<std::atomic<bool>>(false);
    if (stopAtRemoval) {
      EXPECT_THROW((void)buildDatasetDatabases(dataset, stop.get_token(), readsStopped),
                   DatasetError);
      EXPECT_EQ(countArmed(folder / "metrics.db"), 2 * kEach);
    } else {
      const DatasetDatabases databases =
          buildDatasetDatabases(dataset, stop.get_token(), readsStopped);
      EXPECT_EQ(countArmed(folder / "metrics.db"), 0);
      EXPECT_EQ(databases.metrics->read([](SQLite::Database& db) {
        return db.execAndGet("PRAGMA integrity_check").getString();
      }),
                "ok");
      EXPECT_GT(databases.metrics->read([](SQLite::Database& db) {
        return db.execAndGet("SELECT COUNT(*) FROM ZMETRIC").getInt();
      }),
                0);
    }
    // Nothing but the removal is said: a stop is no failure.
    EXPECT_EQ(sink->messages("Dataset"), std::vector<std::string>{removing});
    Log::setSink(nullptr);
  }
}

}  // namespace
}  // namespace tarnwell
