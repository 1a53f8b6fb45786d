#pragma once

namespace tarnwell {

// The fastest wired Ethernet link of this machine in Gbit/s: 10 when a physical, non-wireless
// Ethernet device under <root>/sys/class/net reports 10000 Mb/s or more, else 1. Any read
// failure counts as 1 and is not logged.
[[nodiscard]] double detectMaxLinkSpeed();

}  // namespace tarnwell
