/*
 * Checks DashboardViewModel's static formatters against tables of inputs and expected strings,
 * each table run in a loop that reports the failing input, and checks that the three periods map
 * to and from their raw strings.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dashboard/model/dashboard_view_model.h"

namespace tarnwell {
namespace {

using Model = DashboardViewModel;

// Counts below 1024 print whole; above that the value is divided by 1024 per step, up to TB, with
// one decimal. The unit is picked before rounding: 1048575 is 1023.999 KB, still under 1024, so it
// prints 1024.0 KB rather than 1.0 MB. TB is the last unit, so the qint64 maximum prints as
// 8388608.0 TB.
TEST(DashboardFormattingTest, FormatsBytesWithBinaryMultiples) {
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {
      {std::numeric_limits<qint64>::min(), "-9223372036854775808 bytes"},
      {-5, "-5 bytes"},
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25 exactly: the tie goes to the even digit
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {3670016, "3.5 MB"},
      {1073741824, "1.0 GB"},
      {1099511627775, "1024.0 GB"},
      {1099511627776, "1.0 TB"},
      {5LL * 1099511627776 / 2, "2.5 TB"},
      {std::numeric_limits<qint64>::max(), "8388608.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Model::formatBytes(c.bytes), c.text) << c.bytes;
}

// "%.1f", "%.2f" as the C library prints them: exact ties to even, the sign of -0.0 kept, NaN
// and infinities spelled out, and no locale's decimal comma.
TEST(DashboardFormattingTest, FormatsFractionsAsTheCLibraryDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  // Throughput takes two decimals below 1 Gbps and one from 1 up, decided on the unrounded value:
  // 0.999 prints 1.00 while 1.0 prints 1.0, and -0.0 counts as below 1. The cases give <0.1% for
  // 0.05 but the plain format for 0 and -0.05.
  const struct {
    // A plain function pointer lets every double-to-QString formatter share the one table.
    QString (*format)(double);
    double value;
    const char* text;
  } cases[] = {
      {Model::formatPercentage, 0.05, "<0.1%"},
      {Model::formatPercentage, 0, "0.0%"},
      {Model::formatPercentage, 0.1, "0.1%"},
      {Model::formatPercentage, 0.25, "0.2%"},
      {Model::formatPercentage, 0.75, "0.8%"},
      {Model::formatPercentage, -0.05, "-0.1%"},
      {Model::formatPercentage, -0.0, "-0.0%"},
      {Model::formatPercentage, 99.96, "100.0%"},
      {Model::formatPercentage, nan, "nan%"},
      {Model::formatPercentage, -inf, "-inf%"},
      {Model::formatEfficiency, 87.456, "87.46%"},
      {Model::formatEfficiency, 0, "0.00%"},
      {Model::formatEfficiency, 0.125, "0.12%"},
      {Model::formatEfficiency, 0.375, "0.38%"},
      {Model::formatEfficiency, -0.0, "-0.00%"},
      {Model::formatEfficiency, inf, "inf%"},
      {Model::formatThroughput, 1.0, "1.0 Gbps"},
      {Model::formatThroughput, 0.999, "1.00 Gbps"},
      {Model::formatThroughput, 0.996, "1.00 Gbps"},
      {Model::formatThroughput, 0.008, "0.01 Gbps"},
      {Model::formatThroughput, 0.125, "0.12 Gbps"},
      {Model::formatThroughput, 1.25, "1.2 Gbps"},
      {Model::formatThroughput, 12.34, "12.3 Gbps"},
      {Model::formatThroughput, -0.0, "-0.00 Gbps"},
      {Model::formatThroughput, nan, "nan Gbps"},
      {Model::formatThroughput, inf, "inf Gbps"},
      {Model::formatThroughput, 1e20, "100000000000000000000.0 Gbps"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format(c.value), c.text) << c.value;
  // The largest double has 309 integer digits; the point and one decimal add 2 and " Gbps" adds 5,
  // so the length shows no exponent form.
  EXPECT_EQ(Model::formatThroughput(max).size(), 309 + 2 + 5);
  EXPECT_EQ(Model::formatCachePressure(60), "60%");
  EXPECT_EQ(Model::formatCachePressure(std::numeric_limits<int>::min()), "-2147483648%");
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
  // Raw values must match exactly: a different case, a trailing space or the empty string gives no
  // period.
  EXPECT_EQ(Model::periodFromRawValue("week"), std::nullopt);
  EXPECT_EQ(Model::periodFromRawValue("Week "), std::nullopt);
  EXPECT_EQ(Model::periodFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace tarnwell
