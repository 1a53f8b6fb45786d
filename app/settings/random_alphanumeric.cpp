#include "app/settings/random_alphanumeric.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <span>
#include <string_view>
#include <system_error>

namespace tarnwell {
namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The largest multiple of 62 that fits a byte: bytes at or above it are drawn again, so every
// character keeps the same chance.
constexpr unsigned kAcceptBelow = 256 / kAlphabet.size() * kAlphabet.size();

// Fills `bytes` from the kernel's secure source, waiting for it once at boot if need be.
void fillRandom(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string randomAlphanumeric(std::size_t length) {
  std::string text;
  text.reserve(length);
  std::array<unsigned char, 64> bytes{};
  while (text.size() < length) {
    fillRandom(bytes);
    for (const unsigned char byte : bytes) {
      if (byte < kAcceptBelow && text.size() < length) {
        text.push_back(kAlphabet[byte % kAlphabet.size()]);
      }
    }
  }
  return text;
}

}  // namespace tarnwell
