#include "app/diagnostics/diagnostics_section.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/fake_system_root.h"
#include "tests/support/hang_limit.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "ui/settings_form.h"

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using testing::FakeSystemRoot;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr int kWaitMs = testing::kHangLimitMs;
const QString kMailNotice =
    QStringLiteral("Mail is not configured. The diagnostic zip has been saved to your Desktop.");
const QString kLogPartial =
    QStringLiteral("Partial collection: Log export failed. Data that was collected is attached.");

class DiagnosticsSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "Desktop");
    root_.installTool(paths::kLogTool, "echo '{}'");
    root_.installTool(paths::kSqliteTool, "exec /usr/bin/sqlite3 \"$@\"");
    root_.installTool(paths::kServiceTool, "echo '{}'");
    fs::create_directories(root_.serviceMetricsDatabase().parent_path());
    ASSERT_EQ(std::system(("/usr/bin/sqlite3 '" + root_.serviceMetricsDatabase().string() +
                           "' 'CREATE TABLE ZMETRIC (Z_PK INTEGER PRIMARY KEY, ZCREATIONDATE)'")
                              .c_str()),
              0);
    installMail("thunderbird.desktop");
  }

  void installMail(const char* handler) const {
    root_.installTool("/usr/bin/xdg-email", "printf '%s\\n' \"$@\" > \"" +
                                                (dir_ / "xdg-email.part").string() + "\" && mv \"" +
                                                (dir_ / "xdg-email.part").string() + "\" \"" +
                                                (dir_ / "xdg-email.args").string() + "\"");
    root_.installTool("/usr/bin/xdg-mime", std::string("echo '") + handler + "'");
  }

  void makeSection(const fs::path& desktop) {
    DiagnosticsOptions collection = DiagnosticsOptions::installed();
    collection.temporaryDirectory = dir_ / "tmp";
    MailComposer::Options mail{"support@example.test", desktop,
                               [this](const fs::path& file) { revealed_.push_back(file); }};
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    section_ = new DiagnosticsSection(collection, mail);
    layout->addWidget(section_);
    layout->addStretch();
    window_->resize(560, 200);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), testing::kHangLimitMs));
  }

  [[nodiscard]] QPushButton* button() const {
    return section_->findChild<QPushButton*>(QStringLiteral("shareDiagnosticsButton"));
  }
  [[nodiscard]] QLabel* errorLabel() const {
    return section_->findChild<QLabel*>(QStringLiteral("collectError"));
  }

  // Points at the button, waits, clicks, as a user does.
  void clickShare() const {
    const QPoint centre = button()->rect().center();
    QTest::mouseMove(button(), centre);
    QTest::qWait(50);
    QTest::mouseClick(button(), Qt::LeftButton, {}, centre);
  }

  void collect() const {
    QSignalSpy finished(section_, &DiagnosticsSection::collectionFinished);
    clickShare();
    ASSERT_TRUE(finished.wait(kWaitMs));
    QApplication::processEvents();
  }

  [[nodiscard]] fs::path archive() const { return dir_ / "tmp/CachingServerDiagnostics.zip"; }

  TempDir dir_;
  FakeSystemRoot root_{dir_ / "root"};
  std::unique_ptr<QWidget> window_;
  DiagnosticsSection* section_ = nullptr;
  std::vector<fs::path> revealed_;
};

TEST_F(DiagnosticsSectionTest, WhileCollectingTheButtonGivesWayToTheProgressRow) {
  root_.installTool(paths::kLogTool, "sleep 1; echo '{}'");
  makeSection(dir_ / "Desktop");
  EXPECT_FALSE(testing::saveScreenshot(*window_, "settings_diagnostics_idle").isEmpty());

  QSignalSpy finished(section_, &DiagnosticsSection::collectionFinished);
  clickShare();
  EXPECT_TRUE(section_->isCollecting());
  EXPECT_FALSE(button()->isVisible());
  EXPECT_TRUE(section_->findChild<QWidget*>(QStringLiteral("collectingRow"))->isVisible());
  EXPECT_FALSE(testing::saveScreenshot(*window_, "settings_diagnostics_collecting").isEmpty());
  // A second click where the button was lands on the progress row and starts nothing.
  QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                    button()->mapTo(window_.get(), button()->rect().center()));
  ASSERT_TRUE(finished.wait(kWaitMs));
  EXPECT_FALSE(finished.wait(1500));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(section_->isCollecting());
  EXPECT_TRUE(button()->isVisible());
}

// The row reads like the settings' other labelled rows: the label in their font, the control at
// the trailing edge, where the progress row takes its place.
TEST_F(DiagnosticsSectionTest, TheLabelledRowMatchesTheOtherSettingsRows) {
  root_.installTool(paths::kLogTool, "sleep 1; echo '{}'");
  makeSection(dir_ / "Desktop");
  SettingsSection reference(QString{});
  reference.addRow(QStringLiteral("Statistics Database"), new QPushButton);
  const auto* referenceLabel = reference.findChild<QLabel*>();
  const QLabel* label = nullptr;
  for (const QLabel* each : section_->findChildren<QLabel*>()) {
    if (each->text() == QStringLiteral("Diagnostics")) label = each;
  }
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->font(), referenceLabel->font());
  const auto trailingEdge = [&](const QWidget* widget) {
    return widget->mapTo(section_, widget->rect().topRight()).x();
  };
  EXPECT_EQ(trailingEdge(button()), section_->width() - 1);

  QSignalSpy finished(section_, &DiagnosticsSection::collectionFinished);
  clickShare();
  QApplication::processEvents();
  const auto* collecting = section_->findChild<QLabel*>(QStringLiteral("collectingLabel"));
  EXPECT_EQ(trailingEdge(collecting), section_->width() - 1);
  ASSERT_TRUE(finished.wait(kWaitMs));
}

TEST_F(DiagnosticsSectionTest, WithAMailClientTheDraftOpensWithTheArchive) {
  makeSection(dir_ / "Desktop");
  collect();
  // The fake tool moves its whole record into place at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir_ / "xdg-email.args"); }, kWaitMs));
  EXPECT_EQ(readFile(dir_ / "xdg-email.args"),
            "--subject\nHalvane — Diagnostic Data\n--body\nHi,\n\nPlease find attached the "
            "diagnostic data from my Caching Server.\n\nIssue description:\n[Please describe "
            "what you observed or any issues you're experiencing]\n\nThanks!\n--attach\n" +
                archive().string() + "\nsupport@example.test\n");
  EXPECT_TRUE(section_->collectError().isNull());
  EXPECT_FALSE(errorLabel()->isVisible());
  EXPECT_FALSE(fs::exists(dir_ / "Desktop/CachingServerDiagnostics.zip"));
  EXPECT_TRUE(revealed_.empty());
}

TEST_F(DiagnosticsSectionTest, APartialCollectionIsShownInRed) {
  root_.installTool(paths::kLogTool, "exit 3");
  makeSection(dir_ / "Desktop");
  collect();
  EXPECT_EQ(section_->collectError(), kLogPartial);
  EXPECT_TRUE(errorLabel()->isVisible());
  EXPECT_EQ(errorLabel()->text(), kLogPartial);
  EXPECT_FALSE(testing::saveScreenshot(*window_, "settings_diagnostics_partial").isEmpty());
}

TEST_F(DiagnosticsSectionTest, WithoutMailTheArchiveGoesToTheDesktopReplacingAnOlderCopy) {
  struct Case {
    const char* label;
    bool hasMailTool;
    const char* handler;
    bool logFails;
  };
  const Case cases[] = {{"no xdg-email", false, "", false},
                        {"no mailto handler", true, "", false},
                        {"after a partial collection", false, "", true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    installMail(test.handler);
    if (!test.hasMailTool) root_.removeTool("/usr/bin/xdg-email");
    root_.installTool(paths::kLogTool, test.logFails ? "exit 1" : "echo '{}'");
    writeFile(dir_ / "Desktop/CachingServerDiagnostics.zip", std::string(300000, 'o'));
    revealed_.clear();
    makeSection(dir_ / "Desktop");
    collect();
    EXPECT_EQ(section_->collectError(), kMailNotice);
    EXPECT_EQ(readFile(dir_ / "Desktop/CachingServerDiagnostics.zip"), readFile(archive()));
    EXPECT_EQ(revealed_, std::vector<fs::path>{dir_ / "Desktop/CachingServerDiagnostics.zip"});
    EXPECT_FALSE(fs::exists(dir_ / "xdg-email.args"));
    if (test.logFails) {
      EXPECT_FALSE(
          testing::saveScreenshot(*window_, "settings_diagnostics_mail_not_configured").isEmpty());
    }
  }
}

TEST_F(DiagnosticsSectionTest, ADesktopCopyThatFailsSaysWhy) {
  root_.removeTool("/usr/bin/xdg-email");
  writeFile(dir_ / "not-a-folder", "x");
  makeSection(dir_ / "not-a-folder");
  collect();
  EXPECT_TRUE(
      section_->collectError().startsWith(QStringLiteral("Could not save zip to Desktop: ")))
      << section_->collectError().toStdString();
  EXPECT_GT(section_->collectError().size(), 32);
  EXPECT_TRUE(revealed_.empty());
  EXPECT_TRUE(fs::exists(archive()));
}

}  // namespace
}  // namespace tarnwell
