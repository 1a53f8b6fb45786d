// Scrape latency and rate of `kestrin --daemon` over a metrics.db of 90 days of hourly rows,
// with 1 and with 20 concurrent clients while 1,000 idle connections are held open, the status
// tool absent and present. Each daemon starts as a service manager starts it, with a soft limit
// of 1,024 descriptors. Several kestrin programs (an older build, say) are measured in one run.
//
//   build/bin/kestrin_scrape_bench [scrapes=2000] [kestrin program...]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/kestrin/bench_metrics_database.h"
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

void fillDatabase(const testing::KestrinEnvironment& env) {
  const int64_t rows = bench::fillBenchMetricsDatabase(env, kDays);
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

// A configuration that stalls stops after this long, with the scrapes it managed.
constexpr auto kMeasureLimit = std::chrono::seconds(60);

// A scrape fails when it is not answered 200 with every family, or reports the service's state
// wrongly (a daemon out of descriptors cannot start the status tool).
void measure(uint16_t port, int clients, int scrapes, bool toolPresent) {
  const std::string active = std::string("content_caching_active{host=\"Test \\\"Host\\\"\"} ") +
                             (toolPresent ? "1" : "0");
  std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(clients));
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = c; i < scrapes && Clock::now() - start < kMeasureLimit; i += clients) {
        const auto begin = Clock::now();
        const std::string response = RawClient::exchange(port, kRequest);
        perClient[static_cast<size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (!response.starts_with("HTTP/1.1 200 OK") ||
            response.find("content_caching_peak_throughput_bps") == std::string::npos ||
            response.find(active) == std::string::npos) {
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

// One daemon of `program` with the status tool absent or present: 1 and 20 clients.
void measureDaemon(const testing::KestrinEnvironment& env, const std::string& program,
                   bool toolPresent, int scrapes) {
  const auto tool = env.path() / "system/usr/bin/AssetCacheManagerUtil";
  std::filesystem::remove(tool);
  if (toolPresent) {
    env.installStatusTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'");
  }
  const uint16_t port = testing::freePort();
  testing::BackgroundProcess daemon(
      {"/usr/bin/prlimit", "--nofile=1024:", program, "--daemon", "--port", std::to_string(port)});
  if (daemon.firstErrorLine().find("listening") == std::string::npos) {
    throw std::runtime_error("daemon did not start: " + daemon.standardError());
  }
  std::printf("\n%s, status tool %s\n", program.c_str(), toolPresent ? "present" : "absent");
  IdleConnections idle(port);
  measure(port, 1, scrapes, toolPresent);
  measure(port, 20, scrapes, toolPresent);
  std::printf("idle connections held: %d (reopened after the idle timeout: %d)\n", kIdleConnections,
              idle.reopened());
}

}  // namespace
}  // namespace tarnwell

namespace {

int runBenchmark(int argc, char** argv) {
  using namespace tarnwell;
  const int scrapes = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
  if (programs.empty()) programs.emplace_back(KESTRIN_BINARY);
  // This process holds the idle connections and the clients.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  testing::KestrinEnvironment env;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  fillDatabase(env);
  measureDatabasePart(env);
  for (const auto& program : programs) {
    for (const bool toolPresent : {false, true}) measureDaemon(env, program, toolPresent, scrapes);
  }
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
