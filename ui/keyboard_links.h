#pragma once

class QLabel;

namespace tarnwell {

// Lets the keyboard reach the link of a rich-text label with one link: Tab stops on it once, and
// Return, Enter or Space opens it, as they press a focused button.
void reachLinkByKeyboard(QLabel& label);

}  // namespace tarnwell
