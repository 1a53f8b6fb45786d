// What the status tool costs a scrape: sequential scrapes of `kestrin --daemon` with an instant
// fake status tool and with none, beside direct starts of the same tool from this process
// (posix_spawn, read its output, wait), measured in turns in one run. The tool's cost to a scrape
// is the median with the tool less the median without it, said in direct runs. Several kestrin
// programs (an older build, say) are measured in the same run.
//
//   build/bin/kestrin_tool_start_bench [scrapes=100] [kestrin program...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/kestrin_process.h"
#include "tests/support/socket_client.h"

extern char** environ;

namespace tarnwell {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kRequest =
    "GET /metrics HTTP/1.1\r\nHost: bench\r\nAuthorization: Basic YmVuY2g6YmVuY2gtcHc=\r\n\r\n";

double millisecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One start of `tool status --json` with its output on a pipe, read to its end and waited for.
double directRun(const std::filesystem::path& tool) {
  const auto begin = Clock::now();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot open a pipe");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string program = tool.string();
  std::string status = "status";
  std::string json = "--json";
  char* argv[] = {program.data(), status.data(), json.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buffer[4096];
  while (error == 0 && ::read(out[0], buffer, sizeof buffer) > 0) {
  }
  ::close(out[0]);
  if (error != 0 || ::waitpid(pid, nullptr, 0) != pid) {
    throw std::runtime_error("cannot run " + program);
  }
  return millisecondsSince(begin);
}

struct Daemon {
  explicit Daemon(const std::string& program)
      : port(testing::freePort()), process({program, "--daemon", "--port", std::to_string(port)}) {
    if (process.firstErrorLine().find("listening") == std::string::npos) {
      throw std::runtime_error("daemon did not start: " + process.standardError());
    }
  }

  double scrape() const {
    const auto begin = Clock::now();
    const std::string response = testing::RawClient::exchange(port, kRequest);
    if (!response.starts_with("HTTP/1.1 200 OK")) throw std::runtime_error("scrape failed");
    return millisecondsSince(begin);
  }

  uint16_t port;
  testing::BackgroundProcess process;
};

// Scrapes a daemon with the tool and one without it, and runs the tool directly, in turns.
void measure(const testing::KestrinEnvironment& env, const std::string& program, int scrapes) {
  const auto tool = env.path() / "system/usr/bin/AssetCacheManagerUtil";
  const auto without = env.path() / "without";
  std::filesystem::create_directories(without / "usr/bin");
  ::setenv("TARNWELL_SYSTEM_ROOT", without.c_str(), 1);
  const Daemon toolAbsent(program);
  ::setenv("TARNWELL_SYSTEM_ROOT", (env.path() / "system").c_str(), 1);
  const Daemon toolPresent(program);
  std::vector<double> present;
  std::vector<double> absent;
  std::vector<double> direct;
  for (int i = 0; i < scrapes; ++i) {
    present.push_back(toolPresent.scrape());
    absent.push_back(toolAbsent.scrape());
    direct.push_back(directRun(tool));
  }
  const double cost = medianOf(present) - medianOf(absent);
  std::printf(
      "%s\n  scrape, tool present %7.3f ms  no tool %7.3f ms  the tool alone %7.3f ms\n"
      "  the tool's cost to a scrape: %.3f ms = %.2f direct runs\n",
      program.c_str(), medianOf(present), medianOf(absent), medianOf(direct), cost,
      cost / medianOf(direct));
}

int runBenchmark(int argc, char** argv) {
  const int scrapes = argc > 1 ? std::atoi(argv[1]) : 100;
  std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
  if (programs.empty()) programs.emplace_back(KESTRIN_BINARY);
  testing::KestrinEnvironment env;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  {
    auto manager = env.openDatabases();
    manager.setConfig("prometheusUsername", "bench");
    manager.setConfig("prometheusPassword", "bench-pw");
  }
  env.installStatusTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'");
  std::printf("medians of %d sequential scrapes and direct runs\n", scrapes);
  for (const auto& program : programs) measure(env, program, scrapes);
  return 0;
}

}  // namespace
}  // namespace tarnwell

int main(int argc, char** argv) {
  try {
    return tarnwell::runBenchmark(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tool start benchmark failed: %s\n", error.what());
    return 1;
  }
}
