#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarnwell::testing {

// An IPv4 address: `host` in host byte order (INADDR_LOOPBACK, INADDR_ANY), port 0 for any.
inline sockaddr_in ipv4Address(in_addr_t host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

// A raw TCP client on loopback, so requests go over the wire exactly as written.
class RawClient {
 public:
  explicit RawClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = ipv4Address(INADDR_LOOPBACK, port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { ::close(fd_); }

  void send(const std::string& bytes) const {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<size_t>(n);
    }
  }

  [[nodiscard]] int descriptor() const { return fd_; }

  void shutdownWrite() const { ::shutdown(fd_, SHUT_WR); }

  // Everything until the server closes, or what arrived when `timeout` ran out.
  [[nodiscard]] std::string readToEnd(
      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return received;
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return received;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closedByPeer_ = true;
        return received;
      }
      received.append(buffer, static_cast<size_t>(n));
    }
  }

  [[nodiscard]] bool closedByPeer() const { return closedByPeer_; }

  static std::string exchange(uint16_t port, const std::string& request) {
    RawClient client(port);
    client.send(request);
    return client.readToEnd();
  }

 private:
  int fd_;
  mutable bool closedByPeer_ = false;
};

// A port that was free a moment ago (the kernel's next ephemeral choice).
inline uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("cannot open a socket");
  sockaddr_in address = ipv4Address(INADDR_LOOPBACK, 0);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("cannot find a free port");
  return ntohs(address.sin_port);
}

// A listening TCP socket on every IPv4 address, held until scope end: a port some other program
// has taken. Port 0 lets the kernel choose. held() is false when the port was taken already.
class HeldPort {
 public:
  explicit HeldPort(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = ipv4Address(INADDR_ANY, port);
    socklen_t length = sizeof address;
    held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool held() const { return held_; }
  [[nodiscard]] uint16_t port() const { return port_; }

 private:
  int fd_;
  bool held_ = false;
  uint16_t port_ = 0;
};

// The body of an HTTP response (after the blank line).
inline std::string responseBody(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

}  // namespace tarnwell::testing
