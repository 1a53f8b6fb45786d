// Every Qt test program runs its tests inside one application object, on a session bus of its
// own. Programs that need no widgets define TARNWELL_TEST_CORE_APPLICATION; those whose tests
// store secrets define TARNWELL_TEST_KEYRING.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <optional>

#include "tests/support/private_session_bus.h"

#ifdef TARNWELL_TEST_CORE_APPLICATION
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

namespace {

#ifdef TARNWELL_TEST_KEYRING
constexpr auto kKeyring = tarnwell::testing::PrivateSessionBus::Keyring::unlocked;
#else
constexpr auto kKeyring = tarnwell::testing::PrivateSessionBus::Keyring::none;
#endif

// QTest's own checks (QVERIFY, QCOMPARE, the QTRY_ waits) report into QTest's result and return
// from the test function, which GoogleTest never sees. That result stays failed once it is, so
// the test during which it turns fails, and the ones after it cannot be judged by it.
class QTestCheckFailures : public ::testing::EmptyTestEventListener {
 public:
  // Called before the result printer's, while the test's result still takes failures.
  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    if (reported_ || !QTest::currentTestFailed()) return;
    reported_ = true;
    ADD_FAILURE() << "a QTest check (QVERIFY, QCOMPARE or a QTRY_ wait) failed in this test";
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Widget tests run offscreen unless told otherwise.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  // A keyring session (tests/support/keyring-session) already gives the program a bus of its
  // own, with the keyring its tests are about; listing the tests needs no bus.
  std::optional<tarnwell::testing::PrivateSessionBus> bus;
  if (!std::getenv("TARNWELL_KEYRING_SESSION") && !GTEST_FLAG_GET(list_tests))
    bus.emplace(kKeyring);
  TestApplication application(argc, argv);
  // The listener list owns it.
  ::testing::UnitTest::GetInstance()->listeners().Append(new QTestCheckFailures);
  return RUN_ALL_TESTS();
}
