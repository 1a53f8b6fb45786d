/*
 * Tests that formatMetrics renders MetricsFigures and a ServiceStatus as Prometheus text with a
 * host label, and that escapeLabelValue escapes that label. It also checks that readMetricsFigures
 * stops at the first failed read, leaving later figures empty and a failure message that the text
 * ends with as a NOTE comment. One test compares against a golden file, and another drives a real
 * database with a dropped column.
 */
#include "kestrin/metrics_text.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "data/store/database_manager.h"
#include "tests/support/golden.h"

namespace tarnwell {
namespace {

// All three figures are filled so the text carries every family; tests clear parts of it to show
// the failure path.
MetricsFigures sampleFigures() {
  MetricsFigures figures;
  figures.volume = MetricsRepository::VolumeStats{3000, 2000, 700, 200, 100, 55, 2500, 400, 100};
  figures.efficiency = MetricsRepository::CacheEfficiency{2000, 3000, 66.666, 60};
  // The text shows 456700000 for this figure, which is the second field times 1e9.
  figures.peak = MetricsRepository::PeakThroughput{51378750000, 0.4567};
  return figures;
}

TEST(MetricsTextTest, GoldenBodyOfASuccessfulScrape) {
  const std::string body = formatMetrics("mini", ServiceStatus{true, true}, sampleFigures());
  testing::expectGolden("metrics_body.txt", body);
  // A successful body ends with an empty line after its last family.
  EXPECT_TRUE(body.ends_with("content_caching_peak_throughput_bps{host=\"mini\"} 456700000\n\n"));
}

TEST(MetricsTextTest, FormatsRatioAndBitsPerSecond) {
  auto figures = sampleFigures();
  // A hit ratio of 66.666 percent prints as 0.6667, divided by 100 and rounded to four places; a
  // default ServiceStatus prints 0 for active.
  std::string body = formatMetrics("h", ServiceStatus{}, figures);
  EXPECT_NE(body.find("content_caching_hit_ratio{host=\"h\"} 0.6667\n"), std::string::npos);
  EXPECT_NE(body.find("content_caching_active{host=\"h\"} 0\n"), std::string::npos);

  // Zeroed figures still print the ratio and throughput as a bare 0.
  figures.efficiency = MetricsRepository::CacheEfficiency{0, 0, 0, 0};
  figures.peak = MetricsRepository::PeakThroughput{0, 0};
  body = formatMetrics("h", ServiceStatus{true, false}, figures);
  EXPECT_NE(body.find("content_caching_hit_ratio{host=\"h\"} 0\n"), std::string::npos);
  EXPECT_NE(body.find("content_caching_peak_throughput_bps{host=\"h\"} 0\n"), std::string::npos);
  // ServiceStatus{true, false} shows its first field as activated 1.
  EXPECT_NE(body.find("content_caching_activated{host=\"h\"} 1\n"), std::string::npos);
}

TEST(MetricsTextTest, EscapesBackslashThenQuoteInTheHostLabel) {
  // Backslashes are doubled before quotes are escaped; reversing the order would also double the
  // backslash added before each quote. The next line turns backslash-quote into four characters.
  EXPECT_EQ(escapeLabelValue(R"(a"b\c)"), R"(a\"b\\c)");
  EXPECT_EQ(escapeLabelValue(R"(\")"), R"(\\\")");
  const std::string body = formatMetrics("Ann's \"Mac\"", ServiceStatus{}, sampleFigures());
  EXPECT_NE(body.find("content_caching_active{host=\"Ann's \\\"Mac\\\"\"} 0\n"), std::string::npos);
}

// With efficiency and peak gone, the text stops after the purged-bytes family; an empty line and a
// NOTE comment then carry the failure, and later families such as pressure are left out.
TEST(MetricsTextTest, FailedReadEndsTheTextWithTheNote) {
  auto figures = sampleFigures();
  figures.efficiency.reset();
  figures.peak.reset();
  figures.failure = "database is locked";
  const std::string body = formatMetrics("mini", ServiceStatus{}, figures);
  EXPECT_TRUE(
      body.ends_with("content_caching_bytes_purged_total{host=\"mini\"} 55\n\n"
                     "# NOTE: metrics database unavailable: database is locked\n"));
  EXPECT_EQ(body.find("content_caching_pressure"), std::string::npos);
}

// A metrics.db whose ZMETRIC lacks the columns that only the efficiency figure reads: the
// volume read succeeds, the efficiency read fails, and the text stops after family 10.
TEST(MetricsTextTest, RealDatabaseFailingAtTheEfficiencyRead) {
  testing::TempDir folder;
  DatabaseManager manager(folder.path(), std::nullopt);
  manager.metricsPool().write([](SQLite::Database& db) {
    // The inserted row gives the volume read a bytesFromCache of 42.
    db.exec("INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) VALUES (100, 42)");
    db.exec("ALTER TABLE ZMETRIC DROP COLUMN ZREQUESTSREJECTEDFORNOSPACE");
  });
  const MetricsRepository metrics(manager.metricsPool());
  // Once efficiency fails, peak stays empty as well, and the failure message names the dropped
  // column.
  const auto figures = readMetricsFigures(metrics);
  ASSERT_TRUE(figures.volume);
  EXPECT_EQ(figures.volume->bytesFromCache, 42);
  EXPECT_FALSE(figures.efficiency);
  EXPECT_FALSE(figures.peak);
  ASSERT_TRUE(figures.failure);
  EXPECT_NE(figures.failure->find("ZREQUESTSREJECTEDFORNOSPACE"), std::string::npos);

  const std::string body = formatMetrics("mini", ServiceStatus{}, figures);
  EXPECT_NE(body.find("content_caching_bytes_purged_total{host=\"mini\"} 0\n\n# NOTE: "
                      "metrics database unavailable: "),
            std::string::npos);
}

}  // namespace
}  // namespace tarnwell
