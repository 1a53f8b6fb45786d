/*
 * Runs DashboardViewModel with a shell script written as its import helper, polls with waitFor
 * until the model's data state, error text or flags settle, then checks them along with the
 * environment's log and the files the script writes. Each script produces one helper outcome:
 * failure with various output, success, a held lock, a missing or non-executable file, or a run
 * held open until the test creates a file. Signal connections made after the initial load record
 * the exact sequence of states or values that one call produces.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/dashboard/model/model_environment.h"

namespace tarnwell {
namespace {

using testing::ModelEnvironment;
using testing::readFile;
using testing::utc;
using testing::waitFor;
using DataState = DashboardViewModel::DataState;

class HelperRunsTest : public ::testing::Test {
 protected:
  // A later launch over an empty logs.db: the start-up task goes straight to the first import.
  std::unique_ptr<DashboardViewModel> modelStartingFirstImport() {
    env.databases();
    return env.mainModel();
  }

  ModelEnvironment env;
};

TEST_F(HelperRunsTest, AFailedFirstImportShowsStandardErrorThenOutputThenTheStatus) {
  // An empty message means the model shows the exit-status sentence, while the log line ends in
  // the message either way. For the killed case, kill -9 gives status 9, the error reads "Import
  // helper exited with status 9." and the log reads "Import helper failed (9): ". Output is
  // trimmed, standard error is preferred when it has text, and standard error that is not UTF-8
  // gives way to standard output.
  const struct {
    const char* name;
    const char* script;
    int status;
    std::string message;
  } cases[] = {
      {"summary on stdout, errors on stderr",
       "echo 'Imported 10 log entries'; printf '  Errors: 1\\n' >&2; exit 1", 1, "Errors: 1"},
      {"collection error", "echo 'Error during data collection: log failed' >&2; exit 1", 1,
       "Error during data collection: log failed"},
      {"stdout only", "printf '\\n  only output  \\n'; exit 2", 2, "only output"},
      {"stderr not UTF-8", "printf '\\377\\376' >&2; echo fallback; exit 3", 3, "fallback"},
      {"killed", "kill -9 $$", 9, ""},
      {"silent failure", "exit 4", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One environment serves every case, so the log is cleared for logged() to see only this
    // case's line, and the helper is rewritten before a fresh model launches it.
    env.log().clear();
    env.writeHelper(c.script);
    auto model = modelStartingFirstImport();
    ASSERT_TRUE(waitFor(
        [&] { return model->dataState() == DataState::noData && !model->error().isNull(); }));
    const std::string shown =
        c.message.empty() ? "Import helper exited with status " + std::to_string(c.status) + "."
                          : c.message;
    EXPECT_EQ(model->error().toStdString(), shown);
    EXPECT_TRUE(
        env.logged("Import helper failed (" + std::to_string(c.status) + "): " + c.message));
  }
}

// 300000 bytes is more than a pipe holds at once, so the helper can finish only if its standard
// error is read while it runs; the error must keep every byte.
TEST_F(HelperRunsTest, OutputBeyondAPipesCapacityIsCapturedWhole) {
  env.writeHelper("head -c 300000 /dev/zero | tr '\\0' x >&2; exit 1");
  auto model = modelStartingFirstImport();
  ASSERT_TRUE(waitFor([&] { return model->error().size() > 0; }));
  EXPECT_EQ(model->error().size(), 300000);
}

TEST_F(HelperRunsTest, ASuccessfulFirstImportRefreshesIntoTheNewestWeek) {
  // The helper records its argument count, sleeps so the test can act mid-import, then prints a
  // busy message but exits 0, which the model logs as finished.
  const auto marker = env.file("helper-arguments");
  env.writeHelper("echo \"$#\" > '" + marker.string() +
                  "'; sleep 0.3; echo 'Another import is already running'");
  auto model = modelStartingFirstImport();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::importing; }));
  model->setSelectedPeriod(DashboardViewModel::Period::month);
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 0});
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::loaded; }));
  // No arguments: a first import runs the helper without the --force that an update passes.
  EXPECT_EQ(readFile(marker), "0\n");
  EXPECT_TRUE(env.logged("Import helper finished: Another import is already running"));
  EXPECT_EQ(model->error(), QString());
  // The month picked during the import gives way to week; 5 March 2025 is a Wednesday, so its week
  // starts on Monday the 3rd.
  EXPECT_EQ(model->selectedPeriod(), DashboardViewModel::Period::week);
  ASSERT_TRUE(waitFor([&] { return !model->isLoading(); }));
  EXPECT_EQ(model->periodStartDate(), utc(2025, 3, 3));
  EXPECT_EQ(model->totalVolumeRequested(), 1000);
}

// A trigger while a first import runs (the Retry button, a re-import) starts no second helper,
// which would only meet the lock, exit as busy and show "no data" while the first one works.
TEST_F(HelperRunsTest, ATriggerDuringAFirstImportJoinsTheRunningOne) {
  const auto runs = env.file("runs");
  const auto lock = env.file("lock");
  // With the lock file a second concurrent helper would exit as busy; runs gets one line per
  // launch, so a single line shows no second launch.
  env.writeHelper("echo run >> '" + runs.string() + "'; if [ -e '" + lock.string() +
                  "' ]; then echo busy; exit 0; fi; touch '" + lock.string() +
                  "'; sleep 0.5; rm '" + lock.string() + "'; echo imported");
  auto model = modelStartingFirstImport();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::importing; }));
  QList<DataState> states;
  QObject::connect(model.get(), &DashboardViewModel::dataStateChanged,
                   [&] { states.append(model->dataState()); });
  model->triggerFirstImport();
  model->resetAndReimport();
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 0});
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::loaded; }));
  EXPECT_EQ(readFile(runs), "run\n");
  // resetAndReimport still emits noData then importing at once, but the running helper's end
  // brings only loaded after them.
  EXPECT_EQ(states, (QList<DataState>{DataState::noData, DataState::importing, DataState::loaded}));
  EXPECT_TRUE(env.logged("Import helper finished: imported"));
  // Once it has ended, a trigger starts a helper again.
  model->triggerFirstImport();
  ASSERT_TRUE(waitFor([&] { return readFile(runs) == "run\nrun\n"; }));
}

TEST_F(HelperRunsTest, AMissingHelperLeavesTheStateAndSaysSo) {
  env.databases();
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 0});
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::loaded; }));
  // With no helper written, the error is set within the call and the loaded state stays.
  model->triggerFirstImport();
  EXPECT_EQ(model->error(), "Import helper not found in the application bundle.");
  EXPECT_EQ(model->dataState(), DataState::loaded);
  // updateData does not raise the updating flag without a helper; it and triggerFirstImport each
  // log one not-found line, hence the count of 2.
  model->updateData();
  EXPECT_FALSE(model->isUpdating());
  int notFound = 0;
  for (const auto& line : env.log().messages("Dashboard")) {
    notFound += line == "drovan helper not found in app bundle";
  }
  EXPECT_EQ(notFound, 2);
}

TEST_F(HelperRunsTest, AHelperThatCannotStartEndsInNoData) {
  env.writeHelper("exit 0");
  // Read permission alone leaves the file unexecutable, so the process fails to launch.
  std::filesystem::permissions(env.helperPath(), std::filesystem::perms::owner_read);
  auto model = modelStartingFirstImport();
  ASSERT_TRUE(waitFor([&] { return model->error().size() > 0; }));
  EXPECT_TRUE(model->error().startsWith("Failed to launch import helper: "))
      << model->error().toStdString();
  EXPECT_EQ(model->dataState(), DataState::noData);
}

TEST_F(HelperRunsTest, UpdateRunsOneForcedHelperAtATime) {
  env.databases();
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 0});
  const auto runs = env.file("update-runs");
  env.writeHelper("echo \"$*\" >> '" + runs.string() + "'; echo noise; echo more >&2; sleep 0.3");
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::loaded; }));
  ASSERT_TRUE(waitFor([&] { return !model->isLoading(); }));
  // The spy is attached after the initial load ends, so its entries come only from the refresh
  // that ends the update.
  QSignalSpy loading(model.get(), &DashboardViewModel::isLoadingChanged);

  // isUpdating is set within the first call; the second call during the run starts nothing, so the
  // runs file holds one --force line.
  model->updateData();
  EXPECT_TRUE(model->isUpdating());
  model->updateData();
  ASSERT_TRUE(waitFor([&] { return !model->isUpdating(); }));
  EXPECT_EQ(readFile(runs), "--force\n");
  // The run ends with a refresh: a further load.
  ASSERT_TRUE(waitFor([&] { return loading.size() >= 2; }));
  EXPECT_EQ(model->error(), QString());
}

TEST_F(HelperRunsTest, UpdateWithAHelperThatCannotStartClearsTheFlag) {
  env.databases();
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 0});
  env.writeHelper("exit 0");
  std::filesystem::permissions(env.helperPath(), std::filesystem::perms::owner_read);
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::loaded; }));
  QList<bool> updating;
  QObject::connect(model.get(), &DashboardViewModel::isUpdatingChanged,
                   [&] { updating.append(model->isUpdating()); });
  model->updateData();
  ASSERT_TRUE(waitFor([&] { return !model->isUpdating(); }));
  // A failed launch during an update just clears the flag and sets no error, unlike a failed
  // launch for the first import.
  EXPECT_EQ(updating, (QList<bool>{true, false}));
  EXPECT_EQ(model->error(), QString());
}

TEST_F(HelperRunsTest, ResetAndReimportClearsTheHeadlineFiguresAtOnce) {
  env.databases();
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 300});
  env.writeHelper("sleep 0.3; echo 'bad' >&2; exit 1");
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] {
    return model->dataState() == DataState::loaded && !model->isLoading() &&
           model->totalVolumeRequested() > 0;
  }));
  QList<DataState> states;
  QObject::connect(model.get(), &DashboardViewModel::dataStateChanged,
                   [&] { states.append(model->dataState()); });
  model->resetAndReimport();
  // Both states are recorded before resetAndReimport returns, and the totals and date range are
  // already cleared.
  EXPECT_EQ(states, (QList<DataState>{DataState::noData, DataState::importing}));
  EXPECT_EQ(model->totalVolumeRequested(), 0);
  EXPECT_EQ(model->totalVolumeCached(), 0);
  EXPECT_FALSE(model->dataRangeStart().isValid());
  EXPECT_FALSE(model->dataRangeEnd().isValid());
  EXPECT_EQ(model->trafficDestination().size(), 2);  // lists keep their last values
  ASSERT_TRUE(waitFor([&] { return model->dataState() == DataState::noData; }));
  // Once the helper exits 1, its standard error becomes the error and the state falls back to
  // noData.
  EXPECT_EQ(model->error(), "bad");
}

// Delete and Re-import: a period chosen while the rows are deleted or the re-import runs shows
// neither the deleted figures nor half-imported ones, and the importing state holds until the
// helper ends.
TEST_F(HelperRunsTest, APeriodChangeDuringDeleteAndReimportShowsNoDeletedFigures) {
  env.databases();
  env.addMetric({utc(2025, 3, 5, 10), 1'000'000, 0, 0});
  const auto go = env.file("go");
  // The helper polls for the go file every 0.05 s, so it runs until the test writes that file.
  env.writeHelper("while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done");
  auto model = env.mainModel();
  ASSERT_TRUE(waitFor([&] {
    return model->dataState() == DataState::loaded && !model->isLoading() &&
           model->totalVolumeRequested() == 1'000'000;
  }));
  QList<DataState> states;
  QList<qint64> served;
  QObject::connect(model.get(), &DashboardViewModel::dataStateChanged,
                   [&] { states.append(model->dataState()); });
  QObject::connect(model.get(), &DashboardViewModel::totalVolumeRequestedChanged,
                   [&] { served.append(model->totalVolumeRequested()); });

  // A month load is under way when the deletion starts: what it read is of deleted rows.
  model->setSelectedPeriod(DashboardViewModel::Period::month);
  ASSERT_TRUE(model->isLoading());
  // beginReimport switches to importing and empties the chart lists at once while the month load
  // goes on; that load's result must not show.
  model->beginReimport();
  EXPECT_EQ(model->dataState(), DataState::importing);
  EXPECT_TRUE(model->trafficData().isEmpty());
  EXPECT_TRUE(model->trafficDestination().isEmpty());
  ASSERT_TRUE(waitFor([&] { return !model->isLoading(); }));
  // A period chosen during the deletion loads nothing.
  model->setSelectedPeriod(DashboardViewModel::Period::day);
  EXPECT_FALSE(model->isLoading());

  env.databases().deleteAllData();
  model->resetAndReimport();
  ASSERT_TRUE(model->isFirstImportRunning());
  // Half the re-import is in; a period change and another run's import-complete show none of it.
  env.addMetric({utc(2025, 3, 5, 11), 7, 0, 0});
  model->setSelectedPeriod(DashboardViewModel::Period::month);
  // Neither a period change nor refresh loads while the first import runs, so the 7 already added
  // stays unseen.
  EXPECT_FALSE(model->isLoading());
  model->refresh();
  EXPECT_FALSE(model->isLoading());
  // The wait gives any stray load time to land before the figures are checked.
  QTest::qWait(100);
  EXPECT_EQ(model->dataState(), DataState::importing);
  EXPECT_EQ(model->totalVolumeRequested(), 0);
  EXPECT_TRUE(model->trafficData().isEmpty());

  env.addMetric({utc(2025, 3, 5, 12), 3, 0, 0});
  testing::writeFile(go, "");
  ASSERT_TRUE(waitFor([&] {
    return model->dataState() == DataState::loaded && !model->isLoading() &&
           model->totalVolumeRequested() > 0;
  }));
  EXPECT_EQ(model->selectedPeriod(), DashboardViewModel::Period::week);
  // 10 is the 7 and 3 added during the run, and week is selected again as after the successful
  // first import above.
  EXPECT_EQ(model->totalVolumeRequested(), 10);
  // importing from beginReimport, noData then importing from resetAndReimport, loaded when the
  // helper ends.
  EXPECT_EQ(states, (QList<DataState>{DataState::importing, DataState::noData, DataState::importing,
                                      DataState::loaded}));
  // 0 is the clearing by beginReimport; neither the deleted 1'000'000 nor the partial 7 ever
  // appears.
  EXPECT_EQ(served, (QList<qint64>{0, 10})) << "nothing between the deletion and the new data";
}

// A deletion that fails gives the dashboard back its data.
TEST_F(HelperRunsTest, AnAbandonedReimportShowsTheDataAgain) {
  env.databases();
  env.addMetric({utc(2025, 3, 5, 10), 1000, 0, 0});
  auto model = env.mainModel();
  ASSERT_TRUE(testing::waitUntilLoaded(*model));
  // beginReimport clears the totals at once; abandonReimport restores the loaded state within the
  // call, while the figures return through a later load.
  model->beginReimport();
  EXPECT_EQ(model->totalVolumeRequested(), 0);
  model->abandonReimport();
  EXPECT_EQ(model->dataState(), DataState::loaded);
  ASSERT_TRUE(waitFor([&] { return model->totalVolumeRequested() == 1000; }));
}

}  // namespace
}  // namespace tarnwell
