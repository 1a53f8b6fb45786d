#include "kestrin/prometheus_server.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "data/store/busy_deadline.h"
#include "tests/support/hang_limit.h"
#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using testing::RawClient;

const std::string kAuth = "Authorization: Basic dXNlcjpwYTpzcw==\r\n";  // user:pa:ss

// Holds the reads that reach it until it is opened, and tells the test when one has.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++reached_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(testing::kHangLimitMs),
                      [this] { return open_; });
  }
  void close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
    reached_ = 0;
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  [[nodiscard]] bool reachedWhileClosed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(testing::kHangLimitMs), [this] {
      return reached_ > 0;
    }) && !open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int reached_ = 0;
};

// Figures whose bytes from cache count the reads, so each answer shows which read it holds.
MetricsFigures figuresOfRead(int read) {
  MetricsFigures figures;
  figures.volume = MetricsRepository::VolumeStats{};
  figures.volume->bytesFromCache = read;
  return figures;
}

class PrometheusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.start();
    port_ = server_.waitUntilListening();
  }

  MetricsFigures readFigures(std::chrono::steady_clock::time_point deadline) {
    deadlines_.push_back({std::chrono::steady_clock::now(), deadline});
    const int running = ++running_;
    maxRunning_ = std::max(maxRunning_.load(), running);
    noteThread(figuresThreads_);
    figuresGate_.pass();
    std::this_thread::sleep_for(delay_);
    --running_;
    return figuresOfRead(++figureReads_);
  }

  ServiceStatus readStatus() {
    noteThread(statusThreads_);
    statusGate_.pass();
    return ServiceStatus{true, true};
  }

  // The name and the kernel's id of the thread a read runs on.
  using ThreadSeen = std::pair<std::string, pid_t>;
  void noteThread(std::set<ThreadSeen>& seen) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const std::lock_guard lock(threadsMutex_);
    seen.insert({name, ::gettid()});
  }
  std::set<ThreadSeen> threadsSeen(const std::set<ThreadSeen>& seen) {
    const std::lock_guard lock(threadsMutex_);
    return seen;
  }

  std::atomic<int> running_{0};
  std::atomic<int> maxRunning_{0};
  std::atomic<int> figureReads_{0};
  std::chrono::milliseconds delay_{0};
  std::mutex threadsMutex_;
  std::set<ThreadSeen> figuresThreads_;
  std::set<ThreadSeen> statusThreads_;
  Gate figuresGate_;
  Gate statusGate_;
  // When each read of the figures began, and the deadline it was given.
  struct Run {
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Run> deadlines_;
  PrometheusServer server_{
      0, ExporterCredentials{"user", "pa:ss"},
      ScrapeSources{
          .readStatus = [this](const std::stop_token&,
                               std::chrono::steady_clock::time_point) { return readStatus(); },
          .readFigures =
              [this](const std::stop_token&, std::chrono::steady_clock::time_point deadline) {
                return readFigures(deadline);
              },
          .hostName = [] { return std::string("mini"); },
      }};
  uint16_t port_ = 0;
};

TEST_F(PrometheusServerTest, AnswersRawRequestsAndCloses) {
  const std::string body = formatMetrics("mini", ServiceStatus{true, true}, figuresOfRead(1));
  EXPECT_EQ(RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  // The reads run away from the queue, which never waits for them.
  ASSERT_EQ(threadsSeen(figuresThreads_).size(), 1u);
  EXPECT_EQ(threadsSeen(figuresThreads_).begin()->first, PrometheusServer::kFiguresThreadName);
  ASSERT_EQ(threadsSeen(statusThreads_).size(), 1u);
  EXPECT_EQ(threadsSeen(statusThreads_).begin()->first, PrometheusServer::kStatusThreadName);
  const struct {
    std::string request;
    const char* statusLine;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized\r\n"},
      {"DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
      {"\xc3\x28 /metrics\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /metricsx HTTP/1.1\r\n" + kAuth + "\r\n", "HTTP/1.1 404 Not Found\r\n"},
  };
  for (const auto& c : cases) {
    RawClient client(port_);
    client.send(c.request);
    EXPECT_TRUE(client.readToEnd().starts_with(c.statusLine)) << c.request;
    EXPECT_TRUE(client.closedByPeer());
  }
  EXPECT_EQ(figureReads_, 1);
}

TEST_F(PrometheusServerTest, JudgesOnlyTheFirst8192Bytes) {
  // The authorization line starts inside the first read and ends beyond it.
  const std::string head = "GET /metrics HTTP/1.1\r\nX-Pad: ";
  std::string padded = head + std::string(8192 - head.size() - 2 - 10, 'a') + "\r\n";
  EXPECT_TRUE(RawClient::exchange(port_, padded + kAuth + "\r\n").starts_with("HTTP/1.1 401"));
  std::string fits = head + std::string(8192 - head.size() - 2 - kAuth.size(), 'a') + "\r\n";
  ASSERT_EQ(fits.size() + kAuth.size(), 8192u);
  EXPECT_TRUE(RawClient::exchange(port_, fits + kAuth).starts_with("HTTP/1.1 200"));
}

TEST_F(PrometheusServerTest, ReadsRunOneAtATimeOnTheSameTwoWorkers) {
  delay_ = std::chrono::milliseconds(100);
  constexpr int kClients = 6;
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  std::atomic<int> ok{0};
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      if (RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\n" + kAuth + "\r\n")
              .starts_with("HTTP/1.1 200 OK")) {
        ++ok;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(ok, kClients);
  EXPECT_EQ(maxRunning_, 1);
  // Every read ran on the same two workers: no scrape started a thread of its own.
  EXPECT_EQ(threadsSeen(figuresThreads_).size(), 1u);
  EXPECT_EQ(threadsSeen(statusThreads_).size(), 1u);
}

// The figures are due within the scrape's budget, counted from the request's arrival: between
// the moment it was sent and the moment its computation began.
TEST_F(PrometheusServerTest, ComputationIsGivenTheScrapesTimeBudget) {
  const struct {
    std::string header;
    std::chrono::milliseconds budget;
  } cases[] = {
      {"", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: 2\r\n", std::chrono::milliseconds(1500)},
  };
  for (const auto& c : cases) {
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\n" + c.header + kAuth + "\r\n")
                    .starts_with("HTTP/1.1 200"));
    ASSERT_FALSE(deadlines_.empty());
    const Run run = deadlines_.back();
    EXPECT_GE(run.deadline, sent + c.budget) << c.header;
    EXPECT_LE(run.deadline, run.began + c.budget) << c.header;
  }
}

// A scrape that arrives while an earlier scrape's read hangs is answered by its own budget, with
// what could be read meanwhile, before the earlier read ends: the figures and a status not
// known, or the status and the NOTE line in place of the figures.
TEST_F(PrometheusServerTest, ScrapeDuringAnEarlierScrapesReadIsAnsweredByItsOwnBudget) {
  const std::string note =
      "# NOTE: metrics database unavailable: " + std::string(kTimeRanOutMessage) + "\n";
  const struct {
    const char* hung;
    Gate& gate;
    const char* active;
    bool figures;
  } cases[] = {
      {"status", statusGate_, "0", true},
      {"figures", figuresGate_, "1", false},
  };
  for (const auto& c : cases) {
    c.gate.close();
    std::string earlier;
    std::jthread earlierScrape([&] {
      earlier = RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\n" + kAuth + "\r\n");
    });
    ASSERT_TRUE(c.gate.reachedWhileClosed()) << c.hung;

    RawClient later(port_);
    later.send("GET /metrics HTTP/1.1\r\nX-Prometheus-Scrape-Timeout-Seconds: 1\r\n" + kAuth +
               "\r\n");
    const std::string answer = later.readToEnd(std::chrono::seconds(30));
    EXPECT_TRUE(later.closedByPeer()) << c.hung << ": no answer while the earlier read hung";
    c.gate.open();
    earlierScrape.join();

    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("content_caching_active{host=\"mini\"} " + std::string(c.active)),
              std::string::npos)
        << c.hung << ": " << answer;
    EXPECT_EQ(answer.find("content_caching_bytes_from_cache_total") != std::string::npos, c.figures)
        << c.hung << ": " << answer;
    EXPECT_EQ(answer.ends_with(note), !c.figures) << c.hung << ": " << answer;
    EXPECT_TRUE(earlier.starts_with("HTTP/1.1 200 OK\r\n")) << earlier;

    // Once the hung read has ended, the next scrape has both again.
    const std::string next =
        RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\n" + kAuth + "\r\n");
    EXPECT_NE(next.find("content_caching_active{host=\"mini\"} 1"), std::string::npos) << next;
    EXPECT_NE(next.find("content_caching_bytes_from_cache_total"), std::string::npos) << next;
  }
}

TEST_F(PrometheusServerTest, SilentConnectionIsClosedAfterTheIdleTimeoutWithoutBlockingOthers) {
  // Counted from before the connection exists, so a busy machine can only make it longer.
  const auto start = std::chrono::steady_clock::now();
  RawClient silent(port_);
  // Others are served while the silent one waits.
  EXPECT_TRUE(RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\n" + kAuth + "\r\n")
                  .starts_with("HTTP/1.1 200"));
  EXPECT_EQ(silent.readToEnd(std::chrono::seconds(120)), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(silent.closedByPeer());
  EXPECT_GE(waited, std::chrono::seconds(PrometheusServer::kIdleTimeoutSeconds))
      << "closed before its idle time";
}

TEST_F(PrometheusServerTest, ClientThatHangsUpWithoutSendingGetsNothing) {
  { RawClient gone(port_); }
  RawClient halfClosed(port_);
  halfClosed.shutdownWrite();
  EXPECT_EQ(halfClosed.readToEnd(std::chrono::seconds(60)), "");
  EXPECT_TRUE(halfClosed.closedByPeer());
  EXPECT_TRUE(RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\n" + kAuth + "\r\n")
                  .starts_with("HTTP/1.1 200"));
  EXPECT_EQ(figureReads_, 1);
}

}  // namespace
}  // namespace tarnwell
