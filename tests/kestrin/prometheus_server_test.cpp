#include "kestrin/prometheus_server.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using testing::RawClient;

const std::string kAuth = "Authorization: Basic dXNlcjpwYTpzcw==\r\n";  // user:pa:ss

class PrometheusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.start();
    port_ = server_.waitUntilListening();
  }

  std::string generate(std::chrono::steady_clock::time_point deadline) {
    deadlines_.push_back({std::chrono::steady_clock::now(), deadline});
    const int running = ++running_;
    maxRunning_ = std::max(maxRunning_.load(), running);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    threadName_ = name;
    std::this_thread::sleep_for(delay_);
    --running_;
    return "scrape " + std::to_string(++scrapes_) + "\n";
  }

  std::atomic<int> running_{0};
  std::atomic<int> maxRunning_{0};
  std::atomic<int> scrapes_{0};
  std::chrono::milliseconds delay_{0};
  std::string threadName_;
  // When each computation began, and the deadline it was given.
  struct Run {
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Run> deadlines_;
  PrometheusServer server_{
      0, ExporterCredentials{"user", "pa:ss"},
      [this](const std::stop_token&, std::chrono::steady_clock::time_point deadline) {
        return generate(deadline);
      }};
  uint16_t port_ = 0;
};

TEST_F(PrometheusServerTest, AnswersRawRequestsAndCloses) {
  EXPECT_EQ(RawClient::exchange(port_, "GET /metrics HTTP/1.1\r\nHost: x\r\n" + kAuth + "\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            "Content-Length: 9\r\nConnection: close\r\n\r\nscrape 1\n");
  // The figures are computed away from the queue, which never waits for them.
  EXPECT_EQ(threadName_, PrometheusServer::kFiguresThreadName);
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
  EXPECT_EQ(scrapes_, 1);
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

TEST_F(PrometheusServerTest, ServesScrapesOneAtATime) {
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
  EXPECT_EQ(scrapes_, 1);
}

}  // namespace
}  // namespace tarnwell
