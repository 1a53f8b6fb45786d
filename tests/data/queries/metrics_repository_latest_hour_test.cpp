/*
 * Tests MetricsRepository::getLatestHourStats on a metrics database opened through DatabaseManager
 * in a temporary folder. The expected result is the rejected count and the sum of the three
 * request columns, taken from the row with the largest creation date, with NULL read as zero.
 */
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "data/queries/metrics_repository.h"
#include "data/store/database_manager.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

class LatestHourStatsTest : public ::testing::Test {
 protected:
  // Appends raw VALUES text to a fixed column list, so each test writes its rows literally.
  void insert(const char* values) {
    manager_.metricsPool().write([&](SQLite::Database& db) {
      db.exec(std::string("INSERT INTO ZMETRIC (ZCREATIONDATE, ZREQUESTSREJECTEDFORNOSPACE, "
                          "ZREQUESTSFROMCLIENT, ZREQUESTSFROMCHILD, ZREQUESTSFROMPEER) VALUES ") +
              values);
    });
  }

  testing::TempDir folder_;
  // Declared after folder_, so the folder exists before the manager opens its databases there.
  DatabaseManager manager_{folder_.path(), std::nullopt};
  MetricsRepository metrics_{manager_.metricsPool()};
};

TEST_F(LatestHourStatsTest, EmptyTableGivesZeros) {
  EXPECT_EQ(metrics_.getLatestHourStats(), (MetricsRepository::LatestHourStats{0, 0}));
}

TEST_F(LatestHourStatsTest, ReadsTheNewestRowByCreationDateWithNullsAsZero) {
  // Inserted out of time order: the row with the largest creation date wins, not the last one.
  insert("(7200, 3, 10, NULL, 5), (3600, 9, 100, 100, 100), (1800, 1, 1, 1, 1)");
  // The row at 7200 wins: rejected is 3, and requests are 10 + NULL + 5 = 15.
  EXPECT_EQ(metrics_.getLatestHourStats(), (MetricsRepository::LatestHourStats{3, 15}));
  // A newer all-NULL row becomes the latest and reads as zeros.
  insert("(9000, NULL, NULL, NULL, NULL)");
  EXPECT_EQ(metrics_.getLatestHourStats(), (MetricsRepository::LatestHourStats{0, 0}));
}

TEST_F(LatestHourStatsTest, MissingTableThrowsTheDatabaseError) {
  manager_.metricsPool().write([](SQLite::Database& db) { db.exec("DROP TABLE ZMETRIC"); });
  EXPECT_THROW((void)metrics_.getLatestHourStats(), SQLite::Exception);
}

}  // namespace
}  // namespace tarnwell
