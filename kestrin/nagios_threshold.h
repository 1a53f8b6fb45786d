#pragma once

#include <optional>
#include <string_view>

namespace tarnwell {

// One Nagios range: "60", "70:", "~:90", "@10:20".
struct NagiosThreshold {
  double start = 0;
  double end = 0;
  bool inside = false;

  // Nothing only for the empty text; a piece that does not read as a number counts as 0.
  [[nodiscard]] static std::optional<NagiosThreshold> parse(std::string_view text);

  // Outside [start, end] alerts, or inside it for an "@" range.
  [[nodiscard]] bool alerts(double value) const;
};

}  // namespace tarnwell
