#pragma once

namespace tarnwell {

// Halvane from its command line to the end of its event loop; gives the exit status.
[[nodiscard]] int runHalvane(int argc, char** argv);

}  // namespace tarnwell
