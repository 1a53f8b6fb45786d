// Real processes: the model host stands in for Halvane, with the real drovan, a fake `log` tool
// that waits for the test's signal and a session bus of this test process.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <filesystem>
#include <string>

#include "tests/drovan/drovan_sandbox.h"
#include "tests/support/hang_limit.h"

namespace tarnwell {
namespace {

class ModelHost {
 public:
  ModelHost(const testing::DrovanSandbox& sandbox, const char* until) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : sandbox.environment()) {
      environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    process_.setProcessEnvironment(environment);
    process_.start(MODEL_HOST, {DROVAN_BINARY, until});
  }
  ModelHost(const ModelHost&) = delete;
  ModelHost& operator=(const ModelHost&) = delete;
  ~ModelHost() {
    process_.kill();
    process_.waitForFinished();
  }

  // Waits until the host has printed the state, or has ended.
  bool waitForState(const QString& state) {
    return QTest::qWaitFor(
               [&] {
                 states_ += QString::fromUtf8(process_.readAllStandardOutput());
                 return states_.split('\n').contains(state) ||
                        process_.state() == QProcess::NotRunning;
               },
               40000) &&
           states_.split('\n').contains(state);
  }
  // Waits for a normal end; its status.
  int finish() {
    if (!process_.waitForFinished(40000)) return -1;
    states_ += QString::fromUtf8(process_.readAllStandardOutput());
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  [[nodiscard]] QStringList states() const { return states_.split('\n', Qt::SkipEmptyParts); }

 private:
  QProcess process_;
  QString states_;
};

// Quitting Halvane during a first import leaves the import running: it completes and removes its
// lock. A Halvane started meanwhile finds the lock ("no data" for now) and shows the data once
// the orphaned run announces its end.
TEST(ImportOutlivesHalvaneTest, QuitMidImportThenRelaunchReachesTheData) {
  if (!QDBusConnection::sessionBus().isConnected()) {
    GTEST_SKIP() << "no session bus (run through scripts/run-tests)";
  }
  testing::DrovanSandbox sandbox;
  sandbox.openDatabases().reset();  // a later launch: the start-up task goes straight to the import
  const auto go = sandbox.base() / "go";
  testing::writeFile(sandbox.logTool(), "#!/bin/sh\nwhile [ ! -e '" + go.string() +
                                            "' ]; do sleep 0.05; done\ncat '" +
                                            testing::fixturePath("export.ndjson").string() + "'\n");

  ModelHost first(sandbox, "importing");
  ASSERT_EQ(first.finish(), 0);
  EXPECT_EQ(first.states(), QStringList{"importing"});
  // Halvane is gone; its helper goes on and holds the lock (taken just after the quit or before).
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(sandbox.lockFile()); },
                              testing::kHangLimitMs));

  ModelHost second(sandbox, "loaded");
  // Its own helper met the lock and exited as busy.
  ASSERT_TRUE(second.waitForState("noData")) << second.states().join(' ').toStdString();
  testing::writeFile(go, "");
  ASSERT_EQ(second.finish(), 0) << second.states().join(' ').toStdString();
  EXPECT_EQ(second.states(), (QStringList{"importing", "noData", "loaded"}));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(sandbox.lockFile()); },
                              testing::kHangLimitMs));
  EXPECT_TRUE(sandbox.runFolders().empty());
  const auto databases = sandbox.openDatabases();
  EXPECT_TRUE(databases->getConfig("lastImportDate").has_value());
}

}  // namespace
}  // namespace tarnwell
