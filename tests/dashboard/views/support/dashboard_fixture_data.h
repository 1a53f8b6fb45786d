#pragma once

#include <QDateTime>

#include "data/store/database_manager.h"

namespace tarnwell::testing {

// Fills a fresh pair of databases with a caching server's realistic traffic: metrics rows every
// 15 minutes with a daily curve from `start` to `end`, and a few thousand log transfers of
// every content type and device family in the same span. Deterministic for a given range.
void fillRealisticData(DatabaseManager& databases, const QDateTime& start, const QDateTime& end);

}  // namespace tarnwell::testing
