// `kestrin --daemon` started as a service manager starts it (soft limit of 1,024 descriptors),
// attacked as a shared machine would: idle sockets, slow senders, a hung status tool and a
// metrics database that another process deletes or replaces.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/kestrin_process.h"
#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundProcess;
using testing::KestrinEnvironment;
using testing::RawClient;

const std::string kAuth = "Authorization: Basic dXNlcjpwdw==\r\n";  // user:pw
const std::string kScrape = "GET /metrics HTTP/1.1\r\n" + kAuth + "\r\n";
constexpr const char* kActiveTool = "echo '{\"result\":{\"Activated\":true,\"Active\":true}}'";

void addCacheBytes(const DatabaseManager& manager, int64_t bytes) {
  manager.metricsPool().write([bytes](SQLite::Database& db) {
    SQLite::Statement insert(
        db, "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) VALUES (100, ?)");
    insert.bind(1, bytes);
    insert.exec();
  });
}

// The value of one sample line of a /metrics response, or "missing".
std::string sample(const std::string& response, const std::string& family) {
  const size_t at = response.find("\n" + family + "{");
  if (at == std::string::npos) return "missing";
  const size_t value = response.find("} ", at) + 2;
  return response.substr(value, response.find('\n', value) - value);
}

// Everything the server sends, as long as it arrives and the connection ends within `limit`.
std::string exchangeWithin(uint16_t port, const std::string& request,
                           std::chrono::milliseconds limit) {
  RawClient client(port);
  client.send(request);
  std::string response = client.readToEnd(limit);
  return client.closedByPeer() ? response : "no answer within the limit";
}

class DaemonAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No keyring: the password comes from the row an earlier build left.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const auto manager = env_.openDatabases();
    manager.setConfig("prometheusUsername", "user");
    manager.setConfig("prometheusPassword", "pw");
    addCacheBytes(manager, 1000);
  }

  void startDaemon() {
    daemon_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/prlimit", "--nofile=1024:", KESTRIN_BINARY, "--daemon",
                                 "--port", std::to_string(port_)});
    ASSERT_EQ(daemon_->firstErrorLine(),
              "Prometheus endpoint listening on port " + std::to_string(port_) + "\n");
  }

  [[nodiscard]] std::string scrape() const { return RawClient::exchange(port_, kScrape); }

  KestrinEnvironment env_;
  uint16_t port_ = testing::freePort();
  std::unique_ptr<BackgroundProcess> daemon_;
};

TEST_F(DaemonAttackTest, IdleConnectionsPastTheSoftLimitDoNotHoldUpScrapes) {
  constexpr int kIdle = 1500;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < kIdle + 200) GTEST_SKIP() << "needs a hard descriptor limit above 1,700";
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  env_.installStatusTool(kActiveTool);
  startDaemon();

  std::vector<std::unique_ptr<RawClient>> idle;
  idle.reserve(kIdle);
  for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawClient>(port_));
  RawClient halfSent(port_);
  halfSent.send("GET /metrics HTTP/1.1\r\n");
  // Behind a full descriptor table a scrape would wait for idle sockets to time out: each is
  // answered while the oldest idle connection, the first to time out, is still open.
  const auto oldestIdleOpen = [&] {
    pollfd entry{idle.front()->descriptor(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
  };
  for (int i = 0; i < 5; ++i) {
    const std::string response = exchangeWithin(port_, kScrape, 30s);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_EQ(sample(response, "content_caching_bytes_from_cache_total"), "1000");
    EXPECT_TRUE(oldestIdleOpen()) << "scrape " << i << " waited for the idle time-out";
  }
  EXPECT_TRUE(exchangeWithin(port_, "GET /metrics HTTP/1.1\r\n\r\n", 30s)
                  .starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_TRUE(oldestIdleOpen()) << "the refusal waited for the idle time-out";
}

TEST_F(DaemonAttackTest, RequestIsReadUntilItsHeaderEnds) {
  env_.installStatusTool(kActiveTool);
  startDaemon();
  const struct {
    std::vector<std::string> writes;
    bool thenHalfClose;
    const char* statusLine;
  } cases[] = {
      {{"GET /metrics HTTP/1.1\r\nAuthor", "ization: Basic dXNlcjpwdw==\r\n\r\n"},
       false,
       "HTTP/1.1 200 OK"},
      {{"GET /metrics HTTP/1.1\r\n" + kAuth, "\r\n"}, false, "HTTP/1.1 200 OK"},
      {{"GET /met", "rics HTTP/1.1\r\nHost: x\r\n", kAuth + "\r\n"}, false, "HTTP/1.1 200 OK"},
      {{"GET /metrics HTTP/1.1\r\n", "Host: x\r\n\r\n", kAuth}, false, "HTTP/1.1 401 Unauthorized"},
      // Bare line feeds end the header too; the request is then judged as sent.
      {{"GET /metrics HTTP/1.1\n", "Authorization: Basic dXNlcjpwdw==\n\n"},
       false,
       "HTTP/1.1 401 Unauthorized"},
      // A sender that stops without the empty line is judged on what it sent.
      {{"GET /metrics HTTP/1.1\r\n", kAuth}, true, "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    for (const auto& part : c.writes) {
      client.send(part);
      std::this_thread::sleep_for(150ms);
    }
    if (c.thenHalfClose) client.shutdownWrite();
    const std::string response = client.readToEnd(30s);
    EXPECT_TRUE(response.starts_with(std::string(c.statusLine) + "\r\n"))
        << c.writes.front() << " -> " << response;
    EXPECT_TRUE(client.closedByPeer());
  }
}

// A scraper's usual time-out is 10 s; the exporter promises an answer within 6 s.
constexpr auto kAnswerPromise = 6s;

struct TimedAnswer {
  std::string response;
  std::chrono::steady_clock::duration took{};
};

TimedAnswer timedScrape(uint16_t port, const std::string& request) {
  const auto start = std::chrono::steady_clock::now();
  std::string response = exchangeWithin(port, request, 30s);
  return {std::move(response), std::chrono::steady_clock::now() - start};
}

long long milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

TEST_F(DaemonAttackTest, HungStatusToolCostsEveryScrapeLessThanItsTimeOut) {
  const auto runs = env_.path() / "tool-runs";
  env_.installStatusTool("echo run >> '" + runs.string() + "'\nsleep 60");
  startDaemon();

  TimedAnswer first;
  std::atomic<bool> firstAnswered{false};
  std::thread firstScrape([&] {
    first = timedScrape(port_, kScrape);
    firstAnswered = true;
  });
  for (int i = 0; i < 100 && !std::filesystem::exists(runs); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(runs));

  // These arrive while the tool hangs, so they wait for the computation under way.
  constexpr int kLate = 19;
  std::vector<TimedAnswer> late(kLate);
  std::vector<std::thread> lateScrapes;
  lateScrapes.reserve(kLate);
  for (int i = 0; i < kLate; ++i) {
    lateScrapes.emplace_back([&, i] { late[i] = timedScrape(port_, kScrape); });
  }
  // Requests that need no figures are answered meanwhile: before the figures under way.
  EXPECT_TRUE(exchangeWithin(port_, "GET /metrics HTTP/1.1\r\n\r\n", 30s)
                  .starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  EXPECT_FALSE(firstAnswered) << "the refusal waited for the figures";
  firstScrape.join();
  for (auto& thread : lateScrapes) thread.join();

  late.push_back(first);
  std::chrono::steady_clock::duration slowest{};
  for (const auto& answer : late) {
    EXPECT_TRUE(answer.response.starts_with("HTTP/1.1 200 OK\r\n")) << answer.response;
    EXPECT_LT(answer.took, kAnswerPromise);
    // Status not available, the database figures in full.
    EXPECT_EQ(sample(answer.response, "content_caching_active"), "0");
    EXPECT_EQ(sample(answer.response, "content_caching_bytes_from_cache_total"), "1000");
    EXPECT_EQ(answer.response.find("# NOTE"), std::string::npos);
    slowest = std::max(slowest, answer.took);
  }
  std::cout << "20 scrapes with a hung tool: slowest answer " << milliseconds(slowest) << " ms\n";

  // A scraper that waits less is answered within its own time-out.
  const auto shorter =
      timedScrape(port_, "GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 3\r\n" +
                             kAuth + "\r\n");
  EXPECT_TRUE(shorter.response.starts_with("HTTP/1.1 200 OK\r\n")) << shorter.response;
  EXPECT_LT(shorter.took, 3s);
  std::cout << "scrape time-out 3 s: answered in " << milliseconds(shorter.took) << " ms\n";

  // Nothing is kept: once the tool answers, the next scrape says so.
  env_.installStatusTool(kActiveTool);
  EXPECT_EQ(sample(scrape(), "content_caching_active"), "1");
}

// The tool of a scrape under way, and what it started, end with the daemon.
TEST_F(DaemonAttackTest, TerminationEndsTheToolsTheDaemonStarted) {
  const auto pids = env_.path() / "tool-pids";
  for (const int signal : {SIGTERM, SIGINT}) {
    std::filesystem::remove(pids);
    env_.installStatusTool("sleep 60 & echo $$ $! > '" + pids.string() + ".new'; mv '" +
                           pids.string() + ".new' '" + pids.string() + "'; wait");
    port_ = testing::freePort();
    startDaemon();
    std::thread scraping([this] { (void)exchangeWithin(port_, kScrape, 30s); });
    for (int i = 0; i < 200 && !std::filesystem::exists(pids); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(pids));
    pid_t tool = 0;
    pid_t sleeper = 0;
    std::istringstream(testing::readFile(pids)) >> tool >> sleeper;
    ASSERT_TRUE(testing::processRunning(tool));
    ASSERT_TRUE(testing::processRunning(sleeper));

    daemon_->sendSignal(signal);
    EXPECT_EQ(daemon_->waitForExit(30s), 128 + signal) << strsignal(signal);
    EXPECT_TRUE(testing::processEnds(tool)) << strsignal(signal);
    EXPECT_TRUE(testing::processEnds(sleeper)) << strsignal(signal);
    scraping.join();
  }
}

// A scrape whose budget ends while the database is still being read is answered with what was
// read: the status families, then a NOTE in place of the database's figures, never the figures
// of an earlier scrape. A scraper that waits a millisecond leaves no time at all (three quarters
// of it, in whole milliseconds), so the read is stopped at its first look at the clock.
TEST_F(DaemonAttackTest, ScrapeWhoseBudgetEndsDuringTheReadSaysWhatItCouldNotRead) {
  env_.installStatusTool(kActiveTool);
  env_.openDatabases().metricsPool().write([](SQLite::Database& db) {
    db.exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
        "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT) SELECT x * 60, 1000 FROM n");
  });
  startDaemon();
  ASSERT_EQ(sample(scrape(), "content_caching_bytes_from_cache_total"), "20001000");

  const std::string cut = exchangeWithin(
      port_,
      "GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 0.001\r\n" + kAuth + "\r\n",
      30s);
  ASSERT_TRUE(cut.starts_with("HTTP/1.1 200 OK\r\n")) << cut;
  EXPECT_EQ(sample(cut, "content_caching_active"), "0");
  EXPECT_EQ(sample(cut, "content_caching_activated"), "0");
  for (const char* family :
       {"content_caching_bytes_from_cache_total", "content_caching_bytes_from_origin_total",
        "content_caching_bytes_from_peers_total", "content_caching_bytes_from_parents_total",
        "content_caching_bytes_to_clients_total", "content_caching_bytes_to_children_total",
        "content_caching_bytes_to_peers_total", "content_caching_bytes_purged_total",
        "content_caching_pressure", "content_caching_hit_ratio",
        "content_caching_peak_throughput_bps"}) {
    EXPECT_EQ(sample(cut, family), "missing") << family;
  }
  EXPECT_TRUE(
      cut.ends_with("\n\n# NOTE: metrics database unavailable: the time allowed ran out "
                    "before the database answered\n"))
      << cut;

  const std::string next = scrape();
  EXPECT_EQ(sample(next, "content_caching_active"), "1");
  EXPECT_EQ(sample(next, "content_caching_bytes_from_cache_total"), "20001000");
}

// The bytes of address space process `pid` has mapped now.
rlim_t mappedBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A daemon short of memory cannot start the workers of its reads (a thread's stack no longer
// fits in its address space): each scrape is answered as one whose reads failed, and the daemon
// serves on, with the figures once memory is there again.
TEST_F(DaemonAttackTest, ScrapeThatCannotStartItsReadsIsAnsweredAndTheDaemonServesOn) {
  env_.installStatusTool(kActiveTool);
  startDaemon();
  const pid_t pid = daemon_->pid();
  rlimit room{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &room), 0);
  const rlim_t mapped = mappedBytes(pid);
  ASSERT_GT(mapped, 0u);
  // The workers start with the first scrape; a megabyte is less than any thread's stack.
  const rlimit tight{mapped + (1 << 20), room.rlim_max};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &tight, nullptr), 0) << strerror(errno);
  for (int i = 0; i < 2; ++i) {
    const std::string response = exchangeWithin(port_, kScrape, 30s);
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_EQ(sample(response, "content_caching_active"), "0");
    EXPECT_EQ(sample(response, "content_caching_bytes_from_cache_total"), "missing");
    EXPECT_TRUE(response.ends_with(
        "\n\n# NOTE: metrics database unavailable: Resource temporarily unavailable\n"))
        << response;
  }
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &room, nullptr), 0);
  const std::string next = exchangeWithin(port_, kScrape, 30s);
  EXPECT_EQ(sample(next, "content_caching_active"), "1") << next;
  EXPECT_EQ(sample(next, "content_caching_bytes_from_cache_total"), "1000") << next;
}

TEST_F(DaemonAttackTest, MetricsDatabaseReplacedOnDiskIsReadAfresh) {
  env_.installStatusTool(kActiveTool);
  startDaemon();
  ASSERT_EQ(sample(scrape(), "content_caching_bytes_from_cache_total"), "1000");
  const auto metricsFile = env_.dataFolder() / "metrics.db";
  const auto removeDatabase = [metricsFile] {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(metricsFile.string() + suffix);
    }
  };
  std::unique_ptr<DatabaseManager> importer;
  const struct {
    const char* what;
    std::function<void()> change;
    const char* bytesFromCache;
  } cases[] = {
      {"deleted, not yet imported again: created empty, as at start", removeDatabase, "0"},
      {"deleted and imported again by a process still running",
       [&] {
         removeDatabase();
         importer = std::make_unique<DatabaseManager>(env_.dataFolder(), std::nullopt);
         addCacheBytes(*importer, 2000);
       },
       "2000"},
      // Its writer gone, the file is swapped with the companions that belong to it (none).
      {"replaced by a file renamed over it",
       [&] {
         importer.reset();
         const testing::TempDir staging;
         {
           const DatabaseManager other(staging.path(), std::nullopt);
           addCacheBytes(other, 3000);
         }
         removeDatabase();
         std::filesystem::rename(staging / "metrics.db", metricsFile);
       },
       "3000"},
  };
  for (const auto& c : cases) {
    c.change();
    const std::string response = scrape();
    EXPECT_EQ(sample(response, "content_caching_bytes_from_cache_total"), c.bytesFromCache)
        << c.what << "\n"
        << response;
    EXPECT_EQ(response.find("# NOTE"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace tarnwell
