// Real peers on loopback: promtool lints the served text, and a Prometheus server scrapes the
// daemon with Basic authentication, its password read from the session's secret service.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <iostream>
#include <map>
#include <thread>

#include "platform/secret_store.h"
#include "tests/support/kestrin_process.h"
#include "tests/support/socket_client.h"

namespace tarnwell {
namespace {

using testing::BackgroundProcess;
using testing::DaemonProcess;
using testing::KestrinEnvironment;
using testing::RawClient;

constexpr const char* kPassword = "kestrin-peer:pw";
// base64("scraper:kestrin-peer:pw")
constexpr const char* kToken = "c2NyYXBlcjprZXN0cmluLXBlZXI6cHc=";

// Two rows whose figures are worked out by hand below.
void fillDatabase(const KestrinEnvironment& env) {
  auto manager = env.openDatabases();
  manager.metricsPool().write([](SQLite::Database& db) {
    db.exec(
        "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOCLIENT, ZBYTESFROMORIGINTOCLIENT, "
        "ZBYTESFROMPEERTOCLIENT, ZBYTESFROMPARENTTOCHILD, ZBYTESPURGEDTOTAL, "
        "ZBYTESPURGEDYOUNGERTHAN7DAYS) VALUES (1000, 6000, 3000, 500, 500, 77, 1)");
    db.exec(
        "INSERT INTO ZMETRIC (ZCREATIONDATE, ZBYTESFROMCACHETOPEER, ZBYTESFROMORIGINTOCHILD) "
        "VALUES (5000, 2000, 1000)");
  });
  manager.setConfig("prometheusUsername", "scraper");
}

const std::map<std::string, std::string> kExpected = {
    {"content_caching_active", "1"},
    {"content_caching_activated", "1"},
    {"content_caching_bytes_from_cache_total", "8000"},
    {"content_caching_bytes_from_origin_total", "4000"},
    {"content_caching_bytes_from_peers_total", "500"},
    {"content_caching_bytes_from_parents_total", "500"},
    {"content_caching_bytes_to_clients_total", "9500"},
    {"content_caching_bytes_to_children_total", "1500"},
    {"content_caching_bytes_to_peers_total", "2000"},
    {"content_caching_bytes_purged_total", "77"},
    {"content_caching_pressure", "60"},
    {"content_caching_hit_ratio", "0.6154"},        // 8000 / 13000
    {"content_caching_peak_throughput_bps", "89"},  // 10000 bytes * 8 / 900 s
};

// A JSON string member, or empty when it is missing or not a string.
std::string text(simdjson::simdjson_result<simdjson::dom::element> value) {
  std::string_view found;
  if (value.get_string().get(found)) return {};
  return std::string(found);
}

std::string httpGet(uint16_t port, const std::string& target) {
  return testing::responseBody(
      RawClient::exchange(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
}

class PeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs the test session's D-Bus and keyring (scripts/run-tests)";
    }
    fillDatabase(env_);
    SecretStore::exporterPassword().store(kPassword);
    env_.installStatusTool("echo '{\"result\":{\"Activated\":true,\"Active\":true}}'");
    daemon_ =
        std::make_unique<DaemonProcess>(std::vector<std::string>{"--port", std::to_string(port_)});
    ASSERT_EQ(daemon_->firstErrorLine(),
              "Prometheus endpoint listening on port " + std::to_string(port_) + "\n");
  }

  KestrinEnvironment env_;
  uint16_t port_ = testing::freePort();
  std::unique_ptr<DaemonProcess> daemon_;
};

TEST_F(PeersTest, PromtoolAcceptsTheServedText) {
  const std::string response = RawClient::exchange(
      port_, std::string("GET /metrics HTTP/1.1\r\nAuthorization: Basic ") + kToken + "\r\n\r\n");
  ASSERT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
  const auto file = env_.path() / "metrics.txt";
  testing::writeFile(file, testing::responseBody(response));
  const auto lint =
      runProcess({"/bin/sh",
                  {"-c", "exec /usr/bin/promtool check metrics < \"$0\" 2>&1", file.string()},
                  OutputTarget::pipe(),
                  OutputTarget::null()});
  // Findings are printed for the record; the names themselves are fixed.
  std::cout << "promtool check metrics: exit " << lint.exitStatus << "\n"
            << lint.standardOutput << std::endl;
  EXPECT_TRUE(lint.succeeded()) << lint.standardOutput;
}

TEST_F(PeersTest, PrometheusScrapesWithBasicAuthAndHoldsTheDatabaseValues) {
  const uint16_t webPort = testing::freePort();
  const auto config = env_.path() / "prometheus.yml";
  testing::writeFile(config,
                     "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                     "scrape_configs:\n"
                     "  - job_name: kestrin\n    basic_auth:\n      username: scraper\n"
                     "      password: '" +
                         std::string(kPassword) +
                         "'\n"
                         "    static_configs:\n      - targets: ['127.0.0.1:" +
                         std::to_string(port_) +
                         "']\n"
                         "  - job_name: intruder\n    basic_auth:\n      username: scraper\n"
                         "      password: wrong\n"
                         "    static_configs:\n      - targets: ['127.0.0.1:" +
                         std::to_string(port_) + "']\n");
  BackgroundProcess prometheus({"/usr/bin/prometheus", "--config.file=" + config.string(),
                                "--storage.tsdb.path=" + (env_.path() / "tsdb").string(),
                                "--web.listen-address=127.0.0.1:" + std::to_string(webPort)},
                               env_.path() / "prometheus.log");

  simdjson::dom::parser parser;
  std::map<std::string, std::string> health;
  std::string intruderError;
  std::map<std::string, std::string> values;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         (health["kestrin"] != "up" || health["intruder"] != "down" ||
          values.size() < kExpected.size())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string body;
    try {
      body = httpGet(webPort, "/api/v1/targets");
    } catch (const std::exception&) {
      continue;  // not listening yet
    }
    simdjson::dom::element targets;
    if (parser.parse(body).get(targets)) continue;
    for (auto target : targets["data"]["activeTargets"].get_array()) {
      const std::string job = text(target["labels"]["job"]);
      health[job] = text(target["health"]);
      if (job == "intruder") intruderError = text(target["lastError"]);
    }
    if (health["kestrin"] != "up") continue;
    simdjson::dom::element query;
    if (parser
            .parse(httpGet(webPort,
                           "/api/v1/query?query=%7Bjob%3D%22kestrin%22%2C"
                           "__name__%3D~%22content_caching_.%2A%22%7D"))
            .get(query)) {
      continue;
    }
    for (auto sample : query["data"]["result"].get_array()) {
      EXPECT_EQ(text(sample["metric"]["host"]), "Test \"Host\"");
      values[text(sample["metric"]["__name__"])] = text(sample["value"].at(1));
    }
  }
  EXPECT_EQ(health["kestrin"], "up");
  EXPECT_EQ(health["intruder"], "down");
  EXPECT_NE(intruderError.find("401"), std::string::npos) << intruderError;
  EXPECT_EQ(values, kExpected);
  EXPECT_EQ(daemon_->standardError().find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace tarnwell
