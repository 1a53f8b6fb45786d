#pragma once

namespace tarnwell {

// The two database files' names, in the data folder and in a dataset's folder alike.
inline constexpr const char* kLogsDatabaseFile = "logs.db";
inline constexpr const char* kMetricsDatabaseFile = "metrics.db";

}  // namespace tarnwell
