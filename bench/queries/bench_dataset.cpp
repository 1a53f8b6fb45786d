/*
 * Generates the benchmark's logs.db and metrics.db with reproducible contents. RowMaker draws each
 * log row from one seeded generator: a device family by weight, a kind that selects both URL and
 * client type, then sizes, codes and flags, all bound to one seventeen-column insert.
 * generateMetrics writes hourly rows that follow a daytime curve, and benchPatchLookup names the
 * patch numbers the URLs carry. Every value comes from the generators in call order, so changing
 * the order or number of draws changes every later row.
 */
#include "bench/queries/bench_dataset.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/store/connection_pool.h"

namespace tarnwell::bench {
namespace {

struct Patch {
  const char* number;
  const char* platform;  // nullptr: not in the lookup
  const char* version;
};

// Indices 4 and 5 are the macOS patches that the installer URLs use. The last two entries have no
// platform.
constexpr std::array<Patch, 12> kPatches{{
    {"012-34567", "iOS", "17.4.1"},
    {"042-11873", "iOS", "17.5"},
    {"052-90210", "iPadOS", "17.4.1"},
    {"062-33100", "iPadOS", "17.5"},
    {"072-44182", "macOS", "14.4.1"},
    {"082-12345", "macOS", "14.5"},
    {"093-55501", "tvOS", "17.4"},
    {"047-66120", "watchOS", "10.4"},
    {"122-70001", "visionOS", "1.1"},
    {"089-80808", "HomePod Software", "17.4"},
    {"031-99999", nullptr, nullptr},
    {"099-12121", nullptr, nullptr},
}};

struct Family {
  double weight;
  std::vector<std::string> models;
  const char* os;
};

std::vector<std::string> numbered(const char* prefix, int major, int minors) {
  std::vector<std::string> models;
  for (int minor = 1; minor <= minors; ++minor) {
    models.push_back(std::string(prefix) + std::to_string(major) + "," + std::to_string(minor));
  }
  return models;
}

// The weights add up to 1.00. The iPhone list holds 35 numbered models plus one unknown model, and
// the iPad list holds 25. The last family has no models, which RowMaker treats as a client that
// reports none.
std::vector<Family> families() {
  std::vector<std::string> iphones;
  for (int major = 12; major <= 18; ++major) {
    for (const auto& model : numbered("iPhone", major, 5)) iphones.push_back(model);
  }
  iphones.emplace_back("iPhone99,1");  // not yet in the name table
  std::vector<std::string> ipads = numbered("iPad", 13, 19);
  for (const auto& model : numbered("iPad", 16, 6)) ipads.push_back(model);
  return {
      {0.38, iphones, "iOS"},
      {0.14, ipads, "iPadOS"},
      {0.18,
       {"Mac14,2", "Mac15,12", "Mac16,10", "MacBookPro18,3", "MacBookPro18,1", "iMac21,1",
        "iMac21,2", "Mac14,3", "MacBookPro16,1", "Macmini8,1", "Mac17,2"},
       "macOS"},
      {0.04, numbered("Watch", 7, 11), "watchOS"},
      {0.05, {"AppleTV6,2", "AppleTV11,1", "AppleTV14,1"}, "tvOS"},
      {0.02, {"RealityDevice14,1", "AudioAccessory5,1"}, "visionOS"},
      {0.19, {}, ""},  // no model reported
  };
}

class RowMaker {
 public:
  explicit RowMaker(uint64_t seed) : random_(seed), families_(families()) {
    std::vector<double> weights;
    for (const auto& family : families_) weights.push_back(family.weight);
    familyPick_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }

  // A family without models gets kind 100. Otherwise a kind from 0 to 99 selects the URL and the
  // client type in matching ranges.
  void bind(SQLite::Statement& insert, long index, double timestamp) {
    const Family& family = families_[familyPick_(random_)];
    const bool hasModel = !family.models.empty();
    const std::string model = hasModel ? family.models[pick(family.models.size())] : "";
    const int kind = hasModel ? static_cast<int>(pick(100)) : 100;
    url_ = makeUrl(kind, family);
    const bool noModelUrl = !hasModel;
    clientType_ = clientTypeFor(kind, noModelUrl);
    userAgent_ = clientType_ + "/1.0 " + family.os + "/17.4.1" +
                 (hasModel ? " model/" + model : std::string()) + " hwmodel/J517AP build/21E236";
    // The request id is derived from the index alone, not from the generator, so a row keeps its
    // id however the other draws change.
    requestId_ = hex(mix(static_cast<uint64_t>(index)), 16);
    clientIp_ = "10.0." + std::to_string(pick(8)) + "." + std::to_string(2 + pick(250));

    // Columns 9, 12, 14 and 15 are bound only for some rows. clearBindings makes them NULL instead
    // of keeping the previous row's values.
    insert.reset();
    insert.clearBindings();
    insert.bind(1, timestamp);
    insert.bind(2, requestId_);
    insert.bind(3, static_cast<int>(400 + pick(50)));
    insert.bind(4, static_cast<int64_t>(100000 + pick(900000)));
    insert.bind(5, "response");
    insert.bind(6, url_);
    insert.bind(7, clientIp_);
    insert.bind(8, static_cast<int>(49152 + pick(16000)));
    // Rolls 0–9 (1%) leave bytes NULL, rolls 10–29 store zero, and the rest store a drawn size.
    // Any roll divisible by 17 gives status 206.
    const uint64_t roll = pick(1000);
    if (roll >= 10) {
      insert.bind(9, roll < 30 ? int64_t{0} : bytes());
    }
    insert.bind(10, roll % 17 == 0 ? 206 : 200);
    insert.bind(11, userAgent_);
    // A row without a model stores an empty string when the roll is a multiple of 5, and NULL
    // otherwise.
    if (hasModel) {
      insert.bind(12, model);
    } else if (roll % 5 == 0) {
      insert.bind(12, "");
    }
    insert.bind(13, "17.4.1");
    if (url_.find("icloud") != std::string::npos) insert.bind(14, "icloud");
    if (pick(100) < 68) insert.bind(15, "hit");
    insert.bind(16, clientType_);
    message_ = "#" + requestId_ + " Served all bytes of " + url_ + " to " + clientIp_ +
               " user agent " + userAgent_ + " (cached)";
    insert.bind(17, message_);
  }

 private:
  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random_); }

  // Scrambles the index into a well-spread 64-bit value, so neighbouring rows get unrelated ids.
  static uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
  }

  static std::string hex(uint64_t value, int digits) {
    std::array<char, 17> text{};
    std::snprintf(text.data(), text.size(), "%0*llX", digits,
                  static_cast<unsigned long long>(value));
    return std::string(text.data(), static_cast<size_t>(digits));
  }

  std::string token() { return hex(random_(), 16) + hex(random_(), 16); }

  int64_t bytes() {
    // Log-normal size with a median of e^13, about 442,000 bytes, clamped to between 1 byte and
    // 8e9 bytes.
    const double size = std::exp(std::normal_distribution<double>(13.0, 2.2)(random_));
    return static_cast<int64_t>(std::clamp(size, 1.0, 8e9));
  }

  std::string patchUrl(const Family& family) {
    const Patch& patch = kPatches[pick(kPatches.size())];
    // Only "macOS" starts with 'm'. The modelless family's empty os has the terminator as its
    // first character, so it gets the general asset name.
    const char* asset = family.os[0] == 'm' ? "com_apple_MobileAsset_MacSoftwareUpdate"
                                            : "com_apple_MobileAsset_SoftwareUpdate";
    // Some payloads sit right after the number, some end the URL, some are malformed.
    switch (pick(10)) {
      // One URL in ten ends at the patch number, and one in ten glues a 9 onto it. The other eight
      // carry the number as a full path segment.
      case 0:
        return std::string("http://updates.cdn-apple.com/2024/patches/") + patch.number;
      case 1:
        return std::string("http://updates.cdn-apple.com/2024/patches/") + patch.number + "9/x.zip";
      default:
        return std::string("http://updates.cdn-apple.com/2024SpringFCS/patches/") + patch.number +
               "/" + token() + "/" + asset + "/" + token() + ".zip";
    }
  }

  std::string makeUrl(int kind, const Family& family) {
    if (kind == 100) {  // a client without a model: mostly update traffic
      return pick(10) < 7 ? patchUrl(family) : "/B/" + token().substr(0, 20);
    }
    // Kinds 0–99 split as 30 app packages, 12 patches, 5 installers, 5 documentation files, 4
    // recovery images, 12 cloud blobs, 6 short /B/ paths, 10 fonts and 16 images.
    if (kind < 30) {
      return "/itunes-assets/Purple126/v4/" + token().substr(0, 2) + "/" + token() +
             "/pre-thinned1234.thinned.signed.dpkg.ipa?accessKey=" + token();
    }
    if (kind < 42) return patchUrl(family);
    if (kind < 47) {
      return "http://swcdn.apple.com/content/downloads/12/34/" +
             std::string(kPatches[4 + pick(2)].number) + "/" + token() + "/InstallAssistant.pkg";
    }
    if (kind < 52) {
      return "http://mesu.apple.com/assets/com_apple_MobileAsset_SoftwareUpdateDocumentation/" +
             token() + ".zip";
    }
    if (kind < 56) return "/systemassets/" + token() + "/RecoveryOS.dmg";
    if (kind < 68) {
      return "https://cvws.icloud-content.com/B/" + token() + token() + "/IMG_0001.HEIC";
    }
    if (kind < 74) return "/B/" + token().substr(0, 24);
    if (kind < 84) {
      return "http://mesu.apple.com/assets/mobileassets/com_apple_MobileAsset_Font7/" + token() +
             ".zip";
    }
    return "http://osxapps.itunes.apple.com/apple-assets-us-std-000001/Purple116/v4/" + token() +
           "/" + token() + ".heic";
  }

  // The thresholds match makeUrl's, so the client type agrees with the URL kind. Only the
  // modelless case, the update kinds and the last range make an extra draw.
  std::string clientTypeFor(int kind, bool noModel) {
    if (noModel) return pick(2) ? "softwareupdated" : "MobileAsset";
    if (kind < 30) return "com.apple.appstored";
    if (kind < 56) return pick(2) ? "MobileAsset" : "softwareupdated";
    if (kind < 74) return "cloudd";
    if (kind < 84) return "idleassetsd";
    return pick(2) ? "com.apple.photoanalysisd" : "nsurlsessiond";
  }

  std::mt19937_64 random_;
  std::vector<Family> families_;
  std::discrete_distribution<size_t> familyPick_;
  std::string url_, clientType_, userAgent_, requestId_, clientIp_, message_;
};

void generateLogs(const std::filesystem::path& file, long rows) {
  {
    // The pool only runs the migration. It is destroyed at the end of the block, before the bulk
    // connection opens the same file.
    ConnectionPool pool(file, ConnectionPool::Access::readWriteCreate);
    DatabaseManager::migrateLogsDatabase(pool);
  }
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
  // Journal and sync are turned off and the page cache is set to about 1 GB (a negative size
  // counts KiB) for one large transaction. WAL mode is restored after commit.
  db.exec("PRAGMA journal_mode=OFF");
  db.exec("PRAGMA synchronous=OFF");
  db.exec("PRAGMA cache_size=-1000000");
  db.exec("BEGIN");
  SQLite::Statement insert(
      db,
      "INSERT INTO log_entries (timestamp, request_id, process_id, thread_id, event_type, url, "
      "client_ip, client_port, bytes_transferred, response_code, user_agent, device_model, "
      "os_version, asset_namespace, cache_status, client_type, raw_message) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  RowMaker maker(20240101);
  // Rows are evenly spaced: 5,000,000 rows over 90 days fall 1.5552 s apart.
  const double step = kDatasetDays * 86400.0 / static_cast<double>(rows);
  for (long i = 0; i < rows; ++i) {
    maker.bind(insert, i, kDatasetStart + static_cast<double>(i) * step);
    insert.exec();
  }
  db.exec("COMMIT");
  db.exec("PRAGMA journal_mode=WAL");
}

void generateMetrics(const std::filesystem::path& file) {
  ConnectionPool pool(file, ConnectionPool::Access::readWriteCreate);
  DatabaseManager::migrateMetricsDatabase(pool);
  pool.write([](SQLite::Database& db) {
    SQLite::Statement insert(
        db,
        "INSERT INTO ZMETRIC (Z_PK, Z_ENT, Z_OPT, ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, "
        "ZBYTESFROMORIGINTOCLIENT, ZBYTESFROMPEERTOCLIENT, ZBYTESFROMCACHETOCHILD, "
        "ZBYTESFROMORIGINTOCHILD, ZBYTESFROMPARENTTOCLIENT, ZBYTESFROMCACHETOPEER, "
        "ZBYTESPURGEDTOTAL, ZBYTESPURGEDYOUNGERTHAN30DAYS, ZREQUESTSFROMCLIENT, "
        "ZREQUESTSREJECTEDFORNOSPACE, ZPERIOD) VALUES (?, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, 3600)");
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int hour = 0; hour < kDatasetDays * 24; ++hour) {
      // The daytime factor uses the hour of day counted from the dataset start. The sine is
      // positive from hour 6 to hour 20 and peaks at hour 13, where the factor is 1.0. Outside
      // those hours the factor stays at 0.3.
      const double daylight = 0.3 + 0.7 * std::max(0.0, std::sin((hour % 24 - 6) * M_PI / 14));
      const auto scaled = [&](double gigabytes) {
        // scaled(g) is g GB times the daytime factor times 0.5–1.5, so scaled(12) at hour 13 falls
        // between 6 and 18 GB.
        return static_cast<int64_t>(gigabytes * daylight * (0.5 + unit(random)) * 1e9);
      };
      insert.reset();
      insert.bind(1, hour + 1);
      insert.bind(2, kDatasetStart + hour * 3600.0 + 5);
      insert.bind(3, scaled(12));
      insert.bind(4, scaled(3));
      insert.bind(5, scaled(0.4));
      insert.bind(6, scaled(1));
      insert.bind(7, scaled(0.2));
      // Parent traffic appears every 7th hour and purges every 50th. The under-30-days purge
      // appears every 300th hour, which is always a purge hour. scaled(5) is at least 2.5 times
      // the factor and scaled(1) at most 1.5 times, so the younger part stays below the total.
      insert.bind(8, hour % 7 == 0 ? scaled(0.1) : int64_t{0});
      insert.bind(9, scaled(0.3));
      insert.bind(10, hour % 50 == 0 ? scaled(5) : int64_t{0});
      insert.bind(11, hour % 300 == 0 ? scaled(1) : int64_t{0});
      insert.bind(12, static_cast<int64_t>(20000 * daylight));
      insert.bind(13, hour == 1500 ? 3 : 0);
      insert.exec();
    }
  });
}

}  // namespace

void generateDataset(const std::filesystem::path& folder, long logRows) {
  std::filesystem::create_directories(folder);
  generateLogs(folder / "logs.db", logRows);
  generateMetrics(folder / "metrics.db");
}

OtaLookup benchPatchLookup() {
  OtaLookup lookup;
  for (const auto& patch : kPatches) {
    // Entries without a platform are left out, so URLs with those numbers stay unresolved.
    if (patch.platform) lookup[patch.number] = PatchInfo{patch.platform, patch.version};
  }
  return lookup;
}

}  // namespace tarnwell::bench
