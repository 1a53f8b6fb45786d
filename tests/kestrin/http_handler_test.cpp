/*
 * Tests the exporter's HTTP handling. responseWithoutMetrics picks a status from the request text
 * alone and returns an empty optional when metrics should be served; metricsResponse and
 * httpResponse build full responses. headerEnded tells when a received header is complete, and
 * scrapeTimeBudget shortens the work budget from a Prometheus timeout header. The cases compare
 * either status lines or exact response bytes, which pins down header order and lengths.
 */
#include "kestrin/http_handler.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

const ExporterCredentials kCredentials{"user", "pa:ss"};
// base64("user:pa:ss")
constexpr const char* kGoodToken = "dXNlcjpwYTpzcw==";

// An empty optional means the request passed every rule, so the fixed metrics body is served as a
// real scrape would be.
std::string respond(const std::string& request) {
  return responseWithoutMetrics(request, kCredentials).value_or(metricsResponse("metric 1\n\n"));
}

// Everything before the first CRLF; when there is none, find gives npos and substr returns the
// whole response.
std::string statusLine(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

// The cases show this precedence: a malformed request (400) beats a wrong method (405), which
// beats missing credentials (401), which beats a wrong path (404). For example, "GET /nope"
// without credentials gets 401 rather than 404, and a lowercase "get" with good credentials gets
// 405. Lines split only at CRLF, so an Authorization line after a bare LF is never found. Spaces
// and tabs around the line are allowed, but a double space after Basic is not.
TEST(HttpHandlerTest, RulesApplyInOrder) {
  // This line ends in its own CRLF, and each case adds one more to close the header.
  const std::string auth = std::string("Authorization: Basic ") + kGoodToken + "\r\n";
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 200 OK"},
      {"GET /metrics HTTP/1.1\r\nAUTHORIZATION: BASIC " + std::string(kGoodToken) + "\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {"GET /metrics HTTP/1.1\r\n \tAuthorization: Basic " + std::string(kGoodToken) +
           " \t\r\n\r\n",
       "HTTP/1.1 200 OK"},
      // Authorization text inside the request line does not begin a line.
      {"GET /metrics Authorization: Basic " + std::string(kGoodToken), "HTTP/1.1 401 Unauthorized"},
      {"GET /metrics HTTP/1.1\r\nAuthorization: Basic  " + std::string(kGoodToken) + "\r\n\r\n",
       "HTTP/1.1 401 Unauthorized"},
      {"GET /metrics HTTP/1.1\nAuthorization: Basic " + std::string(kGoodToken) + "\n\n",
       "HTTP/1.1 401 Unauthorized"},
      {"GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
      {"GET /nope HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
      {"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"get /metrics HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET\r\n" + auth + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET/metrics\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"", "HTTP/1.1 400 Bad Request"},
      {"GET /metrics HTTP/1.1\r\n" + auth + "\xff\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /metrics?x=1 HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 404 Not Found"},
      {"GET   /other\r\n" + auth, "HTTP/1.1 404 Not Found"},
  };
  for (const auto& c : cases) EXPECT_EQ(statusLine(respond(c.request)), c.status) << c.request;
}

// Every response carries Content-Length and Connection: close. Only the 401 adds WWW-Authenticate,
// and only the metrics response uses the version=0.0.4 text type; "Unauthorized\n" is 13 bytes.
TEST(HttpHandlerTest, ExactResponseBytes) {
  EXPECT_EQ(respond("GET /metrics HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 401 Unauthorized\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 13\r\n"
            "Connection: close\r\n"
            "WWW-Authenticate: Basic realm=\"Halvane\"\r\n"
            "\r\n"
            "Unauthorized\n");
  // The body is 8 characters plus two newlines, hence Content-Length 10.
  EXPECT_EQ(respond(std::string("GET /metrics HTTP/1.1\r\nAuthorization: Basic ") + kGoodToken +
                    "\r\n\r\n"),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            "Content-Length: 10\r\n"
            "Connection: close\r\n"
            "\r\n"
            "metric 1\n\n");
  EXPECT_EQ(respond("PUT / HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 19\r\nConnection: close\r\n\r\nMethod Not Allowed\n");
  // "x" has no method and path, so it gets 400 before any credential check.
  EXPECT_EQ(respond("x\r\n"),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 12\r\nConnection: close\r\n\r\nBad Request\n");
  // A request without the header-ending empty line is still answered, here with 404 for an unknown
  // path.
  EXPECT_EQ(respond(std::string("GET /x HTTP/1.1\r\nAuthorization: Basic ") + kGoodToken),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 10\r\nConnection: close\r\n\r\nNot Found\n");
}

// "h", a two-byte UTF-8 character and "\n" add up to 4, so the length counts bytes, not
// characters.
TEST(HttpHandlerTest, ContentLengthCountsUtf8Bytes) {
  const auto response = httpResponse("200 OK", "h\xc3\xa9\n", "text/plain");
  EXPECT_NE(response.find("Content-Length: 4\r\n"), std::string::npos);
}

// A header ends at CRLF CRLF, at LF LF, or at LF followed by CRLF. A lone CR, "\r\r\n", or a last
// line with only one line ending leaves it open.
TEST(HttpHandlerTest, HeaderEndsAtTheFirstEmptyLine) {
  const struct {
    const char* received;
    bool ended;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"GET /metrics HTTP/1.1\r\n\r\n", true},
      {"GET /metrics HTTP/1.1\nHost: x\n\n", true},
      {"GET /metrics HTTP/1.1\nHost: x\r\n\r\n", true},
      {"GET /metrics HTTP/1.1\r\nAuthorization: Basic dXNl", false},
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n", false},
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r", false},
      {"GET /metrics HTTP/1.1\r\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(headerEnded(c.received), c.ended) << c.received;
}

// A shorter timeout scales to three quarters: 4 s gives 3000 ms and 0.5 s gives 375 ms. The header
// name matches in any case, and a tab may follow the colon. Zero, negative, infinite, NaN or
// suffixed values keep kScrapeTimeBudget.
TEST(HttpHandlerTest, ScrapeTimeBudgetFollowsAShorterScrapeTimeout) {
  using std::chrono::milliseconds;
  const struct {
    std::string headers;
    milliseconds budget;
  } cases[] = {
      {"", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: 4\r\n", milliseconds(3000)},
      {"x-prometheus-scrape-timeout-seconds:\t0.5 \r\n", milliseconds(375)},
      // The usual 10 s leaves the whole budget; longer or unreadable values change nothing.
      {"X-Prometheus-Scrape-Timeout-Seconds: 10\r\n", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: inf\r\n", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: 0\r\n", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: -3\r\n", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: nan\r\n", kScrapeTimeBudget},
      {"X-Prometheus-Scrape-Timeout-Seconds: 2s\r\n", kScrapeTimeBudget},
      // Only the header counts: not the body, not a header of another name.
      {"X-Prometheus-Scrape-Timeout-Seconds-Extra: 1\r\n", kScrapeTimeBudget},
      {"\r\nX-Prometheus-Scrape-Timeout-Seconds: 1\r\n", kScrapeTimeBudget},
  };
  for (const auto& c : cases) {
    // Each case appends its own empty line, so in the last case the timeout line follows an empty
    // line and counts as body.
    EXPECT_EQ(scrapeTimeBudget("GET /metrics HTTP/1.1\r\n" + c.headers + "\r\n"), c.budget)
        << c.headers;
  }
}

}  // namespace
}  // namespace tarnwell
