/*
 * Checks SecretStore against the session's real secret service over D-Bus. It compares what the
 * store reads and writes with what the secret-tool command sees under the same service and account
 * attributes, in both directions.
 */
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process_runner.h"

namespace tarnwell {
namespace {

// Runs against the session's real secret service (scripts/run-tests starts one with an
// unlocked keyring); an account of its own keeps parallel tests apart.
class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs the test session's D-Bus and keyring (scripts/run-tests)";
    }
  }

  // What an independent client of the secret service sees under our names.
  std::string lookUpWithSecretTool() const {
    // The lookup matches on the service and account attributes and prints the secret without a
    // trailing newline. Its standard error is discarded.
    const auto run = runProcess({"/usr/bin/secret-tool",
                                 {"lookup", "service", SecretStore::kService, "account", account_},
                                 OutputTarget::pipe(),
                                 OutputTarget::null()});
    return run.standardOutput;
  }

  // Including the process id keeps parallel test runs from sharing an account, and so from sharing
  // an item.
  std::string account_ = "store-test-" + std::to_string(::getpid());
  // Built after account_ because of declaration order, which the initializer depends on.
  SecretStore store_{SecretStore::kService, account_};
};

// An account that has never been stored to reads as an empty optional, not as an empty string.
TEST_F(SecretStoreTest, NoItemReadsAsNothing) { EXPECT_EQ(store_.read(), std::nullopt); }

// A second store replaces the item instead of adding another, so both this store and secret-tool
// see only the newer secret.
TEST_F(SecretStoreTest, StoreAddsThenReplacesTheOneItem) {
  store_.store("first:pass word");
  EXPECT_EQ(store_.read(), "first:pass word");
  EXPECT_EQ(lookUpWithSecretTool(), "first:pass word");

  store_.store("second");
  EXPECT_EQ(store_.read(), "second");
  EXPECT_EQ(lookUpWithSecretTool(), "second");
}

TEST_F(SecretStoreTest, FindsAnItemWrittenByAnotherClient) {
  const std::string account = account_ + "-other";
  // The item is written by secret-tool itself, so this store has no part in creating it.
  const auto run = runProcess({"/bin/sh",
                               {"-c",
                                "printf %s 'from-settings' | secret-tool store --label=x "
                                "service veltrane.tarnwell account " +
                                    account},
                               OutputTarget::null(),
                               OutputTarget::null()});
  ASSERT_TRUE(run.succeeded());
  EXPECT_EQ(SecretStore(SecretStore::kService, account).read(), "from-settings");
  // Reading matches on the service attribute too, so the same account under another service finds
  // nothing.
  EXPECT_EQ(SecretStore("another.service", account).read(), std::nullopt);
}

}  // namespace
}  // namespace tarnwell
