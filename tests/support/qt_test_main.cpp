// Every Qt test program runs its tests inside one application object, on a session bus of its
// own. Programs that need no widgets define TARNWELL_TEST_CORE_APPLICATION; those whose tests
// store secrets define TARNWELL_TEST_KEYRING.
#include <gtest/gtest.h>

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
  return RUN_ALL_TESTS();
}
