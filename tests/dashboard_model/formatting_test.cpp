/*
 * Checks the dashboard model's static text formatters and its period list against fixed inputs.
 * The cases cover unit thresholds, rounding at those thresholds, and exact matching of period
 * names.
 */
#include <gtest/gtest.h>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {
namespace {

using Model = DashboardViewModel;

// The unit is picked from the raw value before rounding. 1048575 bytes is just under 1 MiB, so it
// stays in KB, and 1023.999 rounds to 1024.0 KB. Values below 1024, negatives included, print as
// whole bytes.
TEST(DashboardFormattingTest, FormatsBytesWithBinaryMultiples) {
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {
      {-5, "-5 bytes"},
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627775, "1024.0 GB"},
      {1099511627776, "1.0 TB"},
      {5LL * 1099511627776 / 2, "2.5 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Model::formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(DashboardFormattingTest, FormatsPercentagesEfficiencyPressureAndThroughput) {
  // Only positive values under 0.1 get the <0.1% marker. Zero prints as 0.0%, and -0.05 rounds to
  // -0.1%.
  EXPECT_EQ(Model::formatPercentage(0.05), "<0.1%");
  EXPECT_EQ(Model::formatPercentage(0), "0.0%");
  EXPECT_EQ(Model::formatPercentage(0.1), "0.1%");
  EXPECT_EQ(Model::formatPercentage(-0.05), "-0.1%");
  EXPECT_EQ(Model::formatPercentage(99.96), "100.0%");
  EXPECT_EQ(Model::formatEfficiency(87.456), "87.46%");
  EXPECT_EQ(Model::formatEfficiency(0), "0.00%");
  EXPECT_EQ(Model::formatCachePressure(60), "60%");
  // Throughput of 1 and above uses one decimal, and below 1 uses two. The choice is made on the
  // unrounded value, so 0.999 prints as 1.00.
  EXPECT_EQ(Model::formatThroughput(1.0), "1.0 Gbps");
  EXPECT_EQ(Model::formatThroughput(0.999), "1.00 Gbps");
  EXPECT_EQ(Model::formatThroughput(0.008), "0.01 Gbps");
  EXPECT_EQ(Model::formatThroughput(12.34), "12.3 Gbps");
}

TEST(DashboardFormattingTest, PeriodsHaveTheirRawValuesInOrder) {
  ASSERT_EQ(Model::allPeriods(),
            (QList<Model::Period>{Model::Period::day, Model::Period::week, Model::Period::month}));
  EXPECT_EQ(Model::rawValue(Model::Period::day), "Day");
  EXPECT_EQ(Model::rawValue(Model::Period::week), "Week");
  EXPECT_EQ(Model::rawValue(Model::Period::month), "Month");
  for (Model::Period period : Model::allPeriods()) {
    EXPECT_EQ(Model::periodFromRawValue(Model::rawValue(period)), period);
  }
  // Parsing is exact and case-sensitive: lower case, a trailing space and an empty string all give
  // nullopt.
  EXPECT_EQ(Model::periodFromRawValue("week"), std::nullopt);
  EXPECT_EQ(Model::periodFromRawValue("Week "), std::nullopt);
  EXPECT_EQ(Model::periodFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace tarnwell
