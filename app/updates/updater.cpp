#include "app/updates/updater.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwell {
namespace {

constexpr auto kAutomaticKey = "automaticallyChecksForUpdates";
constexpr auto kLastCheckKey = "lastCheckTime";
constexpr qint64 kSecondsBetweenAutomaticChecks = qint64{24} * 60 * 60;
// How often a running Halvane asks itself whether the daily check is due.
constexpr std::chrono::hours kDueCheckInterval(1);

// Dotted decimal numbers ("1", "1.2", "1.2.10"); anything else is no version.
std::optional<std::vector<quint64>> parseVersion(const QString& text) {
  std::vector<quint64> parts;
  for (const QString& part : text.split(u'.')) {
    bool ok = false;
    const quint64 number = part.toULongLong(&ok);
    if (!ok || part.isEmpty() || part.front() == u'+') return std::nullopt;
    parts.push_back(number);
  }
  return parts;
}

// Missing trailing parts count as 0, so "1.2" and "1.2.0" are the same version.
bool isNewer(const std::vector<quint64>& candidate, const std::vector<quint64>& current) {
  const size_t length = std::max(candidate.size(), current.size());
  for (size_t i = 0; i < length; ++i) {
    const quint64 a = i < candidate.size() ? candidate[i] : 0;
    const quint64 b = i < current.size() ? current[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

UpdateCheckResult failure(QString errorText) {
  UpdateCheckResult result;
  result.outcome = UpdateCheckResult::Outcome::failed;
  result.errorText = std::move(errorText);
  return result;
}

UpdateCheckResult malformed(const QString& why) {
  return failure(Updater::tr("The update feed is not valid: %1.").arg(why));
}

UpdateCheckResult resultFromFeed(const QByteArray& body, const QString& currentVersion) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) return malformed(parseError.errorString());
  if (!document.isObject()) return malformed(Updater::tr("it is not a JSON object"));
  const QJsonObject feed = document.object();
  const QString version = feed.value(u"version").toString();
  const auto feedVersion = parseVersion(version);
  if (!feedVersion) return malformed(Updater::tr("\"version\" is not a version number"));
  const QUrl page(feed.value(u"url").toString(), QUrl::StrictMode);
  if (!page.isValid() ||
      (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http")) ||
      page.host().isEmpty()) {
    return malformed(Updater::tr("\"url\" is not a web address"));
  }

  UpdateCheckResult result;
  result.version = version;
  const bool newer =
      isNewer(*feedVersion, parseVersion(currentVersion).value_or(std::vector<quint64>{}));
  result.outcome =
      newer ? UpdateCheckResult::Outcome::newerAvailable : UpdateCheckResult::Outcome::upToDate;
  if (newer) result.downloadPage = page;
  return result;
}

std::unique_ptr<QSettings> openSettings(const QString& file) {
  if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "veltrane",
                                     "halvane-updater");
}

}  // namespace

Updater::Updater(QUrl feedUrl, QString currentVersion, QObject* parent)
    : Updater(std::move(feedUrl), std::move(currentVersion), UpdaterEnvironment{}, parent) {}

Updater::Updater(QUrl feedUrl, QString currentVersion, UpdaterEnvironment environment,
                 QObject* parent)
    : QObject(parent),
      feedUrl_(std::move(feedUrl)),
      currentVersion_(std::move(currentVersion)),
      environment_(std::move(environment)),
      settings_(openSettings(environment_.settingsFile)),
      network_(new QNetworkAccessManager(this)),
      dailyTimer_(new QTimer(this)),
      deadline_(new QTimer(this)) {
  qRegisterMetaType<UpdateCheckResult>();
  dailyTimer_->setInterval(kDueCheckInterval);
  connect(dailyTimer_, &QTimer::timeout, this, &Updater::checkIfDue);
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] {
    timedOut_ = true;
    if (reply_) reply_->abort();
  });
}

Updater::~Updater() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
}

void Updater::start() {
  dailyTimer_->start();
  checkIfDue();
}

void Updater::checkForUpdates() {
  if (canCheckForUpdates()) beginCheck(true);
}

bool Updater::canCheckForUpdates() const { return hasFeed() && reply_ == nullptr; }

bool Updater::automaticallyChecksForUpdates() const {
  return settings_->value(kAutomaticKey, false).toBool();
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
  settings_->setValue(kAutomaticKey, on);
  settings_->sync();
  if (on) checkIfDue();
}

// A check is due when none is recorded, a day has passed, or the clock went back past the last.
void Updater::checkIfDue() {
  if (!automaticallyChecksForUpdates() || !canCheckForUpdates()) return;
  const QDateTime last = settings_->value(kLastCheckKey).toDateTime();
  const QDateTime now = environment_.clock();
  if (last.isValid() && last <= now && last.secsTo(now) < kSecondsBetweenAutomaticChecks) return;
  beginCheck(false);
}

void Updater::beginCheck(bool userInitiated) {
  userInitiated_ = userInitiated;
  timedOut_ = false;
  oversized_ = false;
  body_.clear();
  settings_->setValue(kLastCheckKey, environment_.clock());
  settings_->sync();

  QNetworkRequest request(feedUrl_);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Halvane/" + currentVersion_);
  reply_ = network_->get(request);
  reply_->setReadBufferSize(environment_.maxFeedBytes + 1);
  connect(reply_, &QNetworkReply::readyRead, this, &Updater::readChunk);
  connect(reply_, &QNetworkReply::finished, this, &Updater::finishCheck);
  deadline_->start(environment_.replyTimeout);
  emit canCheckForUpdatesChanged(false);
  emit checkStarted(userInitiated);
}

void Updater::readChunk() {
  body_ += reply_->readAll();
  if (body_.size() > environment_.maxFeedBytes) {
    oversized_ = true;
    reply_->abort();
  }
}

void Updater::finishCheck() {
  deadline_->stop();
  if (!oversized_ && reply_->error() == QNetworkReply::NoError) readChunk();
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

  UpdateCheckResult result;
  if (timedOut_) {
    result = failure(tr("The update server did not answer within %1 seconds.")
                         .arg(environment_.replyTimeout.count() / 1000.0));
  } else if (oversized_) {
    result = failure(tr("The update feed is larger than %1 bytes.").arg(environment_.maxFeedBytes));
  } else if (status >= 400) {
    result = failure(tr("The update server answered with HTTP status %1.").arg(status));
  } else if (reply_->error() != QNetworkReply::NoError) {
    result = failure(reply_->errorString());
  } else {
    result = resultFromFeed(body_, currentVersion_);
  }
  result.userInitiated = userInitiated_;

  reply_->deleteLater();
  reply_ = nullptr;
  body_.clear();
  emit canCheckForUpdatesChanged(canCheckForUpdates());
  emit checkFinished(result);
}

}  // namespace tarnwell
