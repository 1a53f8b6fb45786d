#include "kestrin/nagios_threshold.h"

#include <limits>

#include "kestrin/text_pieces.h"

namespace tarnwell {
namespace {

double numberOrZero(std::string_view text) { return parseStrictDouble(text).value_or(0); }

}  // namespace

std::optional<NagiosThreshold> NagiosThreshold::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  NagiosThreshold range;
  if (text.front() == '@') {
    range.inside = true;
    text.remove_prefix(1);
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (!text.empty() && text.back() == ':') {
    range.start = numberOrZero(text.substr(0, text.size() - 1));
    range.end = kInfinity;
  } else if (text.starts_with("~:")) {
    range.start = -kInfinity;
    range.end = numberOrZero(text.substr(2));
  } else if (text.find(':') != std::string_view::npos) {
    const auto pieces = splitOnceDroppingEmpty(text, ':');
    range.start = pieces.empty() ? 0 : numberOrZero(pieces[0]);
    range.end = pieces.size() > 1 ? numberOrZero(pieces[1]) : 0;
  } else {
    range.end = numberOrZero(text);
  }
  return range;
}

bool NagiosThreshold::alerts(double value) const {
  if (inside) return start <= value && value <= end;
  return value < start || value > end;
}

}  // namespace tarnwell
