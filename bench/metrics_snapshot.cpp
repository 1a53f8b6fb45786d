/*
 * Builds a SQLite file laid out like a Core Data metrics store and fills it with synthetic cache
 * counters, one row per interval. writeMetricsSnapshot removes the old file, has createStore make
 * the tables, then for each row works out its local hour and weekday and asks rowCounters for
 * every counter. One RandomSource seeded from the options feeds the store UUID first and then
 * every row in turn. The same options therefore give the same file, and any added or removed draw
 * shifts every value after it.
 */
#include "bench/metrics_snapshot.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "bench/random_source.h"
#include "data/store/reference_time.h"
#include "data/store/schema.h"

namespace tarnwell::bench {

namespace {

constexpr int64_t kGiB = 1LL << 30;
constexpr int64_t kMiB = 1LL << 20;

// Relative activity of each local hour, as in the log generator.
constexpr double kHourWeights[24] = {0.25, 0.15, 0.10, 0.08, 0.08, 0.12, 0.30, 0.60,
                                     0.85, 1.00, 1.05, 1.00, 0.95, 0.95, 0.90, 0.90,
                                     0.95, 1.05, 1.20, 1.35, 1.40, 1.20, 0.80, 0.45};

using Counters = std::map<std::string, int64_t>;

// Divides the bytes by a drawn reply size of random.between(2, 10) MiB and keeps at least one
// reply: 60 MiB with a draw of 6 gives 10 replies. Zero or negative bytes give none and take no
// draw from the source.
int64_t replies(int64_t bytes, RandomSource& random) {
  if (bytes <= 0) return 0;
  // Mean reply around 6 MiB, at least one reply for any traffic.
  return std::max<int64_t>(1, bytes / (random.between(2, 10) * kMiB));
}

// The counters of one row that covers `seconds` of local hour `hourOfDay`.
Counters rowCounters(RandomSource& random, int hourOfDay, bool weekend, double seconds) {
  Counters c;
  // Weight of the local hour, times 0.7 at weekends, a random factor 0.6 + 0.8·unit(), and the
  // fraction of an hour the row covers. At 09:00 on a weekday, a unit() of 0.5 and a 3600 s row
  // give 1.0, so 9 GiB go to clients.
  const double activity = kHourWeights[hourOfDay] * (weekend ? 0.7 : 1.0) *
                          (0.6 + 0.8 * random.unit()) * seconds / 3600.0;
  const auto toClients = static_cast<int64_t>(activity * 9.0 * static_cast<double>(kGiB));
  const double hitShare = 0.55 + 0.3 * random.unit();
  const auto fromCache = static_cast<int64_t>(static_cast<double>(toClients) * hitShare);
  // Bytes the cache did not serve are split three ways: in one row of five the parent takes a
  // fifth, in one of ten the peer takes an eighth of the rest, and origin keeps what remains. The
  // four client routes therefore always add up to toClients.
  int64_t missing = toClients - fromCache;
  const int64_t fromParent = random.chance(0.2) ? missing / 5 : 0;
  const int64_t fromPeer = random.chance(0.1) ? (missing - fromParent) / 8 : 0;
  missing -= fromParent + fromPeer;

  c["ZBYTESFROMCACHETOCLIENT"] = fromCache;
  c["ZBYTESFROMORIGINTOCLIENT"] = missing;
  c["ZBYTESFROMPARENTTOCLIENT"] = fromParent;
  c["ZBYTESFROMPEERTOCLIENT"] = fromPeer;
  c["ZBYTESFROMCACHETOPEER"] = random.chance(0.15) ? random.logUniform(kMiB, 4 * kGiB) : 0;
  c["ZBYTESFROMORIGINTOPEER"] = random.chance(0.03) ? random.logUniform(kMiB, kGiB) : 0;
  c["ZBYTESFROMPARENTTOPEER"] = 0;
  c["ZBYTESFROMCACHETOCHILD"] = random.chance(0.05) ? random.logUniform(kMiB, 2 * kGiB) : 0;
  c["ZBYTESFROMORIGINTOCHILD"] = random.chance(0.02) ? random.logUniform(kMiB, kGiB) : 0;
  c["ZBYTESFROMPARENTTOCHILD"] = 0;
  c["ZBYTESFROMPEERTOCHILD"] = 0;

  for (const char* route : {"CACHETOCLIENT", "ORIGINTOCLIENT", "PARENTTOCLIENT", "PEERTOCLIENT",
                            "CACHETOPEER", "ORIGINTOPEER", "PARENTTOPEER", "CACHETOCHILD",
                            "ORIGINTOCHILD", "PARENTTOCHILD", "PEERTOCHILD"}) {
    c[std::string("ZREPLIESFROM") + route] = replies(c[std::string("ZBYTESFROM") + route], random);
  }
  const int64_t rejected = random.chance(0.001) ? random.between(1, 25) : 0;
  c["ZREQUESTSREJECTEDFORNOSPACE"] = rejected;
  c["ZREQUESTSFROMCLIENT"] = c["ZREPLIESFROMCACHETOCLIENT"] + c["ZREPLIESFROMORIGINTOCLIENT"] +
                             c["ZREPLIESFROMPARENTTOCLIENT"] + c["ZREPLIESFROMPEERTOCLIENT"] +
                             rejected + random.between(0, 40);
  c["ZREQUESTSFROMPEER"] = c["ZREPLIESFROMCACHETOPEER"] + c["ZREPLIESFROMORIGINTOPEER"];
  c["ZREQUESTSFROMCHILD"] = c["ZREPLIESFROMCACHETOCHILD"] + c["ZREPLIESFROMORIGINTOCHILD"];

  // What the cache stored: everything it fetched over HTTP, now and then a local XPC import.
  c["ZBYTESIMPORTEDBYHTTP"] =
      missing + fromParent + fromPeer + c["ZBYTESFROMORIGINTOPEER"] + c["ZBYTESFROMORIGINTOCHILD"];
  c["ZIMPORTSBYHTTP"] = replies(c["ZBYTESIMPORTEDBYHTTP"], random);
  c["ZBYTESIMPORTEDBYXPC"] = random.chance(0.02) ? random.logUniform(kMiB, 6 * kGiB) : 0;
  c["ZIMPORTSBYXPC"] = c["ZBYTESIMPORTEDBYXPC"] > 0 ? random.between(1, 4) : 0;
  c["ZBYTESDROPPED"] = random.chance(0.05) ? random.logUniform(4096, 64 * kMiB) : 0;

  // Purges: mostly old assets; the younger the purged data, the rarer (and the higher the
  // pressure the dashboard shows).
  int64_t purged = 0, younger30 = 0, younger7 = 0, younger1 = 0;
  // Each younger tier is tried only when the tier above is non-zero, and it is that tier divided
  // by a draw of between(2, 5), so younger1 ≤ younger7 ≤ younger30 ≤ purged. A 12 GiB purge with
  // draws of 3, 2 and 4 gives tiers of 4, 2 and 0.5 GiB.
  if (random.chance(0.03)) {
    purged = random.logUniform(kGiB, 40 * kGiB);
    if (random.chance(0.4)) younger30 = purged / random.between(2, 5);
    if (younger30 > 0 && random.chance(0.3)) younger7 = younger30 / random.between(2, 5);
    if (younger7 > 0 && random.chance(0.2)) younger1 = younger7 / random.between(2, 5);
  }
  c["ZBYTESPURGEDTOTAL"] = purged;
  c["ZBYTESPURGEDYOUNGERTHAN30DAYS"] = younger30;
  c["ZBYTESPURGEDYOUNGERTHAN7DAYS"] = younger7;
  c["ZBYTESPURGEDYOUNGERTHAN1DAY"] = younger1;
  return c;
}

// Core Data lays out Z_PK, Z_ENT and Z_OPT first, then the attributes by name.
std::vector<std::string> coreDataColumnOrder() {
  std::vector<std::string> columns = schema::metricColumns();
  // The first three columns stay in place and the rest are sorted by name, so
  // schema::metricColumns must begin with the three key columns.
  std::sort(columns.begin() + 3, columns.end());
  return columns;
}

void createStore(SQLite::Database& db, int64_t rows, RandomSource& random) {
  std::string create = "CREATE TABLE ZMETRIC (";
  for (const std::string& column : coreDataColumnOrder()) {
    // Z_PK must come first because it is the only column written without a leading comma.
    if (column != "Z_PK") create += ", ";
    create += column + (column == "Z_PK"            ? " INTEGER PRIMARY KEY"
                        : column == "ZCREATIONDATE" ? " TIMESTAMP"
                                                    : " INTEGER");
  }
  db.exec(create + ")");
  db.exec("CREATE INDEX Z_Metric_creationDate ON ZMETRIC (ZCREATIONDATE COLLATE BINARY ASC)");
  db.exec(
      "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, "
      "Z_MAX INTEGER)");
  // Keys run from 1 to rows, so Z_MAX, the highest key handed out, equals rows.
  db.exec("INSERT INTO Z_PRIMARYKEY VALUES (1, 'Metric', 0, " + std::to_string(rows) + ")");
  db.exec(
      "CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB)");
  SQLite::Statement metadata(db, "INSERT INTO Z_METADATA VALUES (1, ?, NULL)");
  metadata.bind(1, std::to_string(random.next()));
  metadata.exec();
}

}  // namespace

int64_t writeMetricsSnapshot(const std::filesystem::path& path,
                             const MetricsSnapshotOptions& options) {
  // Days are at least one and rows at least zero. The default of one row an hour gives 720 rows
  // 3600 s apart for 30 days.
  const int days = std::max(options.days, 1);
  const int64_t rows = std::max<int64_t>(options.rows.value_or(int64_t{days} * 24), 0);
  const double interval = rows > 0 ? days * 86400.0 / static_cast<double>(rows) : 3600.0;
  const double end = toReferenceSeconds(options.end);
  RandomSource random(options.seed);

  std::filesystem::remove(path);
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // All tables and rows are written in one transaction. An exception before commit rolls the whole
  // transaction back.
  SQLite::Transaction transaction(db);
  createStore(db, rows, random);

  const std::vector<std::string>& columns = schema::metricColumns();
  std::string insert = "INSERT INTO ZMETRIC (";
  std::string placeholders;
  for (size_t i = 0; i < columns.size(); ++i) {
    insert += (i ? ", " : "") + columns[i];
    placeholders += i ? ", ?" : "?";
  }
  SQLite::Statement statement(db, insert + ") VALUES (" + placeholders + ")");

  for (int64_t row = 0; row < rows; ++row) {
    // Rows step back from end by one interval each, and the last row sits up to 5 s before end, so
    // the newest row is never later than end. With 720 rows of 3600 s, the first row is 719 hours
    // earlier.
    const double created =
        end - static_cast<double>(rows - 1 - row) * interval - 5.0 * random.unit();
    const double local = created + kReferenceDateOffset + options.utcOffsetMinutes * 60.0;
    // Adds the reference-date offset and the site's UTC offset so that the floor of local / 86400
    // counts local days from 1970-01-01. The % 24 keeps the hour in range if the division rounds
    // up to 24.
    const auto localDay = static_cast<int64_t>(std::floor(local / 86400.0));
    const int hourOfDay =
        static_cast<int>(std::floor((local - static_cast<double>(localDay) * 86400.0) / 3600.0)) %
        24;
    // Day 0 is a Thursday, so weekdays 2 and 3 are Saturday and Sunday, the weekend passed to
    // rowCounters.
    const int64_t weekday = ((localDay % 7) + 7) % 7;  // 1970-01-01 was a Thursday
    Counters counters = rowCounters(random, hourOfDay, weekday == 2 || weekday == 3, interval);
    counters["Z_PK"] = row + 1;
    counters["Z_ENT"] = 1;
    counters["Z_OPT"] = 1;
    counters["ZPERIOD"] = std::llround(interval);
    // counters.at throws for any column without a counter. Every column except ZCREATIONDATE must
    // therefore be set by rowCounters or by the four lines above.
    for (size_t i = 0; i < columns.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (columns[i] == "ZCREATIONDATE") {
        statement.bind(index, created);
      } else {
        statement.bind(index, static_cast<int64_t>(counters.at(columns[i])));
      }
    }
    statement.exec();
    statement.reset();
  }
  transaction.commit();
  return rows;
}

}  // namespace tarnwell::bench
