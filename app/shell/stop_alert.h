#pragma once

namespace tarnwell {

// When Halvane must stop because its data cannot be opened, the reason is also shown in an alert
// before it exits: a user who started it from the desktop sees no standard error. Nothing is
// shown where no one could answer it (no screen, or another thread than the GUI's).
void showStopReasonsInAnAlert();

}  // namespace tarnwell
