#include "kestrin/prometheus_server.h"

#include <fcntl.h>
#include <pthread.h>

#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace tarnwell {
namespace {

using asio::ip::tcp;

// Child processes run on the queue (the status tool) must not inherit our sockets.
template <class Socket>
void closeOnExec(Socket& socket) {
  const int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

void writeStandardError(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const ExporterCredentials& credentials,
             const MetricsGenerator& generateMetrics)
      : socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        credentials_(credentials),
        generateMetrics_(generateMetrics) {}

  void start() {
    armDeadline();
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_),
                            [self](const asio::error_code& error, size_t length) {
                              self->received(error, length);
                            });
  }

 private:
  void armDeadline() {
    deadline_.expires_after(std::chrono::seconds(PrometheusServer::kIdleTimeoutSeconds));
    auto self = shared_from_this();
    deadline_.async_wait([self](const asio::error_code& error) {
      if (!error) self->close();
    });
  }

  void received(const asio::error_code& error, size_t length) {
    deadline_.cancel();
    if (error || length == 0) {
      close();
      return;
    }
    response_ = handleRequest(std::string_view(buffer_.data(), length), credentials_,
                              generateMetrics_);
    armDeadline();
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(response_),
                      [self](const asio::error_code&, size_t) {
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
  const MetricsGenerator& generateMetrics_;
  std::array<char, PrometheusServer::kMaxRequestBytes> buffer_{};
  std::string response_;
};

}  // namespace

class PrometheusServer::Impl {
 public:
  Impl(uint16_t port, ExporterCredentials credentials, MetricsGenerator generateMetrics)
      : port_(port),
        credentials_(std::move(credentials)),
        generateMetrics_(std::move(generateMetrics)),
        acceptor_(queue_),
        retryTimer_(queue_),
        work_(asio::make_work_guard(queue_)) {}

  ~Impl() {
    work_.reset();
    queue_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void start() {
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
    closeOnExec(acceptor_);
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
    if (error) {
      writeStandardError("Listener failed: " + error.message() + "\n");
      std::_Exit(1);
    }
    writeStandardError("Prometheus endpoint listening on port " + std::to_string(port_) + "\n");
    listening_.set_value(acceptor_.local_endpoint().port());
    accept();
  }

  void accept() {
    acceptor_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;
      if (error) {
        // Out of descriptors or a similar passing shortage: try again shortly instead of
        // spinning on the same error.
        retryTimer_.expires_after(std::chrono::milliseconds(100));
        retryTimer_.async_wait([this](const asio::error_code& waitError) {
          if (!waitError) accept();
        });
        return;
      }
      closeOnExec(socket);
      std::make_shared<Connection>(std::move(socket), credentials_, generateMetrics_)->start();
      accept();
    });
  }

  uint16_t port_;
  ExporterCredentials credentials_;
  MetricsGenerator generateMetrics_;
  asio::io_context queue_{1};
  tcp::acceptor acceptor_;
  tcp::endpoint endpoint_;
  asio::steady_timer retryTimer_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::promise<uint16_t> listening_;
  std::shared_future<uint16_t> listeningPort_ = listening_.get_future().share();
  std::thread thread_;
};

PrometheusServer::PrometheusServer(uint16_t port, ExporterCredentials credentials,
                                   MetricsGenerator generateMetrics)
    : impl_(std::make_unique<Impl>(port, std::move(credentials), std::move(generateMetrics))) {}

PrometheusServer::~PrometheusServer() = default;

void PrometheusServer::start() { impl_->start(); }

uint16_t PrometheusServer::waitUntilListening() const { return impl_->waitUntilListening(); }

}  // namespace tarnwell
