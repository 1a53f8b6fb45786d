#pragma once

#include "data/store/migrator.h"

namespace tarnwell::schema {

// The four steps of logs.db: v1_create_tables, v2_create_views, v3_create_database_updates,
// v4_create_config.
[[nodiscard]] Migrator logsMigrator();

// The two steps of metrics.db: v1_create_tables, v2_create_database_updates.
[[nodiscard]] Migrator metricsMigrator();

// The 40 columns of ZMETRIC, in table order.
[[nodiscard]] const std::vector<std::string>& metricColumns();

}  // namespace tarnwell::schema
