#pragma once

#include <string>
#include <string_view>

namespace tarnwell {

// A name from outside (an archive member's, say) as one line of text that cannot be mistaken for
// anything else: valid UTF-8 stays as it is; control characters, a backslash and bytes that are
// no UTF-8 are written as escapes (\n, \t, \\, \xNN), and so are the characters that break a
// line or reorder the text around them (the Unicode separators and direction controls, \uNNNN).
[[nodiscard]] std::string printableName(std::string_view name);

}  // namespace tarnwell
