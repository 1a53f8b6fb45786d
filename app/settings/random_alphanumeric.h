#pragma once

#include <cstddef>
#include <string>

namespace tarnwell {

// `length` characters drawn uniformly from a-z, A-Z and 0-9 with the kernel's secure random
// source. Throws std::system_error when the kernel gives no random bytes.
[[nodiscard]] std::string randomAlphanumeric(std::size_t length);

}  // namespace tarnwell
