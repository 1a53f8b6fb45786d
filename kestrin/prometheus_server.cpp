#include "kestrin/prometheus_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "data/store/busy_deadline.h"
#include "kestrin/shared_computation.h"

namespace tarnwell {
namespace {

using asio::ip::tcp;

void writeStandardError(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Every connection holds a descriptor; under the usual soft limit of 1,024 a crowd of idle
// sockets would leave new scrapes waiting in the backlog.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The two reads of a scrape, each shared by the scrapes that wait for it.
struct ScrapeReads {
  explicit ScrapeReads(ScrapeSources sources)
      : status(PrometheusServer::kStatusThreadName, std::move(sources.readStatus)),
        figures(PrometheusServer::kFiguresThreadName, std::move(sources.readFigures)),
        hostName(std::move(sources.hostName)) {}

  SharedComputation<ServiceStatus> status;
  SharedComputation<MetricsFigures> figures;
  std::function<std::string()> hostName;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const ExporterCredentials& credentials, ScrapeReads& reads)
      : socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        credentials_(credentials),
        reads_(reads) {}

  void start() {
    asio::error_code ignored;
    socket_.non_blocking(true, ignored);
    armDeadline();
    awaitRequestBytes();
  }

 private:
  void armDeadline() {
    deadline_.expires_after(std::chrono::seconds(PrometheusServer::kIdleTimeoutSeconds));
    deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
      if (!error) self->close();
    });
  }

  // Nothing is buffered while a connection is idle; bytes are read once they are there.
  void awaitRequestBytes() {
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this()](const asio::error_code& error) {
                         if (error) {
                           self->close();
                         } else {
                           self->readAvailable();
                         }
                       });
  }

  // The request is read until its header ends, up to kMaxRequestBytes, within the deadline.
  void readAvailable() {
    const size_t used = request_.size();
    request_.resize(PrometheusServer::kMaxRequestBytes);
    asio::error_code error;
    const size_t length =
        socket_.read_some(asio::buffer(request_.data() + used, request_.size() - used), error);
    request_.resize(used + length);
    if (used == 0 && length > 0) requestBegan_ = std::chrono::steady_clock::now();
    const bool complete =
        headerEnded(request_) || request_.size() == PrometheusServer::kMaxRequestBytes;
    if (error == asio::error::would_block || (!error && !complete)) {
      awaitRequestBytes();
      return;
    }
    deadline_.cancel();
    // A sender that stops early is judged on what it sent; nothing at all, or a broken
    // connection, gets no answer.
    if (request_.empty() || (error && error != asio::error::eof)) {
      close();
      return;
    }
    answer();
  }

  void answer() {
    auto response = responseWithoutMetrics(request_, credentials_);
    if (response) {
      std::string().swap(request_);
      send(std::move(*response));
      return;
    }
    // The scraper's clock runs from its request, not from the end of a slow arrival.
    const auto deadline = requestBegan_ + scrapeTimeBudget(request_);
    std::string().swap(request_);
    try {
      reads_.status.request(deliverTo(&Connection::status_), deadline);
      reads_.figures.request(deliverTo(&Connection::figures_), deadline);
    } catch (const std::exception& error) {
      // Short of threads or memory: answered as a scrape whose reads failed, and the next
      // scrape tries again.
      figures_ = unreadFigures(error.what());
      sendMetrics();
      return;
    }
    deadline_.expires_at(deadline);
    deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
      if (!error) self->sendMetrics();
    });
  }

  // A delivery of a read, called on its worker: stored on the queue, where the connection lives.
  template <typename Value>
  std::function<void(std::shared_ptr<const Value>)> deliverTo(
      std::optional<Value> Connection::*slot) {
    return [self = shared_from_this(), slot](std::shared_ptr<const Value> value) {
      auto executor = self->socket_.get_executor();
      asio::post(executor, [self, slot, value = std::move(value)] {
        (*self).*slot = *value;
        if (self->status_ && self->figures_) self->sendMetrics();
      });
    };
  }

  // Answers with what has been read by now, once: a read still under way is left to finish
  // for the scrapes that share it.
  void sendMetrics() {
    if (answered_) return;
    answered_ = true;
    send(metricsResponse(
        formatMetrics(reads_.hostName(), status_.value_or(ServiceStatus{}),
                      figures_.value_or(unreadFigures(std::string(kTimeRanOutMessage))))));
  }

  void send(std::string response) {
    response_ = std::move(response);
    armDeadline();
    asio::async_write(socket_, asio::buffer(response_),
                      [self = shared_from_this()](const asio::error_code&, size_t) {
                        self->deadline_.cancel();
                        self->close();
                      });
  }

  void close() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer deadline_;
  const ExporterCredentials& credentials_;
  ScrapeReads& reads_;
  std::string request_;
  std::chrono::steady_clock::time_point requestBegan_;
  std::optional<ServiceStatus> status_;
  std::optional<MetricsFigures> figures_;
  bool answered_ = false;
  std::string response_;
};

}  // namespace

class PrometheusServer::Impl {
 public:
  Impl(uint16_t port, ExporterCredentials credentials, ScrapeSources sources)
      : port_(port),
        credentials_(std::move(credentials)),
        reads_(std::move(sources)),
        acceptor_(queue_),
        retryTimer_(queue_),
        work_(asio::make_work_guard(queue_)) {}

  ~Impl() {
    work_.reset();
    queue_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    raiseDescriptorLimit();
    // Dual-stack where the machine has IPv6, else IPv4 only.
    asio::error_code error;
    acceptor_.open(tcp::v6(), error);
    if (!error) {
      acceptor_.set_option(asio::ip::v6_only(false), error);
      endpoint_ = tcp::endpoint(tcp::v6(), port_);
    }
    if (error) {
      if (acceptor_.is_open()) acceptor_.close(error);
      acceptor_.open(tcp::v4());
      endpoint_ = tcp::endpoint(tcp::v4(), port_);
    }
    // The status tool runs while connections are accepted: it must inherit none of them.
    const int fd = acceptor_.native_handle();
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    asio::post(queue_, [this] { listen(); });
    thread_ = std::thread([this] {
      // Linux keeps 15 characters of a thread name.
      const std::string name = std::string(kQueueLabel).substr(0, 15);
      pthread_setname_np(pthread_self(), name.c_str());
      queue_.run();
    });
  }

  uint16_t waitUntilListening() const { return listeningPort_.get(); }

 private:
  void listen() {
    asio::error_code error;
    acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint_, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (!error) acceptor_.non_blocking(true, error);
    if (error) {
      writeStandardError("Listener failed: " + error.message() + "\n");
      std::_Exit(1);
    }
    writeStandardError("Prometheus endpoint listening on port " + std::to_string(port_) + "\n");
    listening_.set_value(acceptor_.local_endpoint().port());
    awaitConnections();
  }

  void awaitConnections() {
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](const asio::error_code& error) {
      if (!error) acceptWaiting();
    });
  }

  // Takes every waiting connection, close-on-exec from the first moment.
  void acceptWaiting() {
    for (;;) {
      const int fd =
          ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        serve(fd);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        awaitConnections();
        return;
      }
      // Out of descriptors or a similar passing shortage: try again shortly instead of
      // spinning on the same error.
      retryTimer_.expires_after(std::chrono::milliseconds(100));
      retryTimer_.async_wait([this](const asio::error_code& waitError) {
        if (!waitError) acceptWaiting();
      });
      return;
    }
  }

  void serve(int fd) {
    tcp::socket socket(queue_);
    asio::error_code error;
    socket.assign(endpoint_.protocol(), fd, error);
    if (error) {
      ::close(fd);
      return;
    }
    std::make_shared<Connection>(std::move(socket), credentials_, reads_)->start();
  }

  uint16_t port_;
  ExporterCredentials credentials_;
  asio::io_context queue_{1};
  // After the queue: its workers stopped (their runs asked to end) before the queue goes away.
  ScrapeReads reads_;
  tcp::acceptor acceptor_;
  tcp::endpoint endpoint_;
  asio::steady_timer retryTimer_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::promise<uint16_t> listening_;
  std::shared_future<uint16_t> listeningPort_ = listening_.get_future().share();
  std::thread thread_;
};

PrometheusServer::PrometheusServer(uint16_t port, ExporterCredentials credentials,
                                   ScrapeSources sources)
    : impl_(std::make_unique<Impl>(port, std::move(credentials), std::move(sources))) {}

PrometheusServer::~PrometheusServer() = default;

void PrometheusServer::start() { impl_->start(); }

uint16_t PrometheusServer::waitUntilListening() const { return impl_->waitUntilListening(); }

}  // namespace tarnwell
