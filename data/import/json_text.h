#pragma once

#include <string>
#include <string_view>

namespace tarnwell {

enum class SlashEscape { keep, escape };

// Appends `text` as the body of a JSON string (no quotes). The system log tool writes "/" as
// "\/"; SlashEscape::escape reproduces that.
void appendJsonEscaped(std::string& out, std::string_view text,
                       SlashEscape slash = SlashEscape::keep);

}  // namespace tarnwell
