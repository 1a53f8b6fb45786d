// One client's scrapes of `kestrin --daemon`, one after another, with the status tool absent: the
// cost of a scrape itself. Several kestrin programs (an older build, say) run side by side and are
// scraped in turns of 100, so a machine whose speed drifts slows them alike; each program's median
// is printed, and the median of the per-turn ratios to the first program's.
//
//   build/bin/kestrin_sequential_scrape_bench [turns=30] [kestrin program...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/kestrin/bench_metrics_database.h"
#include "tests/support/kestrin_process.h"
#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScrapesPerTurn = 100;
const std::string kRequest =
    "GET /metrics HTTP/1.1\r\nHost: bench\r\nAuthorization: Basic YmVuY2g6YmVuY2gtcHc=\r\n\r\n";

// The value below which the share `q` of `values` lies.
double quantileOf(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

struct Daemon {
  std::string program;
  uint16_t port;
  std::unique_ptr<testing::BackgroundProcess> process;
  std::vector<double> milliseconds;  // every scrape
  std::vector<double> turnMedians;
};

void startDaemon(Daemon& daemon) {
  daemon.port = testing::freePort();
  daemon.process = std::make_unique<testing::BackgroundProcess>(
      std::vector<std::string>{daemon.program, "--daemon", "--port", std::to_string(daemon.port)});
  if (daemon.process->firstErrorLine().find("listening") == std::string::npos) {
    throw std::runtime_error("daemon did not start: " + daemon.process->standardError());
  }
}

// One turn of scrapes; a scrape that is not answered with the figures stops the benchmark.
void scrapeTurn(Daemon& daemon) {
  std::vector<double> turn;
  for (int i = 0; i < kScrapesPerTurn; ++i) {
    const auto begin = Clock::now();
    const std::string response = testing::RawClient::exchange(daemon.port, kRequest);
    turn.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    if (!response.starts_with("HTTP/1.1 200 OK") ||
        response.find("content_caching_peak_throughput_bps") == std::string::npos) {
      throw std::runtime_error(daemon.program + " answered: " + response);
    }
  }
  daemon.turnMedians.push_back(quantileOf(turn, 0.5));
  daemon.milliseconds.insert(daemon.milliseconds.end(), turn.begin(), turn.end());
}

void run(int turns, const std::vector<std::string>& programs) {
  testing::KestrinEnvironment env;
  const int64_t rows = bench::fillBenchMetricsDatabase(env, 90);
  std::vector<Daemon> daemons;
  daemons.reserve(programs.size());
  for (const auto& program : programs) daemons.push_back({program, 0, nullptr, {}, {}});
  for (auto& daemon : daemons) startDaemon(daemon);
  for (int t = 0; t < turns; ++t) {
    for (auto& daemon : daemons) scrapeTurn(daemon);
  }
  std::printf("metrics.db: %lld rows; %d turns of %d sequential scrapes each, status tool absent\n",
              static_cast<long long>(rows), turns, kScrapesPerTurn);
  for (const auto& daemon : daemons) {
    std::vector<double> ratios;
    for (size_t t = 0; t < daemon.turnMedians.size(); ++t) {
      ratios.push_back(daemon.turnMedians[t] / daemons.front().turnMedians[t]);
    }
    std::printf("median %6.3f ms  p90 %6.3f ms  ratio to the first %5.2f  %s\n",
                quantileOf(daemon.milliseconds, 0.5), quantileOf(daemon.milliseconds, 0.9),
                quantileOf(ratios, 0.5), daemon.program.c_str());
  }
}

}  // namespace
}  // namespace tarnwell

int main(int argc, char** argv) {
  try {
    const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty()) programs.emplace_back(KESTRIN_BINARY);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    tarnwell::run(turns, programs);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sequential scrape benchmark failed: %s\n", error.what());
    return 1;
  }
}
