#include "kestrin/kestrin_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "data/queries/metrics_repository.h"
#include "data/store/busy_deadline.h"
#include "data/store/config_store.h"
#include "data/store/database_manager.h"
#include "kestrin/checks.h"
#include "kestrin/command_line.h"
#include "kestrin/current_metrics_database.h"
#include "kestrin/exporter_authentication.h"
#include "kestrin/metrics_text.h"
#include "kestrin/prometheus_server.h"
#include "kestrin/termination_signal.h"
#include "kestrin/text_pieces.h"
#include "platform/computer_name.h"
#include "platform/secret_store.h"
#include "platform/service_probe.h"

namespace tarnwell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kVersion = "1.0";

// A plugin runner commonly gives a check 10 s and then reports its own time-out; whatever holds
// the database or the status tool, the check has said its line well before.
constexpr std::chrono::seconds kCheckBudget{8};

// Of a scrape's time, the status tool gets four fifths, so that what it says is in the answer;
// the database reads, running meanwhile, get all of it.
constexpr int kProbeShareFifths = 4;

// Messages and the metrics label name the machine; a machine without a name gets an empty one.
std::string hostDisplayName() { return computerName().value_or(std::string()); }

// The check of a threshold, or an unknown name: both open the databases first, and a failure
// to open them is reported as the check's UNKNOWN line.
DatabaseManager& openDatabasesForCheck() {
  DatabaseManager::setStopExitStatus(3);
  DatabaseManager::setStopReport([](const std::string& message) {
    const std::string line = formatCheckLine({NagiosStatus::unknown, message, {}});
    std::fwrite(line.data(), 1, line.size(), stdout);
  });
  return DatabaseManager::shared();
}

struct ExporterPassword {
  std::string text;
  bool locked = false;  // the keyring holds an item but is locked
};

// The protected-storage item, else the row an earlier build left; unreachable storage counts
// as no item. Never asks the user to unlock: the daemon runs without one.
ExporterPassword exporterPassword(const DatabaseManager& manager) {
  ExporterPassword result;
  std::optional<std::string> password;
  try {
    password = SecretStore::exporterPassword().read();
  } catch (const SecretStoreError& error) {
    result.locked = error.failure() == SecretStoreFailure::locked;
  }
  if (!password) password = manager.config().stored(config_keys::kPrometheusPassword);
  result.text = password.value_or("");
  return result;
}

std::chrono::milliseconds timeUntil(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::floor<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The tool's answer, or none (not available) when it does not come in time.
ServiceStatus serviceStatusBy(Clock::time_point deadline, std::stop_token stop) {
  const auto timeLimit = timeUntil(deadline);
  if (timeLimit.count() == 0) return {};
  return probeServiceStatus(std::move(stop),
                            std::min<std::chrono::milliseconds>(timeLimit, kServiceProbeTimeLimit))
      .status.value_or(ServiceStatus{});
}

// The figures of one scrape, read from the metrics database that is on disk now, by `deadline`.
MetricsFigures readFiguresBy(CurrentMetricsDatabase& database, Clock::time_point deadline) {
  try {
    const BusyDeadline busy(deadline);
    return readMetricsFigures(MetricsRepository(database.pool()));
  } catch (const std::exception& error) {
    return unreadFigures(error.what());
  }
}

// The tool's status and the database's figures are read on workers of the server's while it
// answers others; the host is named anew for each scrape.
ScrapeSources scrapeSources(const std::filesystem::path& metricsFile) {
  auto database = std::make_shared<CurrentMetricsDatabase>(metricsFile);
  return {
      .readStatus =
          [](const std::stop_token& stop, Clock::time_point deadline) {
            return serviceStatusBy(Clock::now() + timeUntil(deadline) * kProbeShareFifths / 5,
                                   stop);
          },
      .readFigures = [database](
                         const std::stop_token&,
                         Clock::time_point deadline) { return readFiguresBy(*database, deadline); },
      .hostName = hostDisplayName,
  };
}

// Serves until SIGTERM or SIGINT, then ends the tools that scrapes started and goes by that
// signal.
[[noreturn]] void serveUntilTerminated(std::unique_ptr<PrometheusServer> server,
                                       const TerminationSignal& termination) {
  const int signal = termination.wait();
  server.reset();
  std::fflush(nullptr);
  TerminationSignal::endBy(signal);
}

int runDaemon(const std::vector<std::string>& args) {
  DatabaseManager& manager = DatabaseManager::shared();
  const auto portFlag = flagValue(args, "--port");
  const std::string portText =
      portFlag ? *portFlag : manager.config().text(config_keys::kPrometheusPort);
  const auto port = parsePort(portText);
  // Port 0 would listen on a port the kernel picks, not the one configured and announced.
  if (!port || *port == 0) {
    std::cerr << "Error: Invalid port '" << portText << "'\n";
    return 1;
  }
  const ExporterPassword password = exporterPassword(manager);
  ExporterCredentials credentials{manager.config().text(config_keys::kPrometheusUsername),
                                  password.text};
  if (credentials.password.empty() && password.locked) {
    std::cerr << "Error: The keyring holding the Prometheus password is locked. Unlock it by "
                 "logging in to the desktop session.\n";
    return 1;
  }
  if (credentials.username.empty() || credentials.password.empty()) {
    std::cerr << "Error: Prometheus credentials not configured. Set username and password in "
                 "Halvane > Settings > Monitoring.\n";
    return 1;
  }
  if (!isUsableUsername(credentials.username)) {
    std::cerr << "Error: Invalid Prometheus username: it must not contain ':' or control "
                 "characters. Set it in Halvane > Settings > Monitoring.\n";
    return 1;
  }
  const TerminationSignal termination;
  auto server = std::make_unique<PrometheusServer>(*port, std::move(credentials),
                                                   scrapeSources(manager.metricsPool().path()));
  try {
    server->start();
  } catch (const std::exception& error) {
    std::cerr << "Error: Failed to start server: " << error.what() << "\n";
    return 1;
  }
  serveUntilTerminated(std::move(server), termination);
}

}  // namespace

int runKestrin(const std::vector<std::string>& argv) {
  const auto contains = [&argv](const char* option) {
    return std::find(argv.begin(), argv.end(), option) != argv.end();
  };
  if (contains("--help") || contains("-h")) {
    std::cout << kestrin::usageText();
    return 0;
  }
  if (contains("--version") || contains("-v")) {
    std::cout << "kestrin " << kVersion << "\n";
    return 0;
  }
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  if (args.empty()) {
    std::cerr << "Error: No check specified. Use --help for usage.\n";
    return 3;
  }
  const auto checkDeadline = Clock::now() + kCheckBudget;
  const std::string& checkName = args.front();
  const auto warning = flagValue(args, "-w");
  const auto critical = flagValue(args, "-c");
  if (checkName == "--daemon") return runDaemon(args);
  if (checkName == "status") {
    nagiosExit(statusCheck(probeServiceStatus({}, timeUntil(checkDeadline)), hostDisplayName()));
  }

  // Every wait for a lock, from opening the databases to the last read, shares one budget.
  const BusyDeadline busy(checkDeadline);
  DatabaseManager& manager = openDatabasesForCheck();
  const auto check = thresholdCheckNamed(checkName);
  if (!check) {
    std::cerr << "Error: Unknown check '" << checkName << "'. Use --help for usage.\n";
    return 3;
  }
  const ThresholdTexts thresholds = resolveThresholds(*check, warning, critical, manager.config());
  const MetricsRepository metrics(manager.metricsPool());
  nagiosExit(thresholdCheck(*check, metrics, thresholds, hostDisplayName()));
}

}  // namespace tarnwell
