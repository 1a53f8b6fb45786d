/*
 * Tests how DashboardViewModel loads, publishes and keeps its figures, with a ModelEnvironment
 * that supplies the databases, sample rows and models built over a dataset or as the main model.
 * LoadRecorder counts loads by watching isLoading turn true and records the length of each traffic
 * series published. The cases cover the figures after a first load, loads running off the GUI
 * thread with period changes coalescing into one further load, failed reads that leave earlier
 * figures in place, navigation bounds, periods cut in UTC, which setters announce changes, and
 * settings read from the configuration table.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <string>

#include "dashboard/model/warning_thresholds_notifier.h"
#include "tests/dashboard/model/model_environment.h"

namespace tarnwell {
namespace {

using testing::ModelEnvironment;
using testing::utc;
using testing::waitFor;
using Period = DashboardViewModel::Period;
using DataState = DashboardViewModel::DataState;

// Counts the loads a model runs and the length of each published traffic series. Its
// connections end with it (a temporary recorder is gone before the model's next load).
class LoadRecorder {
 public:
  // A load is counted each time isLoadingChanged fires while isLoading is true; context_ is the
  // receiver, so both connections end when the recorder is destroyed.
  explicit LoadRecorder(DashboardViewModel& model) : model_(model) {
    QObject::connect(&model, &DashboardViewModel::isLoadingChanged, &context_, [this] {
      if (model_.isLoading()) ++loads;
    });
    QObject::connect(&model, &DashboardViewModel::trafficDataChanged, &context_,
                     [this] { seriesLengths.append(model_.trafficData().size()); });
  }
  // Returns at once when no load is running, so it only waits for a load that has already begun;
  // it returns false if loading still runs at waitFor's limit.
  bool waitIdle() {
    return waitFor([this] { return !model_.isLoading(); });
  }

  int loads = 0;
  QList<qsizetype> seriesLengths;

 private:
  DashboardViewModel& model_;
  QObject context_;
};

class DashboardLoadingTest : public ::testing::Test {
 protected:
  // The titles and footer are compared as US English text, such as "Mar 17–23, 2025" or "3/1/25,
  // 2:00:00 AM", so the default locale is fixed first.
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // A week of March 2025: destinations 100 to children, 300 to peers, 300 to end-user devices.
  void addWeekOfData() {
    // Destination bytes add up to 100 + 300 + 300 = 700, the requested total the tests expect.
    env.addMetric({utc(2025, 3, 4, 9), 0, 100, 0});
    env.addMetric({utc(2025, 3, 5, 10), 300, 0, 300});
    // The patch URL gives the "OS Updates" content type detail rows, while the app download is
    // expected to leave "Apps" without detail data.
    env.addLog(utc(2025, 3, 5, 8), "/patches/012-34567/update.zip", 500, "iPad8,1");
    env.addLog(utc(2025, 3, 5, 9), "/apps/game.ipa", 200, "iPhone12,1");
  }

  // Returns after the first load has finished; EXPECT lets the test go on and report later checks
  // if loading hangs.
  std::unique_ptr<DashboardViewModel> loadedDatasetModel() {
    auto model = env.datasetModel();
    EXPECT_TRUE(testing::waitUntilLoaded(*model));
    return model;
  }

  ModelEnvironment env;
};

// The model opens on the week holding the newest metric, from its Monday 00:00 to the next Monday,
// and a week series has 7 days × 4 six-hour buckets = 28 points.
TEST_F(DashboardLoadingTest, DatasetModelOpensOnTheNewestWeekAndPublishesEveryFigure) {
  addWeekOfData();
  env.databases().setConfig("pressureWarning", "75");
  env.databases().setConfig("lastImportDate", "2025-03-01T10:00:00Z");
  auto model = loadedDatasetModel();

  EXPECT_EQ(model->currentDate(), utc(2025, 3, 5, 10));
  EXPECT_EQ(model->periodStartDate(), utc(2025, 3, 3));
  EXPECT_EQ(model->periodEndDate(), utc(2025, 3, 10));
  EXPECT_EQ(model->error(), QString());
  EXPECT_EQ(model->totalVolumeRequested(), 700);
  EXPECT_EQ(model->totalVolumeCached(), 600);
  EXPECT_EQ(model->trafficData().size(), 28);

  // Destinations are ordered by bytes; peers and end-user devices tie at 300 and peers come first,
  // children come last with 100, and each percentage is its share of 700.
  const auto destinations = model->trafficDestination();
  ASSERT_EQ(destinations.size(), 3);
  EXPECT_EQ(destinations[0].key, "Peers");
  EXPECT_EQ(destinations[0].displayName, "Content Caching Peers");
  EXPECT_EQ(destinations[1].key, "EndUserDevices");
  EXPECT_EQ(destinations[1].displayName, "End-User Devices");
  EXPECT_EQ(destinations[2].key, "Children");
  EXPECT_EQ(destinations[2].totalBytes, 100);
  EXPECT_DOUBLE_EQ(destinations[0].percentage, 300.0 / 700.0 * 100);
  EXPECT_DOUBLE_EQ(destinations[2].percentage, 100.0 / 700.0 * 100);

  // Every content type in the breakdown has a detail entry, empty when it has no detail rows.
  const auto details = model->contentDetails();
  ASSERT_EQ(details.size(), model->contentBreakdown().size());
  ASSERT_TRUE(details.contains("Apps"));
  EXPECT_TRUE(details["Apps"].isEmpty());
  EXPECT_FALSE(model->hasContentDetailData("Apps"));
  EXPECT_TRUE(model->hasContentDetailData("OS Updates"));
  EXPECT_FALSE(model->hasContentDetailData("iCloud Data"));
  EXPECT_EQ(model->deviceDetails().size(), model->deviceBreakdown().size());

  // A dataset model never reads the configuration table.
  EXPECT_DOUBLE_EQ(model->pressureWarning(), 60);
  EXPECT_DOUBLE_EQ(model->pressureCritical(), 100);
  EXPECT_DOUBLE_EQ(model->throughputWarning(), 0.6);
  EXPECT_DOUBLE_EQ(model->throughputCritical(), 0.9);
  EXPECT_FALSE(model->lastImportDate().isValid());
  EXPECT_FALSE(model->showUpdateButton());
  EXPECT_TRUE(model->footerMetadataText().startsWith("Data collected from March "))
      << model->footerMetadataText().toStdString();
  EXPECT_FALSE(model->footerMetadataText().contains("Last import"));
}

// Log rows alone yield no destination rows and a requested total of zero.
TEST_F(DashboardLoadingTest, NoDestinationBytesGiveNoDestinationRows) {
  env.addLog(utc(2025, 3, 5, 8), "/apps/game.ipa", 200, "iPhone12,1");
  auto model = loadedDatasetModel();
  EXPECT_TRUE(model->trafficDestination().isEmpty());
  EXPECT_EQ(model->totalVolumeRequested(), 0);
}

// Only content toggles reach this spy: two toggles of "OS Updates" make 2 signals, the "Apps"
// toggle a third, and the fold at the end of the load a fourth; the device toggle is folded too.
TEST_F(DashboardLoadingTest, ALoadFoldsEveryExpandedRow) {
  addWeekOfData();
  auto model = loadedDatasetModel();
  QSignalSpy toggled(model.get(), &DashboardViewModel::expandedContentTypesChanged);
  model->toggleContentExpansion("OS Updates");
  model->toggleDeviceTypeExpansion("iPad");
  EXPECT_EQ(model->expandedContentTypes(), QSet<QString>{"OS Updates"});
  model->toggleContentExpansion("OS Updates");
  EXPECT_TRUE(model->expandedContentTypes().isEmpty());
  EXPECT_EQ(toggled.size(), 2);

  model->toggleContentExpansion("Apps");
  model->loadData();
  // A temporary recorder is enough here, since loadData() has already started the load it waits
  // for.
  LoadRecorder(*model).waitIdle();
  EXPECT_TRUE(model->expandedContentTypes().isEmpty());
  EXPECT_TRUE(model->expandedDeviceTypes().isEmpty());
  // The emptying after a load is announced even where the set was empty already.
  EXPECT_EQ(toggled.size(), 4);
}

// Choosing the week again emits no selectedPeriodChanged but still starts a load, and setting the
// same current date starts another.
TEST_F(DashboardLoadingTest, ChoosingTheSelectedPeriodAgainStartsALoad) {
  addWeekOfData();
  auto model = loadedDatasetModel();
  LoadRecorder recorder(*model);
  QSignalSpy periodChanged(model.get(), &DashboardViewModel::selectedPeriodChanged);
  model->setSelectedPeriod(Period::week);
  ASSERT_TRUE(recorder.waitIdle());
  EXPECT_EQ(recorder.loads, 1);
  EXPECT_EQ(periodChanged.size(), 0);
  model->setCurrentDate(model->currentDate());
  ASSERT_TRUE(recorder.waitIdle());
  EXPECT_EQ(recorder.loads, 2);
}

// The load started by loadData() runs with the week (28 points); the three changes made while it
// runs queue a single further load.
TEST_F(DashboardLoadingTest, ThreeQuickPeriodChangesDuringALoadGiveOneFurtherLoad) {
  addWeekOfData();
  auto model = loadedDatasetModel();
  LoadRecorder recorder(*model);
  model->loadData();  // runs with the week
  model->setSelectedPeriod(Period::day);
  model->setSelectedPeriod(Period::week);
  model->setSelectedPeriod(Period::month);
  ASSERT_TRUE(recorder.waitIdle());
  EXPECT_EQ(recorder.loads, 2);
  // The further load runs with the last period chosen: March 2025 has 31 daily points.
  EXPECT_EQ(recorder.seriesLengths, (QList<qsizetype>{28, 31}));
}

// The reads run away from the GUI thread: its timers keep firing through a slow load, and period
// changes made meanwhile coalesce into one further load with the last choice. Read on the GUI
// thread, a load would begin and end inside loadData(), and no timer could ever see it running.
TEST_F(DashboardLoadingTest, TheEventLoopTurnsWhileASlowLoadRuns) {
  // Adds 3,000 filler rows and hides the table behind a view of the same name, so every read of
  // the model goes through the view's slow per-row filter.
  addWeekOfData();
  // Every read of the log rows now costs a large hex per row.
  env.execute(env.databases().logsPool(),
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO log_entries (timestamp, request_id, url, bytes_transferred, "
              "device_model) SELECT " +
                  std::to_string(testing::referenceSeconds(utc(2025, 3, 4))) +
                  " + i, 'filler-' || i, '/apps/game.ipa', 10, 'iPhone12,1' FROM n;"
                  "ALTER TABLE log_entries RENAME TO stored_entries;"
                  "CREATE VIEW log_entries AS SELECT * FROM stored_entries "
                  "WHERE length(hex(zeroblob(200000 + id * 0))) > 0;");
  auto model = env.datasetModel();
  ASSERT_TRUE(testing::waitUntilLoaded(*model));
  LoadRecorder recorder(*model);

  // Each turn of the event loop during the first load makes the next period change.
  QList<bool> loadingAtChange;
  const Period choices[] = {Period::day, Period::week, Period::month};
  QTimer turns;
  turns.setInterval(0);
  // An interval of zero fires on each turn of the event loop; each turn records whether a load is
  // running and picks the next period in order, then the timer stops after three.
  QObject::connect(&turns, &QTimer::timeout, [&] {
    loadingAtChange.append(model->isLoading());
    model->setSelectedPeriod(choices[loadingAtChange.size() - 1]);
    if (loadingAtChange.size() == 3) turns.stop();
  });
  model->loadData();
  turns.start();
  // Waits for the first load and the one further load to end.
  ASSERT_TRUE(waitFor([&] { return recorder.loads >= 2 && !model->isLoading(); }));

  EXPECT_EQ(loadingAtChange, (QList<bool>{true, true, true}));
  EXPECT_EQ(recorder.seriesLengths, (QList<qsizetype>{28, 31}));
  // A further 50 ms shows that no third load follows.
  QTest::qWait(50);
  EXPECT_EQ(recorder.loads, 2);
}

// Opening a dataset, a start-up over data and a refresh of a model without data each read the
// data range and then run exactly one load.
TEST_F(DashboardLoadingTest, EachDataRangeLoadRunsOneLoad) {
  addWeekOfData();
  // Quiet means loaded, and then no loading seen within 100 ms, so a stray second load would show
  // up.
  auto waitQuiet = [](const DashboardViewModel& model) {
    return testing::waitUntilLoaded(model) && !waitFor([&] { return model.isLoading(); }, 100);
  };
  auto dataset = env.datasetModel();
  LoadRecorder datasetLoads(*dataset);
  ASSERT_TRUE(waitQuiet(*dataset));
  EXPECT_EQ(datasetLoads.loads, 1);

  auto main = env.mainModel();
  LoadRecorder mainLoads(*main);
  ASSERT_TRUE(waitQuiet(*main));
  EXPECT_EQ(mainLoads.loads, 1);

  // Marks the main model as having no data and moves it to a month before the refresh; the refresh
  // must then read the range and run one load, back on the week with 28 points.
  main->setDataState(DataState::noData);
  main->setSelectedPeriod(Period::month);
  ASSERT_TRUE(mainLoads.waitIdle());
  mainLoads.loads = 0;
  mainLoads.seriesLengths.clear();
  main->refresh();
  ASSERT_TRUE(waitQuiet(*main));
  EXPECT_EQ(mainLoads.loads, 1);
  EXPECT_EQ(mainLoads.seriesLengths, (QList<qsizetype>{28}));
  EXPECT_EQ(main->selectedPeriod(), Period::week);
}

// The new metric would change the totals, but the dropped log table fails a later read of the same
// load, so the old totals and destinations stay, the expanded rows are not folded, no series is
// published, the state stays loaded, and the error is set and logged.
TEST_F(DashboardLoadingTest, AFailedLoadPublishesNothingAndSetsTheError) {
  addWeekOfData();
  auto model = loadedDatasetModel();
  LoadRecorder recorder(*model);
  // The metrics reads would now see more bytes, but a later read of the same load fails.
  env.addMetric({utc(2025, 3, 6, 10), 5000, 0, 0});
  env.execute(env.databases().logsPool(), "DROP TABLE log_entries");
  model->toggleContentExpansion("Apps");
  model->loadData();
  ASSERT_TRUE(recorder.waitIdle());

  EXPECT_TRUE(model->error().contains("no such table")) << model->error().toStdString();
  EXPECT_EQ(model->totalVolumeRequested(), 700);
  EXPECT_EQ(model->trafficDestination().size(), 3);
  EXPECT_EQ(model->expandedContentTypes(), QSet<QString>{"Apps"});
  EXPECT_TRUE(recorder.seriesLengths.isEmpty());
  EXPECT_EQ(model->dataState(), DataState::loaded);
  EXPECT_TRUE(env.logged("Failed to load data: " + model->error().toStdString()));
}

// The view makes the content breakdown fail on json('malformed') at the last row, after 40,000
// filler rows, and the device breakdown fail at its first row through abs() of the smallest 64-bit
// integer. The reported error must be the content breakdown's, because it comes first in the
// load's order, even though the other failure comes first in time.
TEST_F(DashboardLoadingTest, AFailedLoadReportsTheFirstFailureInTheLoadsOrder) {
  addWeekOfData();
  auto model = loadedDatasetModel();
  LoadRecorder recorder(*model);
  env.addMetric({utc(2025, 3, 6, 10), 5000, 0, 0});
  // The content breakdown (read before the device breakdown) fails only at the window's last
  // row, after a scan of many rows; the device breakdown fails at its first row, well before.
  env.execute(env.databases().logsPool(), R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
    INSERT INTO log_entries (timestamp, request_id, url, bytes_transferred, device_model)
    SELECT 763030800 + i * 0.01, 'filler-' || i, '/apps/game.ipa', 10, 'iPhone12,1' FROM n;
    INSERT INTO log_entries (timestamp, request_id, url, bytes_transferred)
    VALUES (763110000, 'last', '/apps/game.ipa', 10);
    ALTER TABLE log_entries RENAME TO stored_entries;
    CREATE VIEW log_entries AS SELECT id, timestamp, url, bytes_transferred, user_agent,
      asset_namespace, client_type,
      CASE WHEN request_id = 'last' THEN json('malformed') ELSE cache_status END AS cache_status,
      abs(-9223372036854775807 - 1) AS device_model
    FROM stored_entries;)");
  model->loadData();
  ASSERT_TRUE(recorder.waitIdle());

  EXPECT_TRUE(model->error().contains("malformed JSON")) << model->error().toStdString();
  EXPECT_EQ(model->totalVolumeRequested(), 700);
  // The two content rows of the earlier load are still published.
  EXPECT_EQ(model->contentBreakdown().size(), 2);
  EXPECT_TRUE(recorder.seriesLengths.isEmpty());
  EXPECT_TRUE(env.logged("Failed to load data: " + model->error().toStdString()));
}

// With the metrics table gone the range read fails: no load starts, the range end and the error
// text stay as they were, and only the log gets a message.
TEST_F(DashboardLoadingTest, AFailedDateRangeReadChangesNothingAndLoadsNothing) {
  addWeekOfData();
  auto model = loadedDatasetModel();
  LoadRecorder recorder(*model);
  env.execute(env.databases().metricsPool(), "DROP TABLE ZMETRIC");
  model->refresh();
  QTest::qWait(100);
  EXPECT_EQ(recorder.loads, 0);
  EXPECT_EQ(model->dataRangeEnd(), utc(2025, 3, 5, 10));
  EXPECT_EQ(model->error(), QString());
  bool logged = false;
  for (const auto& line : env.log().messages("Dashboard")) {
    // rfind at position 0 tests whether the line starts with the prefix.
    logged = logged || line.rfind("Failed to load date range: ", 0) == 0;
  }
  EXPECT_TRUE(logged);
}

// With metrics on 2 and 20 March, the model opens on the week of 17 March and steps back one week
// at a time; previous stays possible while the week's start is later than the first data, and next
// is off only on the newest week.
TEST_F(DashboardLoadingTest, NavigationStopsAtTheDataRange) {
  env.addMetric({utc(2025, 3, 2, 10), 1, 0, 0});
  env.addMetric({utc(2025, 3, 20, 9), 1, 0, 0});
  auto model = loadedDatasetModel();
  EXPECT_EQ(model->periodStartDate(), utc(2025, 3, 17));
  EXPECT_EQ(model->periodTitle(), QString::fromUtf8("Mar 17\u201323, 2025"));
  // A week is charted in six-hour buckets.
  EXPECT_EQ(model->trafficChartTitle(), "Data Volume (6-Hours)");

  const struct {
    QDateTime start;
    bool previous;
    bool next;
  } steps[] = {
      {utc(2025, 3, 17), true, false},
      {utc(2025, 3, 10), true, true},
      {utc(2025, 3, 3), true, true},  // 3 March 00:00 is later than 2 March 10:00
      {utc(2025, 2, 24), false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.start.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(model->periodStartDate(), step.start);
    EXPECT_EQ(model->canNavigatePrevious(), step.previous);
    EXPECT_EQ(model->canNavigateNext(), step.next);
    model->navigatePrevious();
  }
}

// Switching periods keeps the current instant; a month step keeps the time of day and clamps the
// day, so 31 January at 15:30 moves to 28 February at 15:30, whose month then loads 28 daily
// points.
TEST_F(DashboardLoadingTest, PeriodSwitchesKeepTheInstantAndMonthStepsClamp) {
  env.addMetric({utc(2025, 3, 30, 12), 1, 0, 0});
  auto model = loadedDatasetModel();
  model->setSelectedPeriod(Period::month);
  EXPECT_EQ(model->periodTitle(), "March 2025");
  EXPECT_EQ(model->trafficChartTitle(), "Data Volume (Daily)");
  EXPECT_FALSE(model->canNavigateNext());
  model->setSelectedPeriod(Period::day);
  EXPECT_EQ(model->periodTitle(), "Mar 30, 2025");
  EXPECT_EQ(model->trafficChartTitle(), "Data Volume (Hourly)");

  model->setSelectedPeriod(Period::month);
  model->setCurrentDate(utc(2025, 1, 31, 15, 30));
  model->navigateNext();
  EXPECT_EQ(model->currentDate(), utc(2025, 2, 28, 15, 30));
  EXPECT_EQ(model->periodTitle(), "February 2025");
  LoadRecorder recorder(*model);
  ASSERT_TRUE(recorder.waitIdle());
  EXPECT_EQ(model->trafficData().size(), 28);
}

// A user eight hours behind UTC at 20:00 local time on 5 March 2025 views 6 March.
TEST_F(DashboardLoadingTest, TheViewedDayIsTheUtcDay) {
  const testing::ScopedTimeZone zone("America/Los_Angeles");
  auto model = env.datasetModel();
  model->setSelectedPeriod(Period::day);
  model->setCurrentDate(QDateTime(QDate(2025, 3, 5), QTime(20, 0), Qt::LocalTime));
  EXPECT_EQ(model->periodStartDate(), utc(2025, 3, 6));
  EXPECT_EQ(model->periodEndDate(), utc(2025, 3, 7));
  EXPECT_EQ(model->periodTitle(), "Mar 6, 2025");
  LoadRecorder recorder(*model);
  ASSERT_TRUE(recorder.waitIdle());
  ASSERT_EQ(model->trafficData().size(), 24);
  // Converts the first point's time_point to epoch seconds so it can be compared as a UTC
  // QDateTime.
  EXPECT_EQ(QDateTime::fromSecsSinceEpoch(
                std::chrono::system_clock::to_time_t(model->trafficData().front().date),
                QTimeZone::utc()),
            utc(2025, 3, 6));
}

// Without data, both navigation flags are off and the footer is empty, but navigatePrevious()
// still moves the date back seven days and starts a load.
TEST_F(DashboardLoadingTest, WithoutDataNavigationIsOffButStillMovesAndLoads) {
  auto model = env.datasetModel();
  LoadRecorder recorder(*model);
  ASSERT_TRUE(waitFor([&] { return recorder.loads > 0 && !model->isLoading(); }));
  EXPECT_EQ(model->dataState(), DataState::noData);
  EXPECT_FALSE(model->canNavigatePrevious());
  EXPECT_FALSE(model->canNavigateNext());
  EXPECT_EQ(model->footerMetadataText(), "");
  const QDateTime before = model->currentDate();
  const int loads = recorder.loads;
  model->navigatePrevious();
  EXPECT_EQ(model->currentDate(), before.addDays(-7));
  ASSERT_TRUE(recorder.waitIdle());
  EXPECT_EQ(recorder.loads, loads + 1);
}

// State, error and expanded sets signal only on a real change: the first setDataState matches the
// model's state and is silent, and a null error and an empty one differ, so "" signals once.
// Traffic data signals on every assignment, even with an equal value.
TEST_F(DashboardLoadingTest, ComparableFieldsAnnounceRealChangesAndListsEveryAssignment) {
  auto model = env.datasetModel();
  QSignalSpy state(model.get(), &DashboardViewModel::dataStateChanged);
  QSignalSpy error(model.get(), &DashboardViewModel::errorChanged);
  QSignalSpy series(model.get(), &DashboardViewModel::trafficDataChanged);
  QSignalSpy expanded(model.get(), &DashboardViewModel::expandedDeviceTypesChanged);
  model->setDataState(DataState::noData);
  model->setDataState(DataState::importing);
  model->setDataState(DataState::importing);
  model->setError(QString());
  model->setError("");  // an empty text is still an error
  model->setError("");
  model->setTrafficData({});
  model->setTrafficData({});
  model->setExpandedDeviceTypes({"iPad"});
  model->setExpandedDeviceTypes({"iPad"});
  EXPECT_EQ(state.size(), 1);
  EXPECT_EQ(error.size(), 1);
  EXPECT_FALSE(model->error().isNull());
  EXPECT_EQ(series.size(), 2);
  EXPECT_EQ(expanded.size(), 1);
}

// The same fixture under a second name, grouping the settings tests.
class DashboardSettingsTest : public DashboardLoadingTest {};

// Thresholds are read strictly: the whole text must be a number with no spaces around it, using a
// dot for decimals; an exponent or a leading plus is accepted, and anything else, absent or empty
// falls back to the default. Switches are on when absent, and only the exact text "true" turns
// them on.
TEST_F(DashboardSettingsTest, ThresholdsFollowTheStrictNumberAndSwitchRules) {
  env.writeHelper("exit 0");
  auto model = env.mainModel();
  const struct {
    const char* key;
    std::optional<std::string> text;
    double expected;
  } cases[] = {
      {"pressureWarning", std::nullopt, 60}, {"pressureWarning", "75", 75},
      {"pressureWarning", " 75", 60},        {"pressureWarning", "75 ", 60},
      {"pressureWarning", "75x", 60},        {"pressureWarning", "", 60},
      {"pressureWarning", "1e1", 10},        {"pressureCritical", "95.5", 95.5},
      {"pressureCritical", "nope", 100},     {"throughputWarning", "0.8", 0.8},
      {"throughputWarning", "0,8", 0.6},     {"throughputCritical", "2.0", 2.0},
      {"throughputCritical", "+1.5", 1.5},   {"throughputCritical", "0x", 0.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.text.value_or("(absent)"));
    env.databases().setConfig(c.key, c.text);
    // The property is read right after post() without waiting, so the model must take in the new
    // values during the post.
    WarningThresholdsNotifier::instance().post();
    const double value = model->property(c.key).toDouble();
    EXPECT_DOUBLE_EQ(value, c.expected);
  }
  const struct {
    std::optional<std::string> text;
    bool expected;
  } switches[] = {
      {std::nullopt, true}, {"true", true}, {"TRUE", false}, {"1", false}, {"false", false}};
  for (const auto& s : switches) {
    SCOPED_TRACE(s.text.value_or("(absent)"));
    env.databases().setConfig("pressureEnabled", s.text);
    env.databases().setConfig("throughputEnabled", s.text);
    WarningThresholdsNotifier::instance().post();
    EXPECT_EQ(model->pressureEnabled(), s.expected);
    EXPECT_EQ(model->throughputEnabled(), s.expected);
  }
}

// Only whole seconds with a zone are accepted, and an offset is converted to UTC, so 12:00 at
// +02:00 is 10:00 UTC; fractions, no zone, a space separator or words give an invalid date and no
// "Last import" prefix.
TEST_F(DashboardSettingsTest, LastImportDateNeedsWholeSecondsAndAZone) {
  env.writeHelper("exit 0");
  addWeekOfData();
  const struct {
    const char* text;
    QDateTime expected;
  } cases[] = {
      {"2025-03-01T10:00:00Z", utc(2025, 3, 1, 10)},
      {"2025-03-01T12:00:00+02:00", utc(2025, 3, 1, 10)},
      {"2025-03-01T10:00:00.123Z", QDateTime()},
      {"2025-03-01T10:00:00", QDateTime()},
      {"2025-03-01 10:00:00Z", QDateTime()},
      {"yesterday", QDateTime()},
  };
  auto model = env.mainModel();
  // The first load must finish before each case reloads with a new value.
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::loaded; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    env.databases().setConfig("lastImportDate", std::string(c.text));
    model->loadData();
    ASSERT_TRUE(LoadRecorder(*model).waitIdle());
    EXPECT_EQ(model->lastImportDate(), c.expected);
    EXPECT_EQ(model->footerMetadataText().startsWith("Last import: "), c.expected.isValid());
    EXPECT_TRUE(model->footerMetadataText().contains("Data collected from March 4, 2025 to "));
  }
}

// The footer shows dates in the user's zone: the 03:00 UTC metric falls on the previous local day,
// and a last import at 10:00 UTC shows as 2:00 AM.
TEST_F(DashboardSettingsTest, FooterDatesAreInTheUsersZone) {
  const testing::ScopedTimeZone zone("America/Los_Angeles");
  env.writeHelper("exit 0");
  env.addMetric({utc(2025, 3, 4, 3), 1, 0, 0});  // 3 March, 19:00 in Los Angeles
  env.addMetric({utc(2025, 3, 5, 10), 1, 0, 0});
  env.databases().setConfig("lastImportDate", "2025-03-01T10:00:00Z");
  auto model = env.mainModel();
  ASSERT_TRUE(testing::waitUntilLoaded(*model));
  EXPECT_EQ(model->footerMetadataText(),
            "Last import: 3/1/25, 2:00:00 AM | Data collected from March 3, 2025 to March 5, "
            "2025");
}

}  // namespace
}  // namespace tarnwell
