/*
 * Entry point of kestrin. It parses the arguments and then prints help or the version, runs the
 * status check, runs one threshold check against the stored metrics, or serves Prometheus metrics
 * as a daemon. Checks end through nagiosExit, which does not return. The daemon checks its port
 * and credentials, starts a PrometheusServer whose generator reads the current metrics database on
 * each scrape, and then waits forever. Argument errors give exit status 3 for checks and 1 for the
 * daemon.
 */
#include "kestrin/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "data/queries/metrics_repository.h"
#include "data/store/config_store.h"
#include "data/store/database_manager.h"
#include "kestrin/checks.h"
#include "kestrin/current_metrics_database.h"
#include "kestrin/metrics_text.h"
#include "kestrin/prometheus_server.h"
#include "kestrin/text_pieces.h"
#include "platform/computer_name.h"
#include "platform/secret_store.h"
#include "platform/service_probe.h"

namespace tarnwell {
namespace {

constexpr const char* kVersion = "1.0";

// Messages and the metrics label name the machine; a machine without a name gets an empty one.
std::string hostDisplayName() { return computerName().value_or(std::string()); }

// The check of a threshold, or an unknown name: both open the databases first, and a failure
// to open them is reported as the check's UNKNOWN line.
DatabaseManager& openDatabasesForCheck() {
  // Exit status 3 and an UNKNOWN line make a stop while opening the databases look like any other
  // UNKNOWN check result; both are set before shared() is called.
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
    // A read that throws counts as no item; only a locked keyring is remembered, so the daemon can
    // say why the password is missing.
    password = SecretStore::exporterPassword().read();
  } catch (const SecretStoreError& error) {
    result.locked = error.failure() == SecretStoreFailure::locked;
  }
  if (!password) password = ConfigStore(manager).stored(config_keys::kPrometheusPassword);
  result.text = password.value_or("");
  return result;
}

// The figures of one scrape, read from the metrics database that is on disk now.
std::string generateMetrics(CurrentMetricsDatabase& database, std::stop_token stop) {
  // The stop token lets the server cancel the probe of a scrape.
  const auto probe = probeServiceStatus(std::move(stop));
  const ServiceStatus status = probe.status.value_or(ServiceStatus{});
  MetricsFigures figures;
  try {
    figures = readMetricsFigures(MetricsRepository(database.pool()));
  } catch (const std::exception& error) {
    // The failure text is kept in the figures handed to formatMetrics, so a failed read still
    // yields a scrape response.
    figures.failure = error.what();
  }
  return formatMetrics(hostDisplayName(), status, figures);
}

int runDaemon(const std::vector<std::string>& args) {
  DatabaseManager& manager = DatabaseManager::shared();
  const auto portFlag = flagValue(args, "--port");
  // --port overrides the configured port; the text is kept for the error message.
  const std::string portText =
      portFlag ? *portFlag : ConfigStore(manager).text(config_keys::kPrometheusPort);
  const auto port = parsePort(portText);
  if (!port) {
    std::cerr << "Error: Invalid port '" << portText << "'\n";
    return 1;
  }
  const ExporterPassword password = exporterPassword(manager);
  ExporterCredentials credentials{ConfigStore(manager).text(config_keys::kPrometheusUsername),
                                  password.text};
  // Tested before the general credentials check, so an empty password caused by a locked keyring
  // gets its own message.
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
  // Held by the generator lambda through shared ownership, so the database outlives this call and
  // every scrape uses the same object.
  auto database = std::make_shared<CurrentMetricsDatabase>(manager.metricsPool().path());
  // Lives until the process ends; the main thread only waits.
  auto* server = new PrometheusServer(
      *port, std::move(credentials),
      [database](std::stop_token stop) { return generateMetrics(*database, std::move(stop)); });
  try {
    server->start();
  } catch (const std::exception& error) {
    std::cerr << "Error: Failed to start server: " << error.what() << "\n";
    return 1;
  }
  // pause returns after each handled signal, so the loop keeps the main thread waiting; runDaemon
  // returns only on the errors above.
  for (;;) ::pause();
}

}  // namespace

const std::string& kestrin::usageText() {
  static const std::string text =
      "Usage: kestrin <check> [-w value] [-c value]\n"
      "       kestrin --daemon [--port N]\n"
      "\n"
      "Run monitoring checks against Content Caching Server metrics.\n"
      "\n"
      "Checks:\n"
      "  status         Service liveness (is Content Caching active?)\n"
      "  pressure       Cache pressure (Apple tiered scale 0-100%)\n"
      "  efficiency     Cache hit ratio (0-100%)\n"
      "  throughput     Peak 15-minute throughput (bits/sec)\n"
      "  rejected       Requests rejected in latest hour\n"
      "\n"
      "Options:\n"
      "  -w <value>     Warning threshold (overrides app Settings)\n"
      "  -c <value>     Critical threshold (overrides app Settings)\n"
      "  --help, -h     Show this help message\n"
      "  --version, -v  Show version\n"
      "\n"
      "Threshold format (Nagios standard):\n"
      "  60             Alert if value > 60\n"
      "  70:            Alert if value < 70 (for metrics where lower is worse)\n"
      "  ~:90           Alert if value > 90 (no minimum)\n"
      "  @10:20         Alert if value is inside 10-20\n"
      "\n"
      "Exit codes (Nagios plugin standard):\n"
      "  0  OK          Within thresholds\n"
      "  1  WARNING     Exceeded warning threshold\n"
      "  2  CRITICAL    Exceeded critical threshold\n"
      "  3  UNKNOWN     Error (database unavailable, invalid arguments)\n"
      "\n"
      "Default thresholds are read from the app's configuration database\n"
      "(set via Halvane > Settings > Warnings).\n";
  return text;
}

std::optional<std::string> flagValue(const std::vector<std::string>& args,
                                     const std::string& flag) {
  // Takes the argument right after the first occurrence of the flag; a flag at the end of the list
  // gives nothing. Example: {"pressure","-w","80"} with "-w" gives "80".
  const auto found = std::find(args.begin(), args.end(), flag);
  if (found == args.end() || found + 1 == args.end()) return std::nullopt;
  return *(found + 1);
}

int runKestrin(const std::vector<std::string>& argv) {
  const auto contains = [&argv](const char* option) {
    return std::find(argv.begin(), argv.end(), option) != argv.end();
  };
  // Help and version win wherever they appear among the arguments.
  if (contains("--help") || contains("-h")) {
    std::cout << kestrin::usageText();
    return 0;
  }
  if (contains("--version") || contains("-v")) {
    std::cout << "kestrin " << kVersion << "\n";
    return 0;
  }
  // Drops the program name; an empty argv gives no arguments.
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());
  if (args.empty()) {
    std::cerr << "Error: No check specified. Use --help for usage.\n";
    return 3;
  }
  const std::string& checkName = args.front();
  // Flags are looked up anywhere in args; the daemon and status paths do not use them.
  const auto warning = flagValue(args, "-w");
  const auto critical = flagValue(args, "-c");
  if (checkName == "--daemon") return runDaemon(args);
  // The status check needs neither the databases nor thresholds, and nagiosExit does not return,
  // so the code below never runs for it.
  if (checkName == "status") nagiosExit(statusCheck(probeServiceStatus(), hostDisplayName()));

  // Opened before the name is checked, so an unknown check still opens the databases and a failure
  // there is reported as UNKNOWN.
  DatabaseManager& manager = openDatabasesForCheck();
  const auto check = thresholdCheckNamed(checkName);
  if (!check) {
    std::cerr << "Error: Unknown check '" << checkName << "'. Use --help for usage.\n";
    return 3;
  }
  const ThresholdTexts thresholds =
      resolveThresholds(*check, warning, critical, ConfigStore(manager));
  const MetricsRepository metrics(manager.metricsPool());
  nagiosExit(thresholdCheck(*check, metrics, thresholds, hostDisplayName()));
}

}  // namespace tarnwell
