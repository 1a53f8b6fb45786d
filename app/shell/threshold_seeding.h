#pragma once

#include <functional>

#include "data/store/database_manager.h"

namespace tarnwell {

// Writes the default warning thresholds, sized to the link speed that `detectLinkSpeed` gives
// (Gbit/s), once: while `throughputWarning` has no value. Once it has one, nothing is read or
// written and the link speed is not detected.
void seedDefaultThresholds(const DatabaseManager& databases,
                           const std::function<double()>& detectLinkSpeed);

}  // namespace tarnwell
