/*
 * Checks that the event loop outlives the main window and ends with code 0 only once the last
 * other top-level window closes, whether that is the about window or a dataset window. Each test
 * shows that window, waits until it is exposed, and then lets expectQuitOnlyAfter close both
 * windows on timers and run the loop.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "tests/app/support/app_fixture.h"
#include "tests/app/support/dataset_window_stub.h"
#include "tests/support/hang_limit.h"

namespace tarnwell {
namespace {

using testing::AppFixture;
using testing::DatasetWindowStub;

// Closes the main window first and the other window later; the event loop must end only with
// the last one.
void expectQuitOnlyAfter(QWidget& other, QWidget& mainWindow) {
  bool ranOn = false;
  QTimer::singleShot(100, &mainWindow, [&] { mainWindow.close(); });
  QTimer::singleShot(400, &other, [&] {
    ranOn = true;
    other.close();
  });
  // This is a guard: if the loop never ends, exit code 2 fails the check below instead of hanging
  // the test.
  QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(ranOn) << "ended when the main window closed";
}

TEST(AppLifetimeTest, EndsWhenTheAboutWindowClosesLast) {
  AppFixture fixture(0);
  fixture.app().launch();
  fixture.delegate().showAboutPanel();
  ASSERT_TRUE(
      QTest::qWaitForWindowExposed(fixture.delegate().aboutWindow(), testing::kHangLimitMs));
  expectQuitOnlyAfter(*fixture.delegate().aboutWindow(), fixture.app().mainWindow());
}

TEST(AppLifetimeTest, EndsWhenADatasetWindowClosesLast) {
  AppFixture fixture(0);
  fixture.app().launch();
  auto stub = std::make_unique<DatasetWindowStub>(nullptr);
  QWidget* dataset = stub->window();
  fixture.delegate().appendDatasetWindow(std::move(stub));
  dataset->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dataset, testing::kHangLimitMs));
  expectQuitOnlyAfter(*dataset, fixture.app().mainWindow());
}

}  // namespace
}  // namespace tarnwell
