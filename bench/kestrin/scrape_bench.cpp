// Scrape latency and rate of `kestrin --daemon` over a metrics.db of 90 days of hourly rows,
// with 1 and with 20 concurrent clients while 1,000 idle connections are held open.
//
//   build/bin/kestrin_scrape_bench [scrapes=2000] [tool=script|missing]
#include <SQLiteCpp/Statement.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/metrics_snapshot.h"
#include "data/store/schema.h"
#include "kestrin/metrics_text.h"
#include "tests/support/kestrin_process.h"
#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using testing::RawClient;
using Clock = std::chrono::steady_clock;

constexpr int kDays = 90;
constexpr int kIdleConnections = 1000;
const std::string kRequest =
    "GET /metrics HTTP/1.1\r\nHost: bench\r\nAuthorization: Basic YmVuY2g6YmVuY2gtcHc=\r\n\r\n";

// A 90-day snapshot of the service's store from the shared generator, copied into metrics.db.
void fillDatabase(const testing::KestrinEnvironment& env) {
  const auto snapshot = env.path() / "snapshot.db";
  bench::MetricsSnapshotOptions options;
  options.days = kDays;
  options.seed = 90;
  const int64_t rows = bench::writeMetricsSnapshot(snapshot, options);
  auto manager = env.openDatabases();
  manager.setConfig("prometheusUsername", "bench");
  manager.setConfig("prometheusPassword", "bench-pw");
  std::string columns;
  for (const auto& column : schema::metricColumns()) {
    columns += (columns.empty() ? "" : ", ") + column;
  }
  manager.metricsPool().writeWithoutTransaction([&](SQLite::Database& db) {
    SQLite::Statement attach(db, "ATTACH DATABASE ? AS snapshot");
    attach.bind(1, snapshot.string());
    attach.exec();
    db.exec("INSERT INTO ZMETRIC (" + columns + ") SELECT " + columns + " FROM snapshot.ZMETRIC");
    db.exec("DETACH DATABASE snapshot");
  });
  std::printf("metrics.db: %lld rows over %d days\n", static_cast<long long>(rows), kDays);
}

// Keeps kIdleConnections open that never send; reopens those the server closes.
class IdleConnections {
 public:
  explicit IdleConnections(uint16_t port) : port_(port) {
    for (int i = 0; i < kIdleConnections; ++i)
      connections_.push_back(std::make_unique<RawClient>(port));
    keeper_ = std::thread([this] { keep(); });
  }
  ~IdleConnections() {
    stop_ = true;
    keeper_.join();
  }
  [[nodiscard]] int reopened() const { return reopened_; }

 private:
  void keep() {
    while (!stop_) {
      std::vector<pollfd> fds;
      for (const auto& connection : connections_)
        fds.push_back({connection->descriptor(), POLLIN, 0});
      ::poll(fds.data(), fds.size(), 200);
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        connections_[i] = std::make_unique<RawClient>(port_);
        ++reopened_;
      }
    }
  }

  uint16_t port_;
  std::vector<std::unique_ptr<RawClient>> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread keeper_;
};

double medianOf(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The database part of a scrape alone: the three reads and the text, in this process.
void measureDatabasePart(const testing::KestrinEnvironment& env) {
  auto manager = env.openDatabases();
  const MetricsRepository metrics(manager.metricsPool());
  std::vector<double> latencies;
  size_t bytes = 0;
  for (int i = 0; i < 500; ++i) {
    const auto begin = Clock::now();
    bytes = formatMetrics("bench", ServiceStatus{true, true}, readMetricsFigures(metrics)).size();
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  std::printf("reads + text in process: median %.3f ms (%zu bytes of metrics text)\n",
              medianOf(latencies), bytes);
}

void measure(uint16_t port, int clients, int scrapes) {
  std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = c; i < scrapes; i += clients) {
        const auto begin = Clock::now();
        const std::string response = RawClient::exchange(port, kRequest);
        perClient[static_cast<size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (!response.starts_with("HTTP/1.1 200 OK") ||
            response.find("content_caching_peak_throughput_bps") == std::string::npos) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> latencies;
  for (const auto& part : perClient) latencies.insert(latencies.end(), part.begin(), part.end());
  const double median = medianOf(latencies);
  const auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))];
  };
  std::printf(
      "clients %2d: %5zu scrapes  median %7.3f ms  p99 %7.3f ms  %8.1f scrapes/s  "
      "failures %d\n",
      clients, latencies.size(), median, at(0.99), latencies.size() / seconds, failures.load());
}

}  // namespace
}  // namespace tarnwell

namespace {

int runBenchmark(int argc, char** argv) {
  using namespace tarnwell;
  const int scrapes = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string tool = argc > 2 ? argv[2] : "script";
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  testing::KestrinEnvironment env;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  if (tool == "script")
    env.installStatusTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'");
  fillDatabase(env);
  const uint16_t port = testing::freePort();
  testing::DaemonProcess daemon({"--port", std::to_string(port)});
  if (daemon.firstErrorLine().find("listening") == std::string::npos) {
    std::fprintf(stderr, "daemon did not start: %s\n", daemon.standardError().c_str());
    return 1;
  }
  std::printf("status tool: %s; open-file limit %ld\n", tool.c_str(),
              static_cast<long>(files.rlim_cur));
  measureDatabasePart(env);
  IdleConnections idle(port);
  measure(port, 1, scrapes);
  measure(port, 20, scrapes);
  std::printf("idle connections held: %d (reopened after the idle timeout: %d)\n", kIdleConnections,
              idle.reopened());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return runBenchmark(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scrape benchmark failed: %s\n", error.what());
    return 1;
  }
}
