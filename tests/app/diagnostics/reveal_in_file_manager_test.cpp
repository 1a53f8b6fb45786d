#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include "app/diagnostics/mail_composer.h"
#include "tests/support/hang_limit.h"
#include "tests/support/temp_dir.h"

namespace tarnwell {
namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";

// A file manager on the session bus that shows items, or answers with an error as one that
// cannot start does.
class FileManagerStub : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  bool refuses = false;
  QStringList shown;

 public slots:
  // The file manager interface's method name.
  void ShowItems(const QStringList& uris,  // NOLINT(readability-identifier-naming)
                 const QString& startupId) {
    Q_UNUSED(startupId);
    shown << uris;
    if (refuses) sendErrorReply(QDBusError::Failed, QStringLiteral("cannot start"));
  }
};

// Records what QDesktopServices would have opened.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST(RevealInFileManagerTest, TheFolderOpensOnlyWhenTheFileManagerFails) {
  QDBusConnection connection =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
  ASSERT_TRUE(connection.isConnected());
  FileManagerStub fileManager;
  ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                        &fileManager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(connection.registerService(QString::fromLatin1(kService)));
  OpenedUrls opened;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
  testing::TempDir desktop;
  const auto archive = desktop / "CachingServerDiagnostics.zip";

  for (const bool refuses : {false, true}) {
    SCOPED_TRACE(refuses);
    fileManager.refuses = refuses;
    fileManager.shown.clear();
    opened.urls.clear();
    revealInFileManager(archive);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, testing::kHangLimitMs));
    EXPECT_EQ(
        fileManager.shown,
        QStringList{QUrl::fromLocalFile(QString::fromStdString(archive.string())).toString()});
    if (refuses) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.isEmpty(); }, testing::kHangLimitMs));
      EXPECT_EQ(opened.urls,
                QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(desktop.path().string()))});
    } else {
      QTest::qWait(200);
      EXPECT_TRUE(opened.urls.isEmpty());
    }
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  connection.unregisterService(QString::fromLatin1(kService));
  QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

}  // namespace
}  // namespace tarnwell

#include "reveal_in_file_manager_test.moc"
