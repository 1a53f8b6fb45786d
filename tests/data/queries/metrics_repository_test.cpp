/*
 * Tests MetricsRepository's reads over ZMETRIC: byte volume split by source and receiver, cache
 * efficiency and pressure, the peak 15-minute throughput, the fixed-length traffic series, the
 * date range, and error propagation. Windows include their start and exclude their end.
 * OverallFiguresTest checks that getOverallFigures equals the three all-rows reads on empty and
 * generated tables, in any row order. It also checks that getOverallFigures returns an empty
 * optional where it cannot sum exactly.
 */
#include "data/queries/metrics_repository.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "data/store/database_manager.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

using Row = std::map<std::string, double>;

// 2024-03-01 00:00:00 UTC in seconds since 2001-01-01.
constexpr double kMarch1 = 730944000.0;

Instant at(double referenceSeconds) { return fromReferenceSeconds(referenceSeconds); }

class MetricsRepositoryTest : public ::testing::Test {
 protected:
  // Creates ZMETRIC through the same migration the application runs.
  MetricsRepositoryTest() : pool_(dir_ / "metrics.db", ConnectionPool::Access::readWriteCreate) {
    DatabaseManager::migrateMetricsDatabase(pool_);
  }

  // Inserts one ZMETRIC row; columns not named stay NULL.
  void insert(const Row& row) {
    // The column list and the placeholders are built by walking the map in key order, and binding
    // below walks the same order, so the two line up.
    std::string columns;
    std::string marks;
    for (const auto& [name, value] : row) {
      columns += (columns.empty() ? "" : ", ") + name;
      marks += marks.empty() ? "?" : ", ?";
    }
    pool_.write([&](SQLite::Database& db) {
      SQLite::Statement statement(db,
                                  "INSERT INTO ZMETRIC (" + columns + ") VALUES (" + marks + ")");
      int index = 1;
      for (const auto& entry : row) {
        // Creation dates keep their fractions. Counts are truncated to int64, which still holds
        // 9e18.
        if (entry.first == "ZCREATIONDATE") {
          statement.bind(index++, entry.second);
        } else {
          statement.bind(index++, static_cast<int64_t>(entry.second));
        }
      }
      statement.exec();
    });
  }

  testing::TempDir dir_;
  ConnectionPool pool_;
  MetricsRepository repository_{pool_};
};

// An empty table gives default figures. The series still has 24 zero points at start + 3600·k. A
// count of 0 gives no points. An interval of 0 or a negative count throws invalid_argument.
TEST_F(MetricsRepositoryTest, EmptyTableGivesZerosAndZeroPoints) {
  EXPECT_EQ(repository_.getTotalVolume(), MetricsRepository::VolumeStats{});
  EXPECT_EQ(repository_.getCacheEfficiency(at(0), at(kMarch1)),
            MetricsRepository::CacheEfficiency{});
  EXPECT_EQ(repository_.getPeakThroughput(), MetricsRepository::PeakThroughput{});
  EXPECT_EQ(repository_.getDateRange(), MetricsRepository::DateRange{});

  const auto points = repository_.getTrafficByInterval(at(kMarch1), at(kMarch1 + 86400), 3600, 24);
  ASSERT_EQ(points.size(), 24u);
  for (size_t k = 0; k < points.size(); ++k) {
    EXPECT_EQ(points[k], MetricsRepository::TrafficDataPoint{at(kMarch1 + 3600.0 * k)}) << k;
  }
  EXPECT_TRUE(repository_.getTrafficByInterval(at(kMarch1), at(kMarch1), 3600, 0).empty());
  EXPECT_THROW((void)repository_.getTrafficByInterval(at(kMarch1), at(kMarch1), 0, 24),
               std::invalid_argument);
  EXPECT_THROW((void)repository_.getTrafficByInterval(at(kMarch1), at(kMarch1), 3600, -1),
               std::invalid_argument);
}

// The counts are powers of two, so each sum shows which columns it took in. Cache is 1 + 2 + 4 =
// 7, origin is 56, peers are 192 and parents are 1792, for a total of 2047. Purged bytes stay out
// of the total.
TEST_F(MetricsRepositoryTest, VolumeSplitsBySourceAndReceiverWithNullsAsZero) {
  insert({{"ZCREATIONDATE", kMarch1},
          {"ZBYTESFROMCACHETOCLIENT", 1},
          {"ZBYTESFROMCACHETOCHILD", 2},
          {"ZBYTESFROMCACHETOPEER", 4},
          {"ZBYTESFROMORIGINTOCLIENT", 8},
          {"ZBYTESFROMORIGINTOCHILD", 16},
          {"ZBYTESFROMORIGINTOPEER", 32},
          {"ZBYTESFROMPEERTOCLIENT", 64},
          {"ZBYTESFROMPEERTOCHILD", 128},
          {"ZBYTESFROMPARENTTOCLIENT", 256},
          {"ZBYTESFROMPARENTTOCHILD", 512},
          {"ZBYTESFROMPARENTTOPEER", 1024},
          {"ZBYTESPURGEDTOTAL", 5000}});
  // Only NULLs besides the date: adds nothing and does not turn a sum into NULL.
  insert({{"ZCREATIONDATE", kMarch1 + 60}});

  const auto volume = repository_.getTotalVolume(at(kMarch1), at(kMarch1 + 3600));
  EXPECT_EQ(volume, (MetricsRepository::VolumeStats{.bytesTotal = 2047,
                                                    .bytesFromCache = 7,
                                                    .bytesFromOrigin = 56,
                                                    .bytesFromPeers = 192,
                                                    .bytesFromParents = 1792,
                                                    .bytesPurged = 5000,
                                                    .bytesToClients = 1 + 8 + 64 + 256,
                                                    .bytesToChildren = 2 + 16 + 128 + 512,
                                                    .bytesToPeers = 4 + 32 + 1024}));
  const auto efficiency = repository_.getCacheEfficiency(at(kMarch1), at(kMarch1 + 3600));
  EXPECT_EQ(efficiency.bytesFromCache, 7);
  EXPECT_EQ(efficiency.bytesTotal, 2047);
  EXPECT_DOUBLE_EQ(efficiency.efficiency, 7.0 / 2047.0 * 100.0);
  EXPECT_EQ(efficiency.pressure, 20);
}

// The row at 3599.5 is inside the first window and the one at 3600 is not. The row at -0.5 counts
// only when there is no start. With 1800-second intervals, the two in-window rows fall in separate
// points. The date range spans every row.
TEST_F(MetricsRepositoryTest, WindowIncludesItsStartAndExcludesItsEnd) {
  insert({{"ZCREATIONDATE", kMarch1}, {"ZBYTESFROMCACHETOCLIENT", 1}});
  insert({{"ZCREATIONDATE", kMarch1 + 3599.5}, {"ZBYTESFROMCACHETOCLIENT", 10}});
  insert({{"ZCREATIONDATE", kMarch1 + 3600}, {"ZBYTESFROMCACHETOCLIENT", 100}});
  insert({{"ZCREATIONDATE", kMarch1 - 0.5}, {"ZBYTESFROMCACHETOCLIENT", 1000}});

  const struct {
    std::optional<Instant> from, to;
    int64_t total;
  } cases[] = {
      {at(kMarch1), at(kMarch1 + 3600), 11},
      {at(kMarch1), std::nullopt, 111},
      {std::nullopt, at(kMarch1 + 3600), 1011},
      {std::nullopt, std::nullopt, 1111},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repository_.getTotalVolume(c.from, c.to).bytesTotal, c.total);
    EXPECT_EQ(repository_.getCacheEfficiency(c.from, c.to).bytesTotal, c.total);
  }

  const auto points = repository_.getTrafficByInterval(at(kMarch1), at(kMarch1 + 3600), 1800, 2);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].bytesFromCache, 1);
  EXPECT_EQ(points[1].bytesFromCache, 10);

  const auto range = repository_.getDateRange();
  EXPECT_EQ(range.earliest, at(kMarch1 - 0.5));
  EXPECT_EQ(range.latest, at(kMarch1 + 3600));
}

// The table is emptied for each case. The level is 20 for any purge, 40 for purges younger than 30
// days, 60 for 7 days, 80 for 1 day, and 100 for any rejection. The highest level over all rows
// wins. A negative rejection count does not raise the level.
TEST_F(MetricsRepositoryTest, PressureIsTheHighestLevelOfAnyRow) {
  const struct {
    const char* name;
    std::vector<Row> rows;
    int pressure;
  } cases[] = {
      {"no purge", {{{"ZBYTESPURGEDTOTAL", 0}}}, 0},
      {"nulls only", {{}}, 0},
      {"total", {{{"ZBYTESPURGEDTOTAL", 5}}}, 20},
      {"30 days", {{{"ZBYTESPURGEDYOUNGERTHAN30DAYS", 5}}}, 40},
      {"7 and 30 days",
       {{{"ZBYTESPURGEDYOUNGERTHAN7DAYS", 1}, {"ZBYTESPURGEDYOUNGERTHAN30DAYS", 1}}},
       60},
      {"1 day", {{{"ZBYTESPURGEDYOUNGERTHAN1DAY", 1}}}, 80},
      {"rejected in one row",
       {{{"ZBYTESPURGEDTOTAL", 9}},
        {{"ZREQUESTSREJECTEDFORNOSPACE", 1}},
        {{"ZBYTESPURGEDTOTAL", 9}}},
       100},
      {"negative counts", {{{"ZREQUESTSREJECTEDFORNOSPACE", -1}, {"ZBYTESPURGEDTOTAL", 1}}}, 20},
  };
  for (const auto& c : cases) {
    pool_.write([](SQLite::Database& db) { db.exec("DELETE FROM ZMETRIC"); });
    for (Row row : c.rows) {
      row["ZCREATIONDATE"] = kMarch1;
      insert(row);
    }
    EXPECT_EQ(repository_.getCacheEfficiency().pressure, c.pressure) << c.name;
  }
}

TEST_F(MetricsRepositoryTest, PeakUsesFifteenMinuteBucketsAlignedToTheReferenceDate) {
  // 10 minutes apart but on both sides of a multiple of 900 s: two buckets.
  insert({{"ZCREATIONDATE", kMarch1 + 895}, {"ZBYTESFROMCACHETOCLIENT", 600'000'000}});
  insert({{"ZCREATIONDATE", kMarch1 + 1495}, {"ZBYTESFROMORIGINTOCLIENT", 500'000'000}});
  // Together in one bucket: 900,000,000 bytes.
  insert({{"ZCREATIONDATE", kMarch1 + 7200}, {"ZBYTESFROMCACHETOCLIENT", 400'000'000}});
  insert({{"ZCREATIONDATE", kMarch1 + 7200 + 899}, {"ZBYTESFROMPEERTOCHILD", 500'000'000}});

  const auto peak = repository_.getPeakThroughput();
  EXPECT_EQ(peak.bytesIn15Min, 900'000'000);
  EXPECT_DOUBLE_EQ(peak.gbps, 0.008);

  // Limiting the window to the first hour leaves the 600,000,000-byte bucket as the peak.
  const auto early = repository_.getPeakThroughput(at(kMarch1), at(kMarch1 + 3600));
  EXPECT_EQ(early.bytesIn15Min, 600'000'000);
}

TEST_F(MetricsRepositoryTest, WeekSeriesHas28SixHourPointsFromTheStart) {
  const double start = kMarch1 + 3 * 86400.0;  // a Monday
  insert({{"ZCREATIONDATE", start + 100}, {"ZBYTESFROMCACHETOCLIENT", 1}});
  insert({{"ZCREATIONDATE", start + 21599}, {"ZBYTESFROMORIGINTOPEER", 2}});
  insert({{"ZCREATIONDATE", start + 21600 * 5 + 1}, {"ZBYTESFROMPEERTOCLIENT", 4}});
  insert({{"ZCREATIONDATE", start + 21600 * 5 + 2}, {"ZBYTESFROMPARENTTOPEER", 8}});
  // Inside the window but past the last expected point: not returned.
  insert({{"ZCREATIONDATE", start + 21600 * 28 + 5}, {"ZBYTESFROMCACHETOCLIENT", 16}});

  // The window spans 29 intervals but only 28 points are asked for. Point 0 totals 1 + 2 = 3 and
  // point 5 totals 4 + 8 = 12.
  const auto points =
      repository_.getTrafficByInterval(at(start), at(start + 21600 * 29), 21600, 28);
  ASSERT_EQ(points.size(), 28u);
  std::map<int, MetricsRepository::TrafficDataPoint> expected{
      {0, {at(start), 1, 2, 0, 3}},
      {5, {at(start + 21600 * 5), 0, 0, 4, 12}},
  };
  for (int k = 0; k < 28; ++k) {
    const auto want = expected.contains(k)
                          ? expected[k]
                          : MetricsRepository::TrafficDataPoint{at(start + 21600.0 * k)};
    EXPECT_EQ(points[k], want) << k;
  }
}

TEST_F(MetricsRepositoryTest, FailingQueryThrowsTheDatabaseError) {
  pool_.write([](SQLite::Database& db) { db.exec("DROP TABLE ZMETRIC"); });
  EXPECT_THROW((void)repository_.getTotalVolume(), SQLite::Exception);
  EXPECT_THROW((void)repository_.getCacheEfficiency(), SQLite::Exception);
  EXPECT_THROW((void)repository_.getPeakThroughput(), SQLite::Exception);
  EXPECT_THROW((void)repository_.getTrafficByInterval(at(0), at(3600), 3600, 1), SQLite::Exception);
  EXPECT_THROW((void)repository_.getDateRange(), SQLite::Exception);
}

// 9e18 + 9e18 overflows int64, and SQLite's SUM reports it as an error.
TEST_F(MetricsRepositoryTest, SumOverflowIsAnErrorNotAWrongFigure) {
  insert({{"ZCREATIONDATE", kMarch1}, {"ZBYTESFROMCACHETOCLIENT", 9e18}});
  insert({{"ZCREATIONDATE", kMarch1 + 1}, {"ZBYTESFROMCACHETOCLIENT", 9e18}});
  EXPECT_THROW((void)repository_.getTotalVolume(), SQLite::Exception);
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

// The one-pass figures against the three all-rows reads they stand in for.
class OverallFiguresTest : public MetricsRepositoryTest {
 protected:
  // The three all-rows reads that getOverallFigures must reproduce.
  [[nodiscard]] MetricsRepository::OverallFigures oneByOne() const {
    return {repository_.getTotalVolume(), repository_.getCacheEfficiency(),
            repository_.getPeakThroughput()};
  }

  void exec(const std::string& sql) {
    pool_.write([&](SQLite::Database& db) { db.exec(sql); });
  }
};

// The columns the generator fills. Purge and rejection columns are treated as rare.
const char* const kCountColumns[] = {
    "ZBYTESFROMCACHETOCLIENT",     "ZBYTESFROMCACHETOCHILD",       "ZBYTESFROMCACHETOPEER",
    "ZBYTESFROMORIGINTOCLIENT",    "ZBYTESFROMORIGINTOCHILD",      "ZBYTESFROMORIGINTOPEER",
    "ZBYTESFROMPEERTOCLIENT",      "ZBYTESFROMPEERTOCHILD",        "ZBYTESFROMPARENTTOCLIENT",
    "ZBYTESFROMPARENTTOCHILD",     "ZBYTESFROMPARENTTOPEER",       "ZBYTESPURGEDTOTAL",
    "ZBYTESPURGEDYOUNGERTHAN1DAY", "ZBYTESPURGEDYOUNGERTHAN7DAYS", "ZBYTESPURGEDYOUNGERTHAN30DAYS",
    "ZREQUESTSREJECTEDFORNOSPACE",
};

// An empty table must already agree. The generated rows then cover bucket edges, fractional times,
// a missing time and NULL counts.
TEST_F(OverallFiguresTest, EqualsTheThreeReadsOnEmptyAndGeneratedTables) {
  ASSERT_EQ(repository_.getOverallFigures(), oneByOne());
  EXPECT_EQ(oneByOne(), MetricsRepository::OverallFigures{});

  // Rows out of time order, several to a 15-minute bucket, whole and fractional times, times on
  // and around bucket edges, a NULL time, NULL counts, rare rejections and purges.
  uint64_t state = 7;
  // The same step as nextRandom, kept in a lambda over a local seed.
  const auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int i = 0; i < 400; ++i) {
    Row row;
    const double base = kMarch1 + 900.0 * static_cast<double>(next(120));
    const double offsets[] = {0, -0.5, 899.75, 300, 600};
    row["ZCREATIONDATE"] = base + offsets[next(5)];
    for (const char* column : kCountColumns) {
      const uint64_t pick = next(10);
      if (pick == 0) continue;  // NULL
      const bool rare = std::string_view(column).find("PURGED") != std::string_view::npos ||
                        std::string_view(column).find("REJECTED") != std::string_view::npos;
      // A rare column is nonzero in about one non-NULL pick in nine. Other columns take values up
      // to 5e9, so sums need more than 32 bits.
      row[column] = rare ? (pick == 1 ? 1.0 + static_cast<double>(next(1000)) : 0.0)
                         : static_cast<double>(next(5'000'000'000));
    }
    if (i == 17) row.erase("ZCREATIONDATE");
    insert(row);
  }
  exec("INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOPEER) VALUES (730944900, 77)");
  const auto figures = repository_.getOverallFigures();
  ASSERT_TRUE(figures);
  EXPECT_EQ(*figures, oneByOne());
  // These checks confirm that the data reached a peak and a pressure level, so the equality above
  // is not between defaults.
  EXPECT_GT(figures->peak.bytesIn15Min, 0);
  EXPECT_GT(figures->efficiency.pressure, 0);

  // The same rows stored in time order, as an import leaves them.
  std::string columns = "ZCREATIONDATE";
  for (const char* column : kCountColumns) columns += std::string(", ") + column;
  // Rewrites the same rows sorted by time. The figures must not depend on storage order.
  exec("CREATE TABLE stored AS SELECT " + columns + " FROM ZMETRIC; DELETE FROM ZMETRIC; " +
       "INSERT INTO ZMETRIC (" + columns + ") SELECT " + columns +
       " FROM stored ORDER BY ZCREATIONDATE; DROP TABLE stored");
  EXPECT_EQ(repository_.getOverallFigures(), figures);
}

// In each case the one-pass read must return an empty optional rather than a figure, leaving the
// result to the three single reads.
TEST_F(OverallFiguresTest, LeavesToTheThreeReadsWhatItCannotSumExactly) {
  const struct {
    const char* name;
    std::string sql;
  } cases[] = {
      {"fractional count",
       "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) "
       "VALUES (1, 2.5)"},
      {"negative count",
       "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMORIGINTOPEER) "
       "VALUES (1, -5)"},
      {"text time",
       "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) "
       "VALUES ('soon', 5)"},
      {"sum beyond 64 bits",
       "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) "
       "VALUES (1, 5000000000000000000), (2000, 5000000000000000000)"},
      {"row total beyond 64 bits",
       "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, ZBYTESFROMORIGINTOCLIENT) "
       "VALUES (1, 5000000000000000000, 5000000000000000000)"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM ZMETRIC");
    exec(c.sql);
    EXPECT_FALSE(repository_.getOverallFigures()) << c.name;
  }
  // A pressure column below zero tests as the CASE does and stays exact.
  exec("DELETE FROM ZMETRIC");
  exec(
      "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESPURGEDYOUNGERTHAN1DAY, ZBYTESPURGEDTOTAL) "
      "VALUES (1, -1, 3)");
  // A -1 in the one-day purge column does not raise the level. The purge total of 3 alone gives
  // 20.
  EXPECT_EQ(repository_.getOverallFigures(), oneByOne());
  EXPECT_EQ(oneByOne().efficiency.pressure, 20);
}

TEST_F(OverallFiguresTest, FailsWithTheDatabaseErrorAndLeavesNoFunctionBehind) {
  insert({{"ZCREATIONDATE", kMarch1}, {"ZBYTESFROMCACHETOCLIENT", 5}});
  ASSERT_TRUE(repository_.getOverallFigures());
  // After a successful one-pass read, calling tarnwell_metric_totals on a pooled connection must
  // fail.
  pool_.read([](SQLite::Database& db) {
    EXPECT_THROW(db.exec("SELECT tarnwell_metric_totals(1) FROM ZMETRIC"), SQLite::Exception);
  });
  exec("DROP TABLE ZMETRIC");
  // A missing table throws rather than returning an empty optional.
  EXPECT_THROW((void)repository_.getOverallFigures(), SQLite::Exception);
}

}  // namespace
}  // namespace tarnwell
