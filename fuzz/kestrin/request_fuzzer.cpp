/*
 * Feeds arbitrary bytes, up to the server's request size limit, to the request handler as one HTTP
 * request and checks the answer. Each answer must carry a known status line, a Content-Length
 * equal to its body size and no copy of the password.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrin/http_handler.h"
#include "kestrin/prometheus_server.h"

namespace {

const tarnwell::ExporterCredentials kCredentials{"user", "pa:ss"};

// Every answer is one of the five, framed with a Content-Length that matches its body.
void checkResponse(const std::string& response) {
  const size_t headerEnd = response.find("\r\n\r\n");
  if (headerEnd == std::string::npos) std::abort();
  const std::string_view head(response.data(), headerEnd);
  // The body is whatever follows the blank line that ends the head; 4 is the length of "\r\n\r\n".
  const size_t bodySize = response.size() - headerEnd - 4;
  if (head.find("Content-Length: " + std::to_string(bodySize) + "\r\n") == std::string::npos) {
    std::abort();
  }
  bool known = false;
  for (const char* status :
       {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 400 Bad Request\r\n", "HTTP/1.1 401 Unauthorized\r\n",
        "HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"}) {
    known = known || head.starts_with(status);
  }
  if (!known) std::abort();
  // The password never leaves the process.
  if (response.find(kCredentials.password) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > tarnwell::PrometheusServer::kMaxRequestBytes) return 0;
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  // When responseWithoutMetrics gives no response, a metrics response with a one-line body is
  // checked in its place, so that framing is checked too.
  checkResponse(tarnwell::responseWithoutMetrics(request, kCredentials)
                    .value_or(tarnwell::metricsResponse("m 1\n")));
  return 0;
}
