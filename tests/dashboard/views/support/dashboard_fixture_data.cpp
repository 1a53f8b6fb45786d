/*
 * Writes deterministic synthetic caching-server traffic into the metrics and logs databases.
 * fillRealisticData seeds one generator with a fixed value and passes it to fillMetrics first and
 * then to fillLogs. Every row therefore depends on the order of those calls and of each draw
 * inside them, and changing any of that shifts every later value. Metrics get one row per 15
 * minutes, scaled by a daily and weekly load curve with noise on each counter. Logs get randomly
 * timed transfers picked from a fixed table of URLs and device models.
 */
#include "tests/dashboard/views/support/dashboard_fixture_data.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "data/store/reference_time.h"

namespace tarnwell::testing {

namespace {

// 1 << 20 = 1,048,576 bytes.
constexpr int64_t kMiB = 1LL << 20;
// 900 s is 15 minutes; 1 February to 19 March 18:00 covers 1122 hours, so that range gives 4488
// metric rows.
constexpr int kMetricStepSeconds = 900;
constexpr double kPi = 3.14159265358979;

// Converts the time through milliseconds since the Unix epoch into the seconds that
// toReferenceSeconds produces, which are the values stored in the date columns.
double referenceSeconds(const QDateTime& date) {
  return toReferenceSeconds(Instant(std::chrono::milliseconds(date.toMSecsSinceEpoch())));
}

// Busy afternoons, quiet nights, calmer weekends.
double loadAt(const QDateTime& when) {
  // Fractional hour, so 14:30 gives 14.5.
  const double hour = when.time().hour() + when.time().minute() / 60.0;
  // The sine is positive only between 06:00 and 22:00 and peaks at 14:00, giving 1.0 at 14:00 and
  // 0.15 + 0.85 * 0.5 = 0.575 at 10:00; outside that window the clamp leaves the 0.15 floor.
  const double daily = 0.15 + 0.85 * std::pow(std::max(0.0, std::sin((hour - 6) / 16 * kPi)), 2);
  const int weekday = when.date().dayOfWeek();
  // dayOfWeek returns 6 and 7 for Saturday and Sunday, which run at 45% of the weekday load.
  return daily * (weekday >= 6 ? 0.45 : 1.0);
}

void fillMetrics(SQLite::Database& db, const QDateTime& start, const QDateTime& end,
                 std::mt19937& random) {
  SQLite::Statement insert(
      db,
      "INSERT INTO ZMETRIC (Z_PK, ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, "
      "ZBYTESFROMORIGINTOCLIENT, ZBYTESFROMPEERTOCLIENT, ZBYTESFROMCACHETOCHILD, "
      "ZBYTESFROMCACHETOPEER, ZBYTESFROMORIGINTOPEER, ZBYTESPURGEDTOTAL, "
      "ZBYTESPURGEDYOUNGERTHAN30DAYS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  std::uniform_real_distribution<double> noise(0.4, 1.6);
  int key = 1;
  // The range is half-open, so no row is written at `end` itself.
  for (QDateTime when = start; when < end; when = when.addSecs(kMetricStepSeconds)) {
    const double load = loadAt(when);
    // Each counter gets its own noise, so hit rates and destinations drift between periods.
    const auto bytes = [&](double mib) {
      // Truncates toward zero; at load 1.0 and noise 1.0, bytes(420) is 420 MiB.
      return static_cast<int64_t>(load * noise(random) * mib * kMiB);
    };
    insert.bind(1, key);
    insert.bind(2, referenceSeconds(when));
    insert.bind(3, bytes(420));
    insert.bind(4, bytes(130));
    insert.bind(5, bytes(12));
    insert.bind(6, bytes(55));
    insert.bind(7, bytes(24));
    insert.bind(8, bytes(6));
    // Every 97th key (97, 194, …) records a purge; the two bytes(300) calls draw separate noise,
    // so the two purge columns usually differ.
    const bool purged = key % 97 == 0;
    insert.bind(9, purged ? bytes(300) : 0);
    insert.bind(10, purged ? bytes(300) : 0);
    insert.exec();
    insert.reset();
    ++key;
  }
}

// One kind of download; megabytes is a base size that fillLogs scales by a random factor between
// 0.2 and 1.8.
struct Transfer {
  const char* url;
  const char* clientType;
  const char* userAgent;
  const char* assetNamespace;
  double megabytes;
};

const std::vector<Transfer>& transfers() {
  static const std::vector<Transfer> kTransfers = {
      {"/itunes-assets/Purple116/v4/3a/7c/app.ipa", "com.apple.appstored", "appstored/1.0", "",
       180},
      {"/itunes-assets/Purple126/v4/91/0e/game.ipa", "com.apple.appstored", "appstored/1.0", "",
       420},
      {"/patches/062-14535/com_apple_MobileAsset_SoftwareUpdate/update.zip", "MobileAsset",
       "softwareupdated/1.0", "", 900},
      {"/patches/042-58120/com_apple_MobileAsset_MacSoftwareUpdate/update.zip", "MobileAsset",
       "softwareupdated/1.0", "", 1400},
      {"/systemassets/com_apple_MobileAsset_SoftwareUpdate/asset.zip", "MobileAsset",
       "softwareupdated/1.0", "", 300},
      {"/icloud/photos/5d/8a/IMG_0042.HEIC", "cloudd", "cloudd/1.0", "icloud", 6},
      {"/icloud/drive/ab/12/report.pdf", "cloudd", "cloudd/1.0", "icloud", 2},
      {"/mobileassets/com_apple_MobileAsset_Font7/font.zip", "MobileAsset", "mobileassetd/1.0", "",
       40},
  };
  return kTransfers;
}

const std::vector<const char*>& deviceModels() {
  // "iPhone15,2" appears twice, so it is drawn twice as often as each other model; the empty entry
  // produces rows with no device model.
  static const std::vector<const char*> kModels = {"iPhone15,2",
                                                   "iPhone15,2",
                                                   "iPhone14,5",
                                                   "iPhone16,1",
                                                   "iPad13,4",
                                                   "iPad14,1",
                                                   "Mac14,2",
                                                   "Mac15,6",
                                                   "MacBookPro18,3",
                                                   "iMac21,1",
                                                   "Watch6,1",
                                                   "AppleTV11,1",
                                                   ""};
  return kModels;
}

void fillLogs(SQLite::Database& db, const QDateTime& start, const QDateTime& end,
              std::mt19937& random) {
  SQLite::Statement insert(
      db,
      "INSERT INTO log_entries (timestamp, request_id, event_type, url, client_ip, "
      "bytes_transferred, response_code, user_agent, device_model, asset_namespace, "
      "cache_status, client_type, raw_message) VALUES (?, ?, 'Response', ?, ?, ?, 200, ?, ?, ?, "
      "?, ?, 'Served bytes')");
  const qint64 span = start.secsTo(end);
  // Offsets are whole seconds in [0, span - 1], so every log timestamp falls inside [start, end).
  std::uniform_int_distribution<qint64> offset(0, span - 1);
  std::uniform_int_distribution<size_t> pickTransfer(0, transfers().size() - 1);
  std::uniform_int_distribution<size_t> pickDevice(0, deviceModels().size() - 1);
  std::uniform_real_distribution<double> size(0.2, 1.8);
  std::bernoulli_distribution hit(0.78);
  // One transfer per 300 s of span, capped at 6000; the test's 1122-hour span would give 13,464,
  // so it writes 6000.
  const int count = static_cast<int>(std::min<qint64>(6000, span / 300));
  for (int i = 0; i < count; ++i) {
    const Transfer& transfer = transfers()[pickTransfer(random)];
    const QDateTime when = start.addSecs(offset(random));
    insert.bind(1, referenceSeconds(when));
    insert.bind(2, "request-" + std::to_string(i));
    insert.bind(3, transfer.url);
    insert.bind(4, "192.168.1." + std::to_string(10 + i % 40));
    insert.bind(5, static_cast<int64_t>(transfer.megabytes * size(random) * kMiB));
    insert.bind(6, transfer.userAgent);
    insert.bind(7, deviceModels()[pickDevice(random)]);
    insert.bind(8, transfer.assetNamespace);
    // About 78% of transfers are recorded as hits.
    insert.bind(9, hit(random) ? "hit" : "miss");
    insert.bind(10, transfer.clientType);
    insert.exec();
    insert.reset();
  }
}

}  // namespace

void fillRealisticData(DatabaseManager& databases, const QDateTime& start, const QDateTime& end) {
  // The fixed seed makes repeated runs over the same range produce identical rows; metrics are
  // written before logs, so both tables draw from one shared sequence.
  std::mt19937 random(20250319);
  databases.metricsPool().write([&](SQLite::Database& db) { fillMetrics(db, start, end, random); });
  databases.logsPool().write([&](SQLite::Database& db) { fillLogs(db, start, end, random); });
}

}  // namespace tarnwell::testing
