#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;

namespace tarnwell {

struct UpdateCheckResult {
  enum class Outcome { upToDate, newerAvailable, failed };
  Outcome outcome = Outcome::failed;
  QString version;    // the feed's version; empty when the check failed
  QUrl downloadPage;  // set for newerAvailable
  QString errorText;  // set for failed
  bool userInitiated = false;
};

// Seams for tests; the defaults serve Halvane.
struct UpdaterEnvironment {
  QString settingsFile;  // empty: the updater's own file in the user's configuration folder
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
  std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
  qint64 maxFeedBytes = qint64{64} * 1024;
};

// Checks a JSON feed for a newer Halvane. The feed is one object:
//   {"version": "1.2.0", "url": "https://example.org/halvane/download"}
// "version" is dotted decimal numbers, "url" the http(s) download page of that version
// (resources/update/feed.example.json).
// An empty feed URL means this build never checks.
class Updater : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

 public:
  Updater(QUrl feedUrl, QString currentVersion, QObject* parent = nullptr);
  Updater(QUrl feedUrl, QString currentVersion, UpdaterEnvironment environment,
          QObject* parent = nullptr);
  ~Updater() override;

  // Begins the automatic checks when they are on: at most one a day.
  void start();
  // A check the user asked for; its result is meant to be shown whatever it is.
  void checkForUpdates();

  [[nodiscard]] bool canCheckForUpdates() const;
  // False for a build without a feed: it never checks, by hand or on its own.
  [[nodiscard]] bool hasFeed() const { return !feedUrl_.isEmpty(); }
  [[nodiscard]] bool automaticallyChecksForUpdates() const;
  void setAutomaticallyChecksForUpdates(bool on);

 signals:
  void canCheckForUpdatesChanged(bool canCheck);
  void checkStarted(bool userInitiated);
  void checkFinished(const tarnwell::UpdateCheckResult& result);

 private:
  void checkIfDue();
  void beginCheck(bool userInitiated);
  void readChunk();
  void finishCheck();

  QUrl feedUrl_;
  QString currentVersion_;
  UpdaterEnvironment environment_;
  std::unique_ptr<QSettings> settings_;
  QNetworkAccessManager* network_;
  QTimer* dailyTimer_;
  QTimer* deadline_;
  QNetworkReply* reply_ = nullptr;
  QByteArray body_;
  bool userInitiated_ = false;
  bool timedOut_ = false;
  bool oversized_ = false;
};

}  // namespace tarnwell

Q_DECLARE_METATYPE(tarnwell::UpdateCheckResult)
