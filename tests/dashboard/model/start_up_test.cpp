/*
 * Drives the main model's start-up with the fake drovan script and fake status tool from
 * ModelEnvironment. When the databases do not exist beforehand, the model asks whether Content
 * Caching is active. It then either shows cachingServerNotRunning or starts the first import. When
 * data already exists, it opens the newest week and asks nothing beyond its creation probe.
 * Further tests cover the probe's success rule and failures, its time limit and the periodic
 * status loop. They also cover refreshes from the import-complete D-Bus signal, from becoming
 * active and from refresh().
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <algorithm>
#include <sstream>
#include <vector>

#include "dashboard/model/service_status_monitor.h"
#include "platform/dbus_names.h"
#include "tests/dashboard/model/model_environment.h"

namespace tarnwell {
namespace {

using testing::ModelEnvironment;
using testing::readFile;
using testing::utc;
using testing::waitFor;
using DataState = DashboardViewModel::DataState;
using Period = DashboardViewModel::Period;

class StartUpTest : public ::testing::Test {
 protected:
  // The service tool counts its calls in a file and answers as given.
  void writeCountingServiceTool(bool active) {
    // Each call appends "x" and a newline to the calls file before answering.
    env.writeServiceTool("echo x >> '" + calls().string() +
                         "'; echo '{\"result\":{\"Activated\":true,\"Active\":" +
                         (active ? "true" : "false") + "}}'");
  }
  [[nodiscard]] std::filesystem::path calls() const { return env.file("service-calls"); }
  // Each call writes two bytes, so the size divided by two is the number of calls.
  [[nodiscard]] size_t callCount() const { return readFile(calls()).size() / 2; }

  std::unique_ptr<DashboardViewModel> loadedModel() {
    // Two metrics a week apart: 12 March falls in the week of 10 March and 19 March in the week of
    // 17 March, so the newest week holds only the 2000.
    env.addMetric({utc(2025, 3, 12, 10), 1000, 0, 0});
    env.addMetric({utc(2025, 3, 19, 10), 2000, 0, 0});
    auto model = env.mainModel();
    EXPECT_TRUE(testing::waitUntilLoaded(*model));
    return model;
  }

  ModelEnvironment env;
};

TEST_F(StartUpTest, FirstLaunchWithoutTheServiceShowsNotEnabledAndImportsNothing) {
  const auto helperRan = env.file("helper-ran");
  env.writeHelper("touch '" + helperRan.string() + "'");
  writeCountingServiceTool(false);
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::cachingServerNotRunning; }));
  EXPECT_TRUE(env.logged("Content Caching active: false"));
  // The creation's probe and the start-up question.
  EXPECT_TRUE(waitFor([&] { return callCount() == 2; }));
  // Gives a helper that started late time to touch its file before the test checks that none ran.
  QTest::qWait(200);
  EXPECT_FALSE(std::filesystem::exists(helperRan));

  // Only an import-complete refresh (or a re-import) leaves the screen; becoming active does not.
  model->applicationDidBecomeActive();
  QTest::qWait(100);
  EXPECT_EQ(model->dataState(), DataState::cachingServerNotRunning);
  EXPECT_FALSE(model->isLoading());
}

TEST_F(StartUpTest, FirstLaunchWithTheServiceStartsTheFirstImport) {
  // The import runs until the test ends it (or a hang's time has passed).
  const auto done = env.file("import-may-end");
  // Polls every 0.05 s up to 1200 times, about a minute, so the import ends when the test writes
  // the file or on its own after a hang.
  env.writeHelper("for i in $(seq 1200); do [ -e '" + done.string() +
                  "' ] && exit 0; sleep 0.05; done");
  writeCountingServiceTool(true);
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::importing; }));
  EXPECT_TRUE(env.logged("Content Caching active: true"));
  EXPECT_TRUE(waitFor([&] { return model->isServiceRunning(); }));
  // The start-up's own read may still run on a busy machine; it is not what is tested here.
  ASSERT_TRUE(waitFor([&] { return !model->isLoading(); }));
  // Becoming active while importing starts nothing.
  model->applicationDidBecomeActive();
  // Checked right away and again after 100 ms, so neither a load started at once nor a queued one
  // goes unseen.
  EXPECT_FALSE(model->isLoading());
  QTest::qWait(100);
  EXPECT_FALSE(model->isLoading());
  EXPECT_EQ(model->dataState(), DataState::importing);
  testing::writeFile(done, "");
  // The first import counts as running until the helper exits after the file appears.
  EXPECT_TRUE(waitFor([&] { return !model->isFirstImportRunning(); }));
}

TEST_F(StartUpTest, TheFileIsNotedBeforeTheDatabasesOpen) {
  env.writeHelper("sleep 5");
  writeCountingServiceTool(false);
  auto model = env.mainModel();
  // The model creates logs.db while it is being made, before its start-up task runs.
  ASSERT_TRUE(std::filesystem::exists(env.dataFolder() / "logs.db"));
  // The databases now exist, yet the start-up task asks the service as on a first launch.
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::cachingServerNotRunning; }));
}

TEST_F(StartUpTest, ALaterLaunchWithDataOpensTheNewestWeekWithoutAskingTheService) {
  writeCountingServiceTool(true);
  auto model = loadedModel();
  // 17 March 2025 is the Monday of the week that holds 19 March.
  EXPECT_EQ(model->periodStartDate(), utc(2025, 3, 17));
  EXPECT_EQ(model->totalVolumeRequested(), 2000);
  ASSERT_TRUE(waitFor([&] { return model->isServiceRunning(); }));
  // A single call: the creation's probe. No start-up question is asked.
  EXPECT_EQ(callCount(), 1u);
  for (const auto& line : env.log().messages("Dashboard")) {
    // None of the log lines start with the "Content Caching active" text that the start-up
    // question logs.
    EXPECT_EQ(line.rfind("Content Caching active", 0), std::string::npos) << line;
  }
}

TEST_F(StartUpTest, ServiceQuestionFailuresCountAsNotActive) {
  const struct {
    const char* name;
    std::optional<std::string> tool;
    std::string logLine;
  } cases[] = {
      {"tool missing", std::nullopt, "AssetCacheManagerUtil not available: "},
      {"non-zero exit", "echo '{\"result\":{\"Activated\":true,\"Active\":true}}'; exit 3",
       "AssetCacheManagerUtil exited with status 3"},
      {"not JSON", "echo 'Content caching is on'", "Could not parse AssetCacheManagerUtil output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own first launch with its own tool, so it gets a fresh environment
    // instead of the fixture's.
    ModelEnvironment fresh;
    // When no tool is written, the model finds none, which is the "tool missing" case.
    if (c.tool) fresh.writeServiceTool(*c.tool);
    auto model = fresh.mainModel();
    ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::cachingServerNotRunning; }));
    bool logged = false;
    for (const auto& line : fresh.log().messages("Dashboard")) {
      // rfind(text, 0) == 0 tests that the line starts with the expected text. Whatever follows,
      // such as the reason after the colon, varies.
      logged = logged || line.rfind(c.logLine, 0) == 0;
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(StartUpTest, TheProbeRuleNeedsBothBooleansTrue) {
  // The databases are made before the model, so this is not a first launch. The sleeping helper
  // keeps the import from finishing while the cases run.
  env.databases();
  env.writeHelper("sleep 5");
  auto model = env.mainModel();
  // The creation's own probe finds no tool; the cases begin once it has answered.
  QSignalSpy creationProbe(model->findChild<ServiceStatusMonitor*>(),
                           &ServiceStatusMonitor::probed);
  ASSERT_TRUE(creationProbe.isValid());
  ASSERT_TRUE(waitFor([&] { return creationProbe.size() == 1; }));
  const struct {
    const char* name;
    std::optional<std::string> tool;
    bool running;
  } cases[] = {
      {"activated and active", "echo '{\"result\":{\"Activated\":true,\"Active\":true}}'", true},
      {"active false", "echo '{\"result\":{\"Activated\":true,\"Active\":false}}'", false},
      {"active as text", "echo '{\"result\":{\"Activated\":true,\"Active\":\"true\"}}'", false},
      {"no result", "echo '{\"Activated\":true,\"Active\":true}'", false},
      {"result not an object", "echo '{\"result\":[true,true]}'", false},
      {"non-zero exit with valid JSON",
       "echo '{\"result\":{\"Activated\":true,\"Active\":true}}'; exit 1", false},
      {"killed", "kill -9 $$", false},
      {"tool missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's script is removed, so "tool missing" really finds no tool.
    std::filesystem::remove(env.file("system/usr/bin/AssetCacheManagerUtil"));
    if (c.tool) env.writeServiceTool(*c.tool);
    // Setting the opposite value first makes every probe's answer a change. Each probe therefore
    // emits isServiceRunningChanged exactly once, and the wait below counts that.
    model->setIsServiceRunning(!c.running);
    QSignalSpy changed(model.get(), &DashboardViewModel::isServiceRunningChanged);
    model->checkServiceStatus();
    ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
    EXPECT_EQ(model->isServiceRunning(), c.running);
  }
  // None of these probes, nor the creation's probe, logged any line naming the tool.
  for (const auto& line : env.log().messages("Dashboard")) {
    EXPECT_EQ(line.find("AssetCacheManagerUtil"), std::string::npos) << line;
  }
}

TEST_F(StartUpTest, TheStatusLoopProbesAgainAfterEachInterval) {
  writeCountingServiceTool(true);
  {
    // Before its first interval the loop probes nothing: the creation's probe and the start-up
    // question are all.
    auto model = env.mainModel();
    ASSERT_TRUE(waitFor([&] { return model->isServiceRunning() && callCount() == 2; }));
    // With the default 30 s interval there is no third call after the first two.
    QTest::qWait(300);
    EXPECT_EQ(callCount(), 2u);
  }
  // With a 300 ms interval, reaching six calls shows the loop probing again on its own.
  auto model = env.mainModel(std::chrono::milliseconds(300));
  ASSERT_TRUE(waitFor([&] { return callCount() >= 6; }));
}

// A status tool that never answers: each probe is ended at its time limit and counts as not
// available, and the loop starts no probe while one runs, so children never pile up.
TEST_F(StartUpTest, AHungStatusToolIsEndedAndProbesNeverPileUp) {
  const auto started = env.file("probe-pids");
  // exec puts sleep in place of the shell under the same pid, so the pid written down is the
  // process that must be ended.
  env.writeServiceTool("echo $$ >> '" + started.string() + "'; exec sleep 600");
  // A 50 ms interval with a 400 ms limit: the loop is due long before a probe times out, so the
  // count of live children shows whether probes overlap.
  auto model = env.mainModel(std::chrono::milliseconds(50), std::chrono::milliseconds(400));
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::cachingServerNotRunning; }));
  EXPECT_TRUE(env.logged("AssetCacheManagerUtil not available: no answer within 400 ms"));

  std::vector<pid_t> pids;
  const auto readPids = [&] {
    pids.clear();
    std::istringstream lines(readFile(started));
    for (long pid = 0; lines >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids.size();
  };
  // The 50 ms loop goes on probing, one probe per time limit.
  ASSERT_TRUE(waitFor([&] { return readPids() >= 4; }));
  const auto alive =
      std::count_if(pids.begin(), pids.end(), [](pid_t pid) { return ::kill(pid, 0) == 0; });
  EXPECT_LE(alive, 1);
  EXPECT_FALSE(model->isServiceRunning());
}

TEST_F(StartUpTest, AnImportCompleteSignalRefreshesWithoutMovingThePeriod) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus (run through scripts/run-tests)";
  auto model = loadedModel();
  // One week back, 10 to 17 March holds only the 1000 from 12 March.
  model->navigatePrevious();
  ASSERT_TRUE(waitFor([&] { return !model->isLoading(); }));
  ASSERT_EQ(model->periodStartDate(), utc(2025, 3, 10));
  ASSERT_EQ(model->totalVolumeRequested(), 1000);
  const QDateTime viewed = model->currentDate();

  // 500 on 13 March lands in the viewed week, giving 1500. The row on 25 March lies after it and
  // only moves dataRangeEnd.
  env.addMetric({utc(2025, 3, 13, 10), 500, 0, 0});
  env.addMetric({utc(2025, 3, 25, 10), 1, 0, 0});
  // Sent on this process's session bus, which main.cpp replaces with a private daemon when
  // dbus-daemon is available.
  ASSERT_TRUE(bus.send(QDBusMessage::createSignal(dbus_names::kImportCompletePath,
                                                  dbus_names::kImportCompleteInterface,
                                                  dbus_names::kImportCompleteMember)));
  ASSERT_TRUE(waitFor([&] { return model->totalVolumeRequested() == 1500; }));
  // The refresh keeps the viewed date and the week period instead of jumping to the newest data.
  EXPECT_EQ(model->currentDate(), viewed);
  EXPECT_EQ(model->selectedPeriod(), Period::week);
  EXPECT_EQ(model->dataRangeEnd(), utc(2025, 3, 25, 10));
}

TEST_F(StartUpTest, BecomingActiveRefreshesALoadedModel) {
  auto model = loadedModel();
  // 20 March lies in the newest week already shown, so the total becomes 2000 + 500 = 2500.
  env.addMetric({utc(2025, 3, 20, 10), 500, 0, 0});
  model->applicationDidBecomeActive();
  ASSERT_TRUE(waitFor([&] { return model->totalVolumeRequested() == 2500; }));
}

TEST_F(StartUpTest, ARefreshOfAModelWithoutDataOpensTheNewestWeek) {
  env.writeHelper("exit 0");
  env.databases();
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] {
    // The helper exits 0 without writing data, so the model settles on noData after logging that
    // the helper finished.
    return model->dataState() == DataState::noData && env.logged("Import helper finished: ");
  }));
  // Month is chosen first to show that opening the newest week also resets the period to week.
  model->setSelectedPeriod(Period::month);
  env.addMetric({utc(2025, 3, 19, 10), 2000, 0, 0});
  model->refresh();
  ASSERT_TRUE(testing::waitUntilLoaded(*model));
  EXPECT_EQ(model->selectedPeriod(), Period::week);
  EXPECT_EQ(model->periodStartDate(), utc(2025, 3, 17));
  EXPECT_EQ(model->totalVolumeRequested(), 2000);
}

}  // namespace
}  // namespace tarnwell
