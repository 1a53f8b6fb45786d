#pragma once

#include <cstdint>

#include "tests/support/kestrin_process.h"

namespace tarnwell::bench {

// Fills metrics.db of `env` with a snapshot of `days` days from the shared generator and sets the
// exporter's credentials to "bench" and "bench-pw"; returns the rows written.
int64_t fillBenchMetricsDatabase(const testing::KestrinEnvironment& env, int days);

}  // namespace tarnwell::bench
