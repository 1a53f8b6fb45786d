#include "kestrin/checks.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <map>

#include "data/store/busy_deadline.h"
#include "data/store/database_manager.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

ConfigStore fakeConfig(std::map<std::string, std::string> values) {
  return ConfigStore(
      [values = std::move(values)](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
      });
}

TEST(ResolveThresholdsTest, GivenTextsWinElseDefaults) {
  const auto none = fakeConfig({});
  const struct {
    ThresholdCheck check;
    std::optional<std::string> warning;
    std::optional<std::string> critical;
    std::map<std::string, std::string> config;
    const char* expectedWarning;
    const char* expectedCritical;
  } cases[] = {
      {ThresholdCheck::pressure, {}, {}, {}, "60", "100"},
      {ThresholdCheck::pressure,
       {},
       {},
       {{"pressureWarning", "50"}, {"pressureCritical", "90"}},
       "50",
       "90"},
      {ThresholdCheck::pressure, "~:70", "", {{"pressureCritical", "90"}}, "~:70", ""},
      {ThresholdCheck::efficiency, {}, {}, {{"pressureWarning", "1"}}, "70:", "50:"},
      {ThresholdCheck::throughput, {}, {}, {}, "600000000", "900000000"},
      {ThresholdCheck::throughput,
       {},
       {},
       {{"throughputWarning", "1.5"}},
       "1500000000",
       "900000000"},
      {ThresholdCheck::throughput,
       {},
       {},
       {{"throughputWarning", "abc"}, {"throughputCritical", "2.25"}},
       "600000000",
       "2250000000"},
      {ThresholdCheck::throughput,
       {},
       {},
       {{"throughputWarning", " 1.0"}, {"throughputCritical", "0.0000000015"}},
       "600000000",
       "1"},
      {ThresholdCheck::throughput, "5", {}, {{"throughputWarning", "1.0"}}, "5", "900000000"},
      {ThresholdCheck::rejected, {}, {}, {}, "1", "10"},
      {ThresholdCheck::rejected, {}, "20", {}, "1", "20"},
  };
  for (const auto& c : cases) {
    const auto texts = resolveThresholds(c.check, c.warning, c.critical, fakeConfig(c.config));
    EXPECT_EQ(texts.warning, c.expectedWarning) << static_cast<int>(c.check);
    EXPECT_EQ(texts.critical, c.expectedCritical) << static_cast<int>(c.check);
  }
}

TEST(StatusCheckTest, EveryOutcome) {
  using Outcome = ServiceProbeResult::Outcome;
  const struct {
    ServiceProbeResult probe;
    const char* line;
  } cases[] = {
      {{Outcome::reported, 0, ServiceStatus{true, true}},
       "OK - Content Caching active on mini | active=1\n"},
      {{Outcome::reported, 0, ServiceStatus{true, false}},
       "WARNING - Content Caching registered but not active on mini | active=0\n"},
      {{Outcome::reported, 0, ServiceStatus{false, true}},
       "CRITICAL - Content Caching not enabled on mini | active=0\n"},
      {{Outcome::notAvailable, 0, std::nullopt},
       "UNKNOWN - AssetCacheManagerUtil not available | active=0\n"},
      {{Outcome::failed, 70, std::nullopt},
       "UNKNOWN - AssetCacheManagerUtil exited with status 70 | active=0\n"},
      {{Outcome::unparsable, 0, std::nullopt},
       "UNKNOWN - Could not parse AssetCacheManagerUtil output | active=0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCheckLine(statusCheck(c.probe, "mini")), c.line);
}

// Checks over a real metrics.db filled with the rows of each case.
class ThresholdCheckTest : public ::testing::Test {
 protected:
  void insert(const std::string& columns, const std::string& values) {
    manager_.metricsPool().write([&](SQLite::Database& db) {
      db.exec("INSERT INTO ZMETRIC (ZCREATIONDATE, " + columns + ") VALUES " + values);
    });
  }

  std::string run(ThresholdCheck check, const std::optional<std::string>& warning = {},
                  const std::optional<std::string>& critical = {}) {
    const auto texts = resolveThresholds(check, warning, critical, fakeConfig({}));
    return formatCheckLine(thresholdCheck(check, metrics_, texts, "mini"));
  }

  testing::TempDir folder_;
  DatabaseManager manager_{folder_.path(), std::nullopt};
  MetricsRepository metrics_{manager_.metricsPool()};
};

TEST_F(ThresholdCheckTest, PressureLevelsAgainstDefaultsAndOverride) {
  insert("ZBYTESPURGEDYOUNGERTHAN30DAYS, ZBYTESPURGEDTOTAL, ZBYTESFROMCACHETOCLIENT",
         "(10, 5, 9, 1000)");
  EXPECT_EQ(run(ThresholdCheck::pressure),
            "OK - mini: cache pressure 40% | pressure=40%;60;100;0;100 bytes_purged=9c "
            "bytes_to_clients=1000c bytes_to_children=0c bytes_to_peers=0c\n");
  insert("ZBYTESPURGEDYOUNGERTHAN1DAY", "(20, 1)");
  EXPECT_TRUE(run(ThresholdCheck::pressure).starts_with("WARNING - mini: cache pressure 80%"));
  insert("ZREQUESTSREJECTEDFORNOSPACE", "(30, 1)");
  EXPECT_TRUE(run(ThresholdCheck::pressure).starts_with("WARNING - mini: cache pressure 100%"));
  EXPECT_TRUE(run(ThresholdCheck::pressure, std::nullopt, "80")
                  .starts_with("CRITICAL - mini: cache pressure 100% | pressure=100%;60;80;0;100"));
}

TEST_F(ThresholdCheckTest, EfficiencyWithTwoDecimalsInTheMessageAndOneInTheItem) {
  insert(
      "ZBYTESFROMCACHETOCLIENT, ZBYTESFROMORIGINTOCLIENT, ZBYTESFROMPEERTOCLIENT, "
      "ZBYTESFROMPARENTTOCHILD",
      "(10, 65004, 34000, 600, 396)");
  EXPECT_EQ(run(ThresholdCheck::efficiency),
            "WARNING - mini: cache efficiency 65.00% | efficiency=65.0%;70:;50:;0;100 "
            "bytes_cached=65004c bytes_origin=34000c bytes_peers=600c bytes_parents=396c\n");
  insert("ZBYTESFROMORIGINTOCLIENT", "(20, 44452)");  // 65004 / 144452 = 45.0%
  EXPECT_TRUE(
      run(ThresholdCheck::efficiency).starts_with("CRITICAL - mini: cache efficiency 45.00%"));
}

TEST_F(ThresholdCheckTest, ThroughputInBitsPerSecond) {
  // 51,378,750,000 bytes in one 15-minute bucket: 0.4567 Gbps.
  insert("ZBYTESFROMCACHETOCLIENT, ZBYTESFROMORIGINTOCHILD", "(900, 51000000000, 378750000)");
  EXPECT_EQ(run(ThresholdCheck::throughput),
            "OK - mini: peak throughput 0.46 Gbps | throughput_bps=456700000;600000000;900000000;0 "
            "bytes_served=51378750000c bytes_to_clients=51000000000c bytes_to_children=378750000c "
            "bytes_to_peers=0c\n");
  EXPECT_TRUE(run(ThresholdCheck::throughput, "400000000").starts_with("WARNING"));
  EXPECT_TRUE(run(ThresholdCheck::throughput, "", "@456700000:").starts_with("CRITICAL"));
}

TEST_F(ThresholdCheckTest, RejectedRequestsOfTheNewestRow) {
  EXPECT_EQ(run(ThresholdCheck::rejected), "OK - mini: no rejected requests | rejected=0;1;10;0\n");
  insert("ZREQUESTSREJECTEDFORNOSPACE", "(100, 3), (50, 40)");
  EXPECT_EQ(run(ThresholdCheck::rejected),
            "WARNING - mini: 3 rejected requests in last hour | rejected=3;1;10;0\n");
  EXPECT_TRUE(run(ThresholdCheck::rejected, "5", "2").starts_with("CRITICAL"));
}

TEST_F(ThresholdCheckTest, FailedReadIsUnknownWithoutPerformanceData) {
  manager_.metricsPool().write([](SQLite::Database& db) { db.exec("DROP TABLE ZMETRIC"); });
  for (const auto check : {ThresholdCheck::pressure, ThresholdCheck::efficiency,
                           ThresholdCheck::throughput, ThresholdCheck::rejected}) {
    const std::string line = run(check);
    EXPECT_TRUE(line.starts_with("UNKNOWN - Failed to read metrics: ")) << line;
    EXPECT_NE(line.find("no such table: ZMETRIC"), std::string::npos) << line;
    EXPECT_EQ(line.find(" | "), std::string::npos) << line;
  }
}

// The check's budget bounds a read that is merely long: what runs past it ends in UNKNOWN, the
// same reads without a deadline give the figures.
TEST_F(ThresholdCheckTest, ReadStillRunningWhenTheBudgetEndsIsUnknown) {
  manager_.metricsPool().write([](SQLite::Database& db) {
    db.exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
        "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) SELECT x * 60, 1000 FROM n");
  });
  const struct {
    ThresholdCheck check;
    const char* figures;
  } cases[] = {
      {ThresholdCheck::pressure, "OK - mini: cache pressure 0% | "},
      {ThresholdCheck::efficiency, "OK - mini: cache efficiency 100.00% | "},
      {ThresholdCheck::throughput, "OK - mini: peak throughput 0.00 Gbps | "},
  };
  for (const auto& c : cases) {
    {
      const BusyDeadline budget(BusyDeadline::Clock::now());
      EXPECT_EQ(run(c.check),
                "UNKNOWN - Failed to read metrics: the time allowed ran out before the database "
                "answered\n");
    }
    EXPECT_TRUE(run(c.check).starts_with(c.figures)) << run(c.check);
  }
}

}  // namespace
}  // namespace tarnwell
