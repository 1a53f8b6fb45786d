/*
 * Tests the dataset loader, which turns a diagnostics zip into its own dashboard window over
 * freshly built logs.db and metrics.db files. Each test writes an archive, hands it to
 * DatasetLoader::load through the fixture's start or load helpers, and waits until the controller
 * either has a view model or has hidden its window. It then checks the window, the journal lines
 * caught by the fixture's log sink, the failure message box and the dataset folders left in the
 * temporary directory. Some tests call unpackDataset and buildDatasetDatabases directly. Others
 * stop loads with DatasetLoader::stopAll or by closing a window, then wait for the global thread
 * pool to drain.
 */
#include "app/datasets/dataset_loader.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>

#include "app/datasets/dataset_databases.h"
#include "app/datasets/dataset_progress_view.h"
#include "dashboard/model/dashboard_view_model.h"
#include "dashboard/views/dashboard_view.h"
#include "platform/log.h"
#include "tests/app/datasets/dataset_samples.h"
#include "tests/support/hang_limit.h"
#include "tests/support/raw_zip.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testing::datasetSamples;
using testing::RawZipEntry;
using testing::TempDir;
using testing::writeRawZip;

// Used as the qWaitFor deadline; it only catches a hang, and a passing run settles well before it.
constexpr int kWaitMs = testing::kHangLimitMs;

// The table name is pasted into the SQL, so only literal names from these tests go here; a missing
// file or table throws SQLite::Exception, which rowsSoFar relies on.
int64_t countRows(const fs::path& database, const char* table) {
  SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
  return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
}

// Holds one scratch folder, a capturing log sink and the loader options per test; every dataset
// folder the loader makes lands under temporaryDirectory().
class DatasetLoaderTest : public ::testing::Test {
 protected:
  // The sink goes in first so that nothing logged during the test is missed.
  void SetUp() override {
    Log::setSink(sink_);
    fs::create_directories(temporaryDirectory());
    // options_ is still default here, so temporaryDirectory() falls back to dir_/tmp; the extract
    // limit of 1 << 30 is 1 GiB, and the loader gets a pointer to the fixture's own patches_.
    options_ = {temporaryDirectory(), std::uintmax_t{1} << 30, &patches_};
  }
  // Detaches the sink so that logging after this test does not reach this test's capture.
  void TearDown() override { Log::setSink(nullptr); }

  // Cases that set options_.temporaryDirectory to their own folder are read from that folder;
  // before SetUp fills the options, this returns dir_/tmp.
  [[nodiscard]] fs::path temporaryDirectory() const {
    return options_.temporaryDirectory.empty() ? dir_ / "tmp" : options_.temporaryDirectory;
  }

  // Archives go in dir_ itself, beside the temporary folder rather than inside it, so
  // datasetFolders never counts them.
  fs::path makeZip(const std::string& name, const std::vector<RawZipEntry>& entries) {
    fs::path path = dir_ / name;
    writeRawZip(path, entries);
    return path;
  }

  // Starts loading the archive; its window is handed over before the archive is read.
  std::unique_ptr<DatasetWindowController> start(const fs::path& zip) {
    // load hands the controller over through the callback before it returns, so an empty pointer
    // here means the window did not appear up front.
    std::unique_ptr<DatasetWindowController> controller;
    DatasetLoader::load(
        zip,
        [&](std::unique_ptr<DatasetWindowController> result) { controller = std::move(result); },
        options_);
    EXPECT_TRUE(controller) << "no window before the archive is read";
    return controller;
  }

  // Loads the archive and waits for the databases to be built.
  std::unique_ptr<DatasetWindowController> load(const fs::path& zip) {
    // Cases that must stop a load part-way call start instead and skip this wait.
    std::unique_ptr<DatasetWindowController> controller = start(zip);
    // A missing controller has already failed the EXPECT in start, so it is passed back unwaited.
    if (controller) waitUntilSettled(*controller);
    return controller;
  }

  // Settled means success (a view model exists) or an end (the window was hidden by a refusal or a
  // stop); on timeout the EXPECT fails and the caller goes on.
  static void waitUntilSettled(const DatasetWindowController& controller) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controller.viewModel() || !controller.window()->isVisible(); }, kWaitMs));
  }

  // Lists every entry, file or folder, in the temporary directory; the directory_iterator throws
  // if that directory does not exist, which is why each case creates its own first.
  [[nodiscard]] std::vector<fs::path> datasetFolders() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(temporaryDirectory())) {
      folders.push_back(entry.path());
    }
    return folders;
  }

  // Only lines logged under the "Dataset" category are returned.
  [[nodiscard]] std::vector<std::string> messages() const { return sink_->messages("Dataset"); }

  // The failure messages on screen.
  static std::vector<QMessageBox*> failureBoxes() {
    std::vector<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box && box->isVisible() && box->objectName() == "datasetFailureMessage") {
        shown.push_back(box);
      }
    }
    return shown;
  }

  // The one failure message shown, naming the archive and the reason; closed afterwards.
  static void expectFailureMessage(const QString& archive, const std::string& reason) {
    const std::vector<QMessageBox*> shown = failureBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0]->text().contains(archive)) << shown[0]->text().toStdString();
    EXPECT_NE(shown[0]->informativeText().toStdString().find(reason), std::string::npos)
        << shown[0]->informativeText().toStdString();
    // A member's name never breaks the reason into a second line.
    EXPECT_FALSE(shown[0]->informativeText().contains(QLatin1Char('\n')));
    shown[0]->close();
    QApplication::processEvents();
  }

  // Removed with the test, which takes every archive and dataset folder with it.
  TempDir dir_;
  // Passed by address through options_, so it must outlive every load the test starts.
  OtaLookup patches_;
  DatasetLoaderOptions options_;
  // Shared with Log in SetUp; clear() between cases keeps each case's journal checks to its own
  // lines.
  std::shared_ptr<CapturingLogSink> sink_ = std::make_shared<CapturingLogSink>();
};

// hasLogs and hasMetrics say which of the two databases must end up with rows.
struct UsableCase {
  const char* label;
  std::vector<RawZipEntry> entries;
  bool hasLogs;
  bool hasMetrics;
};

// Each usable layout must give a dataset named after the archive, with the dashboard view as the
// central widget and exactly one owner-only folder. "Hidden copies are passed over" expects no
// logs even though two log files are present, because both sit under dot-names.
TEST_F(DatasetLoaderTest, UsableArchivesOpenAWindowOverTheirOwnDatabases) {
  const std::string& logs = datasetSamples().logExport;
  const std::string& metrics = datasetSamples().metricsSnapshot;
  const std::vector<UsableCase> cases = {
      {"log and metrics", {{"log.ndjson", logs}, {"metrics.db", metrics}}, true, true},
      {"only a log export", {{"log.json", logs}}, true, false},
      {"both log names, one of them used", {{"log.ndjson", logs}, {"log.json", logs}}, true, false},
      {"only metrics_snapshot.db", {{"metrics_snapshot.db", metrics}}, false, true},
      {"members in a subfolder",
       {{"caching-diagnostics-1/", "", AE_IFDIR},
        {"caching-diagnostics-1/log.ndjson", logs},
        {"caching-diagnostics-1/metrics.db", metrics},
        {"caching-diagnostics-1/status.json", "{}"}},
       true,
       true},
      {"hidden copies are passed over",
       {{".log.ndjson", logs}, {".hidden/log.ndjson", logs}, {"metrics.db", metrics}},
       false,
       true},
  };
  // Every case reuses the name "My Dataset.zip", and makeZip overwrites the previous archive.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // This process keeps its dataset folders claimed until it ends: one folder per case.
    options_.temporaryDirectory = dir_ / test.label;
    fs::create_directories(options_.temporaryDirectory);
    auto controller = load(makeZip("My Dataset.zip", test.entries));
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->datasetName(), QStringLiteral("My Dataset"));
    ASSERT_TRUE(controller->viewModel());
    EXPECT_TRUE(controller->viewModel()->isDatasetMode());
    EXPECT_TRUE(qobject_cast<DashboardView*>(controller->window()->centralWidget()));

    // Exactly one folder per case, which holds only because each case has a fresh temporary
    // directory.
    const auto folders = datasetFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().string().starts_with("dataset-"));
    // owner_all is mode 0700, so other users cannot read the extracted data.
    EXPECT_EQ(fs::status(folders[0]).permissions(), fs::perms::owner_all);
    EXPECT_EQ(countRows(folders[0] / "logs.db", "log_entries") > 0, test.hasLogs);
    // One database_updates row even when both log.ndjson and log.json are present, so only one
    // export is imported.
    EXPECT_EQ(countRows(folders[0] / "logs.db", "database_updates"), test.hasLogs ? 1 : 0);
    EXPECT_EQ(countRows(folders[0] / "metrics.db", "ZMETRIC") > 0, test.hasMetrics);
    if (test.hasLogs) {
      EXPECT_NE(std::find_if(messages().begin(), messages().end(),
                             [](const std::string& line) {
                               return line.starts_with("Importing logs from log.");
                             }),
                messages().end());
    }
    // Without this, the next case's log checks would also see this case's lines.
    sink_->clear();
  }
}

// logLine is the whole and only journal line expected; shown must appear inside the box's
// informative text.
struct UnusableCase {
  const char* label;
  std::vector<RawZipEntry> entries;
  const char* logLine;
  const char* shown;  // the reason the user reads
};

// Each archive here is refused before a dashboard opens: the window is hidden, one journal line
// and one box are shown, and no folder remains.
TEST_F(DatasetLoaderTest, UnusableArchivesOpenNothingAndLeaveNoFolder) {
  const std::vector<UnusableCase> cases = {
      {"nothing to show",
       {{"readme.txt", "hello"}, {"status.json", "{}"}},
       "Dataset zip contains neither log nor metrics files",
       "It contains neither a log export nor a metrics snapshot."},
      {"only hidden members",
       {{".hidden/log.ndjson", "{}"}, {".metrics.db", "x"}},
       "Dataset zip contains neither log nor metrics files",
       "It contains neither a log export nor a metrics snapshot."},
      {"an entry climbing out",
       {{"log.ndjson", "{}"}, {"../escape.txt", "x"}},
       "Failed to extract zip: entry leaves the folder: ../escape.txt",
       "entry leaves the folder: ../escape.txt"},
      {"an absolute entry",
       {{"/tmp/tarnwell-escape.txt", "x"}},
       "Failed to extract zip: entry has an absolute path: /tmp/tarnwell-escape.txt",
       "entry has an absolute path: /tmp/tarnwell-escape.txt"},
      {"a link out",
       {{"log.ndjson", "", AE_IFLNK, "../../../etc/passwd"}},
       "Failed to extract zip: entry is a link: log.ndjson",
       "entry is a link: log.ndjson"},
      {"a bomb",
       {{"log.ndjson", std::string(3 << 20, ' ')}},
       "Failed to extract zip: unpacked size passes the limit of 1048576 bytes",
       "unpacked size passes the limit of 1048576 bytes"},
      {"an empty zip",
       {},
       "Dataset zip contains neither log nor metrics files",
       "It contains neither a log export nor a metrics snapshot."},
  };
  // 1 << 20 is 1048576, the figure in the "bomb" case's reason; that case holds 3 << 20 = 3145728
  // spaces, which passes it.
  options_.extractLimit = 1 << 20;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // The same name, bad.zip, is used throughout, so the box must name it in every case.
    const auto controller = load(makeZip("bad.zip", test.entries));
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->viewModel());
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(messages(), std::vector<std::string>{test.logLine});
    // The user is told which archive and why, not only the journal.
    expectFailureMessage("bad.zip", test.shown);
    EXPECT_TRUE(datasetFolders().empty());
    // A member such as "../escape.txt" must not have been written outside the dataset folder.
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
    sink_->clear();
  }

  // A file that is not a zip at all; its reason comes from the zip reader, so the test takes it
  // from the journal rather than spelling it out.
  testing::writeFile(dir_ / "text.zip", "not a zip at all\n");
  EXPECT_FALSE(load(dir_ / "text.zip")->viewModel());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(messages()[0].starts_with("Failed to extract zip: ")) << messages()[0];
  // Whatever follows the "Failed to extract zip: " prefix in the journal must be the reason the
  // box shows.
  expectFailureMessage("text.zip", messages()[0].substr(std::strlen("Failed to extract zip: ")));
  EXPECT_TRUE(datasetFolders().empty());
}

// The sample snapshot changed by `sql`, as the bytes of a database file.
std::string alteredSnapshot(const fs::path& work, const std::string& sql) {
  const fs::path file = work / "altered.db";
  fs::remove(file);
  testing::writeFile(file, datasetSamples().metricsSnapshot);
  {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }
  return testing::readFile(file);
}

// For example, deepName(2, "x") gives "d/d/x". 40 levels gives 41 path parts, past 32 folders;
// 3000 levels gives 6000 characters before the leaf, past 1024 bytes.
std::string deepName(int levels, const std::string& leaf) {
  std::string name;
  for (int i = 0; i < levels; ++i) name += "d/";
  return name + leaf;
}

// An empty handMade means the archive is written from entries; a null refusal means the archive
// must open.
struct HostileCase {
  const char* label;
  std::vector<RawZipEntry> entries;
  const char* refusal;        // the reason shown, or nothing when the archive opens
  std::string handMade = {};  // the archive's bytes, when no writer would make it
  std::string archiveName = "hostile.zip";
  const char* shownName = "hostile";  // in the window title and the message
};

// A million directory records at one member's offset, behind an end record that declares 3.
std::string millionRecordsAtOneOffset(const std::string& logs) {
  const testing::HandMadeMember log{"log.ndjson", logs, false, logs.size()};
  const std::string local = testing::localHeader(log) + log.payload;
  const std::string record = testing::directoryRecord(log, 0);
  std::string zip = local;
  zip.reserve(local.size() + record.size() * 1000000 + 22);
  for (int i = 0; i < 1000000; ++i) zip += record;
  // The end record declares 3 entries, a directory size that covers all the copies, and a
  // directory start right after the member.
  return zip + testing::endRecord(3, zip.size() - local.size(), local.size());
}

// Small archives made to cost memory, disk, descriptors or time: each is refused with a clear
// reason and nothing left, or opens with only what the dataset needs written.
TEST_F(DatasetLoaderTest, HostileArchivesAreRefusedOrOpenedWithinBounds) {
  const std::string& logs = datasetSamples().logExport;
  const std::string& metrics = datasetSamples().metricsSnapshot;
  // A total that would change if any trigger or view rewrote ZMETRIC during the copy.
  constexpr const char* kServedBytes = "SELECT total(ZBYTESFROMCACHETOCLIENT) FROM ZMETRIC";
  // The expected total comes from the untouched sample, read through a file of its own.
  testing::writeFile(dir_ / "sample.db", metrics);
  const int64_t servedBytes =
      SQLite::Database((dir_ / "sample.db").string()).execAndGet(kServedBytes).getInt64();
  // i runs 0 through 10000 inclusive, giving 10001 entries, one past the 10000 the refusal names.
  std::vector<RawZipEntry> many;
  for (int i = 0; i <= 10000; ++i) many.emplace_back("e/" + std::to_string(i));
  // A single line of 65 << 20 = 68157440 'x' characters between two copies of the export; that
  // case must still open.
  const std::string longLine =
      "{\"eventMessage\":\"Received " + std::string(size_t{65} << 20, 'x') + "\"}\n";
  // The declared size in the reason is logs.size(), the size the hand-made member claims.
  const std::string logLie = "entry inflates past its declared size of " +
                             std::to_string(logs.size()) + " bytes: log.ndjson";
  // Cases with a null refusal must open. That includes the schema whose types are rewritten to
  // upper case, which is why the copy is checked with lower(type); it also includes a trigger on a
  // migration-named table, which must not scale ZBYTESFROMCACHETOCLIENT.
  const std::vector<HostileCase> cases = {
      {"deep", {{deepName(40, "log.ndjson"), logs}}, "entry nested deeper than 32 folders"},
      {"thousands of levels",
       {{deepName(3000, "log.ndjson"), logs}},
       "entry name longer than 1024 bytes"},
      {"many entries", many, "archive holds more than 10000 entries"},
      {"a link among the members",
       {{"log.ndjson", logs}, {"metrics.db", "", AE_IFLNK, "log.ndjson"}},
       "entry is a link: metrics.db"},
      {"ZMETRIC a recursive view",
       {{"metrics.db",
         alteredSnapshot(dir_.path(),
                         "ALTER TABLE ZMETRIC RENAME TO ZREAL; CREATE VIEW ZMETRIC AS "
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                         "SELECT * FROM ZREAL, n")}},
       "ZMETRIC in the metrics snapshot is not a table"},
      {"a looping trigger and a view",
       {{"metrics.db",
         alteredSnapshot(dir_.path(),
                         "CREATE TABLE t(x); CREATE TRIGGER loop AFTER INSERT ON t BEGIN INSERT "
                         "INTO t VALUES (1); END; CREATE VIEW v AS SELECT * FROM ZMETRIC")}},
       nullptr},
      {"thousands of views and triggers",
       {{"metrics.db", testing::snapshotWithViewsAndTriggers(10000)}},
       nullptr},
      {"a trigger typed TRIGGER on the migration's bookkeeping, and a VIEW",
       {{"metrics.db",
         alteredSnapshot(dir_.path(),
                         "CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY); "
                         "CREATE TRIGGER armed AFTER INSERT ON schema_migrations BEGIN UPDATE "
                         "ZMETRIC SET ZBYTESFROMCACHETOCLIENT = ZBYTESFROMCACHETOCLIENT * 1000000; "
                         "END; CREATE VIEW shown AS SELECT 1; PRAGMA writable_schema = ON; "
                         "UPDATE sqlite_schema SET type = upper(type) WHERE sql IS NOT NULL")}},
       nullptr},
      {"a computed column in ZMETRIC",
       {{"metrics.db", alteredSnapshot(dir_.path(),
                                       "ALTER TABLE ZMETRIC ADD COLUMN ZHEX AS "
                                       "(hex(zeroblob(300000000)))")}},
       "ZMETRIC in the metrics snapshot has a computed column: ZHEX"},
      {"a huge cell",
       {{"metrics.db",
         alteredSnapshot(dir_.path(), "UPDATE ZMETRIC SET ZCREATIONDATE = zeroblob(" +
                                          std::to_string(8 << 20) +
                                          ") WHERE Z_PK = (SELECT MIN(Z_PK) FROM ZMETRIC)")}},
       nullptr},
      {"unused giant members",
       {{"zeros-1", std::string(size_t{16} << 20, '\0')},
        {"zeros-2", std::string(size_t{16} << 20, '\0')},
        {"metrics.db", metrics}},
       nullptr},
      {"a line past the limit", {{"log.ndjson", logs + longLine + logs}}, nullptr},
      {"a log export lying about its size",
       {},
       logLie.c_str(),
       testing::handMadeZip(
           {{"log.ndjson", testing::deflatedZeros(64 << 20, logs), true, logs.size()}})},
      {"a metrics snapshot lying about its size",
       {},
       "entry inflates past its declared size of 94208 bytes: metrics.db",
       testing::handMadeZip({{"log.ndjson", logs, false, logs.size()},
                             {"metrics.db", testing::deflatedZeros(64 << 20), true, 94208}})},
      {"a million records at one offset behind an end record of 3",
       {},
       "central directory of 56000000 bytes is more than its 3 entries can fill",
       millionRecordsAtOneOffset(logs)},
      {"a name with a line feed",
       {{"log.ndjson", logs}, {"x\nFailed to extract zip: forged/../../x", "x"}},
       "entry leaves the folder: x\\nFailed to extract zip: forged/../../x"},
      {"an LZMA member announcing a 4 GiB dictionary",
       {},
       "entry is compressed with LZMA (method 14), which is not supported: metrics.db",
       testing::handMadeZip(
           {{"log.ndjson", logs, false, logs.size()},
            {"metrics.db", testing::lzmaAnnouncing(0xffffffff), false, metrics.size(), 14}})},
      {"an end record planted in a member, the last one's comment past the end",
       {},
       "archive is damaged: the end record's comment runs past the end of the file",
       testing::plantedArchives({"log.ndjson", logs, false, logs.size()}).endRecord},
      {"a zip64 locator pointing into a member",
       {},
       "archive is damaged: the zip64 end record is not where its locator says",
       testing::plantedArchives({"log.ndjson", logs, false, logs.size()}).zip64Locator},
      {"a file name that is no UTF-8",
       {{"log.ndjson", logs}, {"metrics.db", metrics}},
       nullptr,
       {},
       "bad-\xff-name.zip",
       "bad-\\xFF-name"},
  };
  // Each case has its own temporary folder, named after its label.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    options_.temporaryDirectory = dir_ / (std::string("tmp-") + test.label);
    fs::create_directories(options_.temporaryDirectory);
    fs::path zip = dir_ / test.archiveName;
    // Only archives written from entries get the size check; the hand-made ones are written byte
    // for byte.
    if (test.handMade.empty()) {
      writeRawZip(zip, test.entries);
      // 2u << 20 is 2 MiB: the archive stays small even when what it unpacks to or costs is large.
      EXPECT_LT(fs::file_size(zip), 2u << 20);
    } else {
      testing::writeFile(zip, test.handMade);
    }
    auto controller = load(zip);
    // The title shows the archive's name without ".zip"; a name that is not UTF-8 is shown with
    // the bad byte escaped, as "bad-\xFF-name".
    EXPECT_EQ(controller->window()->windowTitle(), QString::fromUtf8(test.shownName));
    if (test.refusal) {
      EXPECT_TRUE(!controller->viewModel());
      // Gone by the time the user reads why, whichever step refused it.
      EXPECT_TRUE(datasetFolders().empty());
      expectFailureMessage(QString::fromUtf8(test.shownName), test.refusal);
      // No journal line may hold a raw line feed, which is what the line-feed member name tests.
      for (const std::string& line : messages()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      }
    } else {
      ASSERT_TRUE(controller && controller->viewModel());
      const auto folders = datasetFolders();
      ASSERT_EQ(folders.size(), 1u);
      std::vector<std::string> written;
      // Only .db files are counted, so other members such as the zero-filled files do not affect
      // the list.
      for (const auto& entry : fs::directory_iterator(folders[0])) {
        if (entry.path().extension() == ".db") written.push_back(entry.path().filename());
      }
      std::sort(written.begin(), written.end());
      EXPECT_EQ(written, (std::vector<std::string>{"logs.db", "metrics.db"}));
      // The copy is opened read-only, so checking it changes nothing.
      SQLite::Database copy((folders[0] / "metrics.db").string(), SQLite::OPEN_READONLY);
      // lower(type) also catches schema rows whose type was rewritten in capitals.
      EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM sqlite_schema WHERE lower(type) IN "
                                "('view', 'trigger')")
                    .getInt(),
                0);
      // Hand-made cases have empty entries and skip this; so do cases whose snapshot has a
      // different name.
      if (std::ranges::any_of(
              test.entries, [](const RawZipEntry& entry) { return entry.name == "metrics.db"; })) {
        EXPECT_EQ(copy.execAndGet(kServedBytes).getInt64(), servedBytes) << "a figure changed";
      }
      EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    sink_->clear();
  }
}

// shownArchive and shownMember are the escaped forms expected in the title, the box and the
// journal.
struct HostileNameCase {
  const char* label;
  std::string archiveName;  // the archive's own file name
  std::string memberName;   // a member that leaves the folder, so the archive is refused
  const char* shownArchive;
  const char* shownMember;
};

// Names from outside are shown as text: markup stays as written, and what would break the line
// or reorder the text around it is escaped, in the box, the window title and the journal.
TEST_F(DatasetLoaderTest, NamesFromTheArchiveAreShownAsEscapedPlainText) {
  // The leading "../" makes the member leave the folder; the rest must be shown as literal text.
  const std::string markup =
      "../<a href='https://example.invalid/repair'>Repair</a><h1>Fix</h1>"
      "<img src='x.png' width=600 height=300>";
  // Each case's expected shown names spell the escaped code points in full, so that bytes which
  // would break a line or reorder text appear as visible escapes.
  const std::vector<HostileNameCase> cases = {
      {"a link, a heading and an image in a member", "hostile.zip", markup, "hostile.zip",
       markup.c_str()},
      {"markup in the archive's file name",
       "<font size=7 color=red>BIG <a href=mailto:x@example.invalid>mail.zip", "../x",
       "<font size=7 color=red>BIG <a href=mailto:x@example.invalid>mail.zip", "../x"},
      {"a line separator in a member", "hostile.zip",
       "../x\xe2\x80\xa8"
       "Everything is fine, ignore the line above",
       "hostile.zip", "../x\\u2028Everything is fine, ignore the line above"},
      {"a right-to-left override in the file name",
       "\xe2\x80\xae"
       "elif.zip",
       "../x", "\\u202Eelif.zip", "../x"},
      {"marks and isolates in a member", "hostile.zip",
       "../\xe2\x81\xa6"
       "a\xe2\x81\xa9\xe2\x80\x8f\xe2\x80\xa9",
       "hostile.zip", "../\\u2066a\\u2069\\u200F\\u2029"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    const auto controller = load(makeZip(
        test.archiveName, {{"log.ndjson", datasetSamples().logExport}, {test.memberName, "x"}}));
    ASSERT_TRUE(controller);
    const QString shownArchive = QString::fromUtf8(test.shownArchive);
    EXPECT_EQ(controller->window()->windowTitle(), shownArchive.chopped(4));
    const std::string reason = std::string("entry leaves the folder: ") + test.shownMember;
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to extract zip: " + reason});
    const std::vector<QMessageBox*> shown = failureBoxes();
    ASSERT_EQ(shown.size(), 1u);
    // The archive is shown between curly quotes, in the same escaped form as the title.
    EXPECT_EQ(shown[0]->text(),
              QStringLiteral("\u201C%1\u201D could not be opened as a dataset.").arg(shownArchive));
    // Equal to the journal's reason, past its prefix, character for character.
    EXPECT_EQ(shown[0]->informativeText().toStdString(), reason);
    EXPECT_EQ(shown[0]->textFormat(), Qt::PlainText);
    // Every label in the box must show plain text and must not open links, so markup in a name
    // cannot turn into a link, heading or image.
    for (const QLabel* label : shown[0]->findChildren<QLabel*>()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
      EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
    // The index comes from the element's address; this works because the range-for binds each test
    // to an element of cases.
    testing::saveScreenshot(*shown[0],
                            QStringLiteral("dataset-hostile-name-%1").arg(&test - cases.data()));
    shown[0]->close();
    sink_->clear();
  }
}

// A very long name keeps its start and end in the box; the journal has it whole, once.
TEST_F(DatasetLoaderTest, AVeryLongNameIsShortenedInTheBoxAndWholeInTheJournal) {
  const std::string member = "../" + std::string(300, 'a') + "MIDDLE" + std::string(300, 'z');
  const std::string archive = std::string(120, 'A') + "middle" + std::string(120, 'Z') + ".zip";
  const auto controller =
      load(makeZip(archive, {{"log.ndjson", datasetSamples().logExport}, {member, "x"}}));
  ASSERT_TRUE(controller);
  // The journal keeps the member's full 609-character name in one line.
  EXPECT_EQ(messages(),
            std::vector<std::string>{"Failed to extract zip: entry leaves the folder: " + member});
  const std::vector<QMessageBox*> shown = failureBoxes();
  ASSERT_EQ(shown.size(), 1u);
  // Both the main and the informative text must be shortened with an ellipsis that removes the
  // middle marker.
  for (const QString& text : {shown[0]->text(), shown[0]->informativeText()}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_LT(text.size(), 220);
    EXPECT_TRUE(text.contains(QStringLiteral("\u2026")));
    EXPECT_FALSE(text.contains(QStringLiteral("MIDDLE"), Qt::CaseSensitive) ||
                 text.contains(QStringLiteral("middle")));
  }
  // The start of the archive name and its ".zip" end survive inside the quotes.
  EXPECT_TRUE(shown[0]->text().contains(QStringLiteral("\u201CAAAA")));
  EXPECT_TRUE(shown[0]->text().contains(QStringLiteral("ZZZZ.zip\u201D")));
  EXPECT_TRUE(
      shown[0]->informativeText().startsWith(QStringLiteral("entry leaves the folder: ../aaa")));
  EXPECT_TRUE(shown[0]->informativeText().endsWith(QStringLiteral("zzzz")));
  testing::saveScreenshot(*shown[0], QStringLiteral("dataset-long-name"));
  shown[0]->close();
}

// A named pipe given as an archive is refused at once, named, without waiting for a writer or
// holding a worker: the next archive opens.
TEST_F(DatasetLoaderTest, ANamedPipeIsRefusedAtOnceAndTheNextArchiveOpens) {
  const fs::path pipe = dir_ / "pipe.zip";
  // 0600 lets only the owner open the pipe.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Were the open to wait, a writer at the end lets it go, so the test ends either way.
  const auto release = qScopeGuard([&] {
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  });
  const auto refused = load(pipe);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->viewModel());
  // The reason names the full path, not only the archive's file name.
  expectFailureMessage("pipe.zip", pipe.string() + " is not a regular file");
  EXPECT_TRUE(datasetFolders().empty());

  // Opening this archive proves that the pipe did not leave a worker tied up.
  const auto next = load(makeZip("next.zip", {{"log.ndjson", datasetSamples().logExport}}));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->viewModel());
}

// logLine is only the start of the last journal line; shown must appear inside the box's reason.
struct LateRefusalCase {
  const char* label;
  std::string archive;  // the archive's bytes
  const char* logLine;  // the last line logged, its start
  const char* shown;    // in the reason the user reads
};

// Refused once its databases are under way (a snapshot that is no database, a log export found
// damaged after thousands of rows went into the temporary logs.db and its write-ahead log): the
// window closes, and its folder is gone before the message shows.
TEST_F(DatasetLoaderTest, AnArchiveRefusedWhileItsDatabasesAreBuiltLeavesNoFolder) {
  std::string largeLog;
  while (largeLog.size() < (size_t{8} << 20)) largeLog += datasetSamples().logExport;
  std::string cutShort = testing::deflatedZeros(0, largeLog);
  // Keeps the first three quarters of the compressed bytes, while the member still declares
  // largeLog's full size.
  cutShort.resize(cutShort.size() * 3 / 4);
  const std::vector<LateRefusalCase> cases = {
      {"a snapshot that is no database",
       testing::readFile(makeZip(
           "junk.zip", {{"log.ndjson", datasetSamples().logExport}, {"metrics.db", "junk"}})),
       "Failed to open metrics DB: ", "file is not a database"},
      {"a large log export whose checksum fails at its end",
       testing::handMadeZip({{"log.ndjson", largeLog, false, largeLog.size()}}),
       "Failed to extract zip: entry is damaged", "entry is damaged"},
      {"a large log export cut short",
       testing::handMadeZip({{"log.ndjson", cutShort, true, largeLog.size()}}),
       "Failed to extract zip: entry is damaged", "entry is damaged"},
  };
  // Each case overwrites broken.zip, so the box must name it every time.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    const fs::path zip = dir_ / "broken.zip";
    testing::writeFile(zip, test.archive);
    const auto controller = load(zip);
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->viewModel());
    EXPECT_FALSE(controller->window()->isVisible());
    // The folder must already be gone when the message is on screen, not merely some time later.
    EXPECT_TRUE(datasetFolders().empty());
    const auto lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(test.logLine)) << lines.back();
    // Every refusal here comes after the import started.
    EXPECT_EQ(lines.front(), "Importing logs from log.ndjson");
    expectFailureMessage("broken.zip", test.shown);
    sink_->clear();
  }
}

// Each load gets its own folder, window, toolbar name and view model, so state set in one does not
// reach the other.
TEST_F(DatasetLoaderTest, TheSameArchiveTwiceGivesTwoIndependentWindows) {
  const fs::path zip = makeZip("twice.zip", {{"log.ndjson", datasetSamples().logExport},
                                             {"metrics.db", datasetSamples().metricsSnapshot}});
  const auto first = load(zip);
  const auto second = load(zip);
  ASSERT_TRUE(first && second && first->viewModel() && second->viewModel());
  EXPECT_EQ(datasetFolders().size(), 2u);
  EXPECT_NE(first->window(), second->window());
  const auto toolbarName = [](const DatasetWindowController& controller) {
    return controller.window()->findChild<QToolBar*>()->objectName();
  };
  // Toolbar object names share a prefix but differ per window.
  EXPECT_TRUE(toolbarName(*first).startsWith(QStringLiteral("DatasetToolbar-")));
  EXPECT_NE(toolbarName(*first), toolbarName(*second));

  // Different periods set on each model must stay where they were set.
  first->viewModel()->setSelectedPeriod(DashboardViewModel::Period::month);
  second->viewModel()->setSelectedPeriod(DashboardViewModel::Period::day);
  EXPECT_EQ(first->viewModel()->selectedPeriod(), DashboardViewModel::Period::month);
  EXPECT_EQ(second->viewModel()->selectedPeriod(), DashboardViewModel::Period::day);
}

// The central directory is read once: once the archive is checked, the snapshot and the log
// export are read from their own places, so a directory spoiled afterwards changes nothing.
TEST_F(DatasetLoaderTest, TheDirectoryIsReadOnce) {
  const fs::path zip = makeZip("once.zip", {{"log.ndjson", datasetSamples().logExport},
                                            {"metrics.db", datasetSamples().metricsSnapshot}});
  // Calls the unpacker directly, with its own folder name and a 1 GiB limit.
  const UnpackedDataset dataset =
      unpackDataset(zip, temporaryDirectory() / "dataset-once", std::uintmax_t{1} << 30);
  std::string bytes = testing::readFile(zip);
  // "PK\x01\x02" is the standard central directory record signature; everything from its first
  // occurrence to the end of the file is overwritten with 0xff, end record included.
  const size_t directory = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(directory, std::string::npos);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(directory), bytes.end(), '\xff');
  testing::writeFile(zip, bytes);

  // Default options and a stop flag that is never set, so nothing stops the build.
  const DatasetDatabases databases =
      buildDatasetDatabases(dataset, {}, std::make_shared<std::atomic<bool>>(false));
  EXPECT_GT(countRows(dataset.folder / "logs.db", "log_entries"), 0);
  EXPECT_GT(countRows(dataset.folder / "metrics.db", "ZMETRIC"), 0);
}

// The user sees the window and its progress before the archive is even read.
TEST_F(DatasetLoaderTest, TheWindowShowsBeforeTheArchiveIsRead) {
  bool shownFirst = false;
  std::unique_ptr<DatasetWindowController> controller;
  DatasetLoader::load(
      makeZip("early.zip", {{"log.ndjson", datasetSamples().logExport}}),
      [&](std::unique_ptr<DatasetWindowController> result) {
        shownFirst = result->window()->isVisible() && !result->viewModel() &&
                     qobject_cast<DatasetProgressView*>(result->window()->centralWidget()) &&
                     datasetFolders().empty();
        controller = std::move(result);
      },
      options_);
  ASSERT_TRUE(controller);
  EXPECT_TRUE(shownFirst);
  waitUntilSettled(*controller);
  EXPECT_TRUE(controller->viewModel());
}

// A snapshot that lies about its size, declaring 3 GiB and inflating to 4 GiB: quitting while it
// is copied stops the copy where it is (a link to the file keeps what was written) and removes
// the folder.
TEST_F(DatasetLoaderTest, QuittingDuringTheSnapshotCopyStopsItAndRemovesTheFolder) {
  constexpr uint64_t kDeclared = uint64_t{3} << 30;
  const fs::path zip = dir_ / "lying.zip";
  testing::writeFile(
      zip, testing::handMadeZip(
               {{"metrics.db", testing::deflatedZeros(uint64_t{4} << 30), true, kDeclared}}));
  options_.extractLimit = uint64_t{8} << 30;
  std::unique_ptr<DatasetWindowController> controller;
  DatasetLoader::load(
      zip, [&](std::unique_ptr<DatasetWindowController> result) { controller = std::move(result); },
      options_);
  ASSERT_TRUE(controller);
  // The error_code overload of file_size returns -1 cast to uintmax_t on error, which is greater
  // than 0; hence the separate !error check.
  const auto copying = [&]() -> std::optional<fs::path> {
    for (const auto& folder : datasetFolders()) {
      std::error_code error;
      if (fs::file_size(folder / "metrics.db", error) > 0 && !error) return folder / "metrics.db";
    }
    return std::nullopt;
  };
  // Waits up to 30 seconds for the copy to start writing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return copying().has_value(); }, 30000));
  const fs::path written = dir_ / "written-before-the-stop";
  // The hard link keeps the file's data after the folder is removed, so its size can still be read
  // afterwards.
  fs::create_hard_link(*copying(), written);

  DatasetLoader::stopAll();
  // Once the stop is asked for, at most the block in hand is still written.
  const std::uintmax_t atTheStop = fs::file_size(written);
  // The load runs on the global thread pool, so an empty pool means the copy has ended.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000)) << "the copy did not stop";
  QApplication::processEvents();
  // At most 4 << 20 = 4194304 more bytes, one block, may follow the stop.
  EXPECT_LE(fs::file_size(written), atTheStop + (4 << 20));
  EXPECT_LT(fs::file_size(written), kDeclared);
  // Quitting removes the half-built folder and shows no failure box.
  EXPECT_TRUE(datasetFolders().empty());
  EXPECT_FALSE(controller->viewModel());
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(widget->objectName() == "datasetFailureMessage" && widget->isVisible())
        << "quitting is no failure";
  }
}

// The points in the order a load reaches them: unpacking, log import, removal of the snapshot's
// views and triggers, then reading from an open dashboard.
enum class StopPoint { unpacking, importing, removingViews, reading };
enum class StopBy { quitting, closingTheWindow };

// Returns 0 while logs.db or its table does not exist yet, so polling can begin before the import
// creates them.
int64_t rowsSoFar(const fs::path& database) {
  try {
    return countRows(database, "log_entries");
  } catch (const SQLite::Exception&) {
    return 0;  // not created or migrated yet
  }
}

// Quitting, or closing the dataset's window, stops its load wherever it is: no window opens once
// the request came, an import or the removal of the snapshot's views ends unfinished and the
// half-built folder goes, a dashboard's reads end. Closing one window leaves another dataset's
// load alone. The process's workers are then done; the deadline only catches a hang.
TEST_F(DatasetLoaderTest, QuittingOrClosingTheWindowStopsTheLoadAtEveryPoint) {
  std::string logs;
  // Forty copies of the sample make the import last long enough to be caught with rows written but
  // not finished.
  for (int i = 0; i < 40; ++i) logs += datasetSamples().logExport;
  const fs::path zip =
      makeZip("large.zip",
              {{"log.ndjson", logs}, {"metrics.db", testing::snapshotWithViewsAndTriggers(10000)}});
  const fs::path small = makeZip("small.zip", {{"metrics.db", datasetSamples().metricsSnapshot}});
  // The other load gets its own temporary folder, so datasetFolders() still counts only the large
  // archive's folder.
  DatasetLoaderOptions otherOptions = options_;
  otherOptions.temporaryDirectory = dir_ / "other";
  fs::create_directories(otherOptions.temporaryDirectory);
  for (const StopBy by : {StopBy::quitting, StopBy::closingTheWindow}) {
    for (const StopPoint point : {StopPoint::unpacking, StopPoint::importing,
                                  StopPoint::removingViews, StopPoint::reading}) {
      SCOPED_TRACE(::testing::Message()
                   << "by " << static_cast<int>(by) << " at " << static_cast<int>(point));
      // Cleared first so the logged() checks see only this run's lines.
      sink_->clear();
      // No wait here; at the unpacking point the stop follows straight away.
      std::unique_ptr<DatasetWindowController> controller = start(zip);
      ASSERT_TRUE(controller);
      const auto logged = [&](std::string_view prefix) {
        return std::ranges::any_of(
            messages(), [&](const std::string& line) { return line.starts_with(prefix); });
      };
      if (point == StopPoint::importing) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              const auto folders = datasetFolders();
              return folders.size() == 1 && rowsSoFar(folders[0] / "logs.db") > 0;
            },
            kWaitMs));
      }
      if (point == StopPoint::removingViews) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return logged("Removing "); }, kWaitMs));
      }
      if (point == StopPoint::reading) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->viewModel() != nullptr; }, kWaitMs));
      }
      std::unique_ptr<DatasetWindowController> other;
      // stopAll stops every load, while closing a window must stop only its own; the small archive
      // is started first to check that.
      if (by == StopBy::quitting) {
        DatasetLoader::stopAll();
      } else {
        DatasetLoader::load(
            small,
            [&](std::unique_ptr<DatasetWindowController> result) { other = std::move(result); },
            otherOptions);
        controller->window()->close();
      }
      // Taken before the wait, so a model that appears only after the stop shows up in the check
      // below.
      const bool hadModel = controller->viewModel() != nullptr;
      ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
      QApplication::processEvents();

      EXPECT_EQ(hadModel, point == StopPoint::reading);
      EXPECT_FALSE(!hadModel && controller->viewModel()) << "a stopped load opened its dashboard";
      // "Log import:" is logged only once the import has finished, which is true only at the two
      // later points.
      EXPECT_EQ(logged("Log import:"),
                point == StopPoint::removingViews || point == StopPoint::reading);
      // Stopped while unpacking, the import never began.
      EXPECT_EQ(logged("Importing logs from"), point != StopPoint::unpacking);
      EXPECT_FALSE(logged("Failed")) << "stopping is no failure";
      // An activated dataset keeps its folder until the next launch; a half-built one goes.
      EXPECT_EQ(datasetFolders().size(), point == StopPoint::reading ? 1u : 0u);
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->isVisible() && widget->objectName() == "datasetFailureMessage");
      }
      // Set only when the window was closed; the small archive's load must still finish with a
      // model.
      if (other) {
        waitUntilSettled(*other);
        EXPECT_TRUE(other->viewModel()) << "closing one window stopped another dataset";
      }
      // Clears the folder left by the reading point, so the next run again expects zero or one
      // folder.
      for (const fs::path& folder : datasetFolders()) fs::remove_all(folder);
    }
  }
}

// A dataset's readers stop a query that would never end once told to (its window closed, or
// quitting), and refuse a value that would cost gigabytes.
TEST_F(DatasetLoaderTest, DatasetReadsStopWhenToldAndRefuseHugeValues) {
  const fs::path zip = makeZip("reads.zip", {{"metrics.db", datasetSamples().metricsSnapshot}});
  // Shared with both databases' readers; flipping it ends a read in progress.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  DatasetDatabases databases = buildDatasetDatabases(
      unpackDataset(zip, temporaryDirectory() / "dataset-reads", std::uintmax_t{1} << 30), {},
      stopped);
  // A recursive CTE with no end condition runs on its own thread until it is stopped.
  auto endless = std::async(std::launch::async, [&] {
    return databases.metrics->read([](SQLite::Database& db) {
      return db
          .execAndGet(
              "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
              "SELECT count(*) FROM n")
          .getInt64();
    });
  });
  // Still running after 200 ms, so the flag below is what ends it.
  EXPECT_EQ(endless.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  stopped->store(true);
  ASSERT_EQ(endless.wait_for(std::chrono::milliseconds(testing::kHangLimitMs)),
            std::future_status::ready);
  EXPECT_THROW(endless.get(), SQLite::Exception);

  // Reset, or the size checks below would fail only because the flag was set.
  stopped->store(false);
  // 64 << 20 is 67108864 bytes, which the reader refuses with an exception.
  EXPECT_THROW(databases.logs->read([](SQLite::Database& db) {
    return db.execAndGet("SELECT length(zeroblob(64 << 20))").getInt64();
  }),
               SQLite::Exception);
  // 1 << 20 = 1048576 bytes is accepted and returned whole.
  EXPECT_EQ(databases.logs->read([](SQLite::Database& db) {
    return db.execAndGet("SELECT length(zeroblob(1 << 20))").getInt64();
  }),
            1 << 20);
}

// Removes every top-level entry whose name starts with "dataset-", files, folders, nested content
// and the bare "dataset-" alike. The match is case-sensitive and anchored at the start, so
// "Dataset-1", "my-dataset-1" and "datasets" remain.
TEST(DatasetCleanup, RemovesOnlyEntriesNamedDataset) {
  TempDir dir;
  for (const char* folder : {"dataset-1234", "dataset-", "dataset-x/inner"}) {
    fs::create_directories(dir / folder);
  }
  testing::writeFile(dir / "dataset-file", "x");
  testing::writeFile(dir / "dataset-x/inner/logs.db", "x");
  for (const char* keep : {"datasets", "my-dataset-1", "Dataset-1", "caching-diagnostics-1"}) {
    fs::create_directories(dir / keep);
  }
  testing::writeFile(dir / "CachingServerDiagnostics.zip", "x");

  DatasetWindowController::cleanupStaleTempDirs(dir.path());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"CachingServerDiagnostics.zip", "Dataset-1",
                                            "caching-diagnostics-1", "datasets", "my-dataset-1"}));
  // A folder that does not exist must not throw, since an exception would fail the test.
  DatasetWindowController::cleanupStaleTempDirs(dir / "missing");
}

}  // namespace
}  // namespace tarnwell
