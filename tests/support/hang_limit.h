#pragma once

namespace tarnwell::testing {

// How long a test waits for something that must happen. It only catches a hang: on a busy
// machine anything may take long, so no test reads more into a wait than that it ended.
inline constexpr int kHangLimitMs = 60'000;

}  // namespace tarnwell::testing
