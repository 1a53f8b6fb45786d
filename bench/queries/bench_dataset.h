#pragma once

#include <filesystem>

#include "data/store/database_manager.h"

namespace tarnwell::bench {

// Seconds since 2001-01-01 of the first generated row: 2024-01-01 00:00:00 UTC.
inline constexpr double kDatasetStart = 725760000.0;
inline constexpr int kDatasetDays = 90;

// Writes logs.db (`logRows` rows spread evenly over the 90 days, in time order) and metrics.db
// (one row an hour) into `folder`, with the production schema.
void generateDataset(const std::filesystem::path& folder, long logRows);

// The patch lookup the generated patch URLs are named against; some numbers stay unknown.
[[nodiscard]] OtaLookup benchPatchLookup();

}  // namespace tarnwell::bench
