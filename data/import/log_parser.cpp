/*
 * Turns one raw log record into a LogEntry: parse copies the process and thread ids, converts the
 * time text with TimeText to seconds counted from kReferenceDateOffset past the Unix epoch, picks
 * the event kind by the first phrase the message contains and fills that kind's fields through RE2
 * patterns. match answers optional views into the message, so each field is copied into a string
 * before parse returns.
 */
#include "data/import/log_parser.h"

#include <date/date.h>
#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cmath>

#include "data/store/reference_time.h"

namespace tarnwell {
namespace {

// Six slots hold the whole match plus five groups, as many as extendedRequestPattern has.
constexpr size_t kMaxGroups = 6;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Empty when nothing matched or the index is past the groups; a group that took no part is already
// empty in the vector.
std::optional<std::string_view> group(const std::optional<LogParser::Groups>& groups,
                                      size_t index) {
  if (!groups || groups->size() <= index) return std::nullopt;
  return (*groups)[index];
}

std::optional<std::string> text(const std::optional<std::string_view>& view) {
  if (!view) return std::nullopt;
  return std::string(*view);
}

// A whole decimal integer; empty when it does not fit 64 bits.
std::optional<int64_t> decimal(std::optional<std::string_view> digits) {
  // from_chars must consume every digit: "12a" stops short and a 20-digit number overflows, and
  // both give empty; a leading "-" is read as a sign.
  if (!digits || digits->empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = digits->data() + digits->size();
  const auto [stop, status] = std::from_chars(digits->data(), end, value);
  if (status != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool containsIgnoringCase(std::string_view text, std::string_view lowerPart) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return contains(lowered, lowerPart);
}

// Fixed-layout reading of the export's time texts.
class TimeText {
 public:
  enum class Fraction { none, sixDigits, anyDigits };
  enum class Zone { basic, extended };  // +hhmm, or Z / +hh:mm

  explicit TimeText(std::string_view text) : text_(text) {}

  // Seconds since 2001-01-01 UTC when the whole text has the layout.
  std::optional<double> read(char separator, Fraction fraction, Zone zone) {
    // Each step must match at its position or the layout fails. With separator ' ', six fraction
    // digits and the basic zone, "YYYY-MM-DD hh:mm:ss.ffffff+0130" reads the local time, adds the
    // fraction and subtracts 5400 offset seconds.
    position_ = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') ||
        !number(2, day) || !literal(separator) || !number(2, hour) || !literal(':') ||
        !number(2, minute) || !literal(':') || !number(2, second)) {
      return std::nullopt;
    }
    double fractionSeconds = 0;
    if (fraction != Fraction::none && !readFraction(fraction, fractionSeconds)) {
      return std::nullopt;
    }
    int offsetSeconds = 0;
    // Trailing text after the zone rejects the whole layout, so the caller tries the next one.
    if (!readZone(zone, offsetSeconds) || position_ != text_.size()) return std::nullopt;
    const date::year_month_day ymd{date::year(year), date::month(static_cast<unsigned>(month)),
                                   date::day(static_cast<unsigned>(day))};
    // ok() rejects month 13 and day 31 of a 30-day month; hour 24 and second 60 are rejected too.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const int64_t days = date::sys_days(ymd).time_since_epoch().count();
    const int64_t unixSeconds =
        days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second - offsetSeconds;
    // The fraction is added after the integer sum, so integer arithmetic never cuts it.
    return static_cast<double>(unixSeconds - static_cast<int64_t>(kReferenceDateOffset)) +
           fractionSeconds;
  }

 private:
  bool number(int digits, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
      if (position_ >= text_.size() || text_[position_] < '0' || text_[position_] > '9') {
        return false;
      }
      value = value * 10 + (text_[position_++] - '0');
    }
    return true;
  }

  bool literal(char c) {
    if (position_ >= text_.size() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

  // Digits past the ninth are consumed but ignored, so ".1234567891" gives 123456789 / 10^9. The
  // six-digit layout takes exactly six, so ".12345" fails it and the next layout is tried.
  bool readFraction(Fraction fraction, double& seconds) {
    if (!literal('.')) return false;
    int64_t scaled = 0;
    int64_t scale = 1;
    size_t digits = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      if (digits < 9) {  // nanoseconds are the finest the export could mean
        scaled = scaled * 10 + (text_[position_] - '0');
        scale *= 10;
      }
      ++digits;
      ++position_;
    }
    if (digits == 0 || (fraction == Fraction::sixDigits && digits != 6)) return false;
    seconds = static_cast<double>(scaled) / static_cast<double>(scale);
    return true;
  }

  bool readZone(Zone zone, int& offsetSeconds) {
    offsetSeconds = 0;
    if (zone == Zone::extended && literal('Z')) return true;
    // The sign is looked at before literal consumes it. Extended "-05:30" gives -(5×3600 + 30×60)
    // = -19800 seconds; basic wants "-0530" with no colon, and only extended takes "Z".
    const bool negative = position_ < text_.size() && text_[position_] == '-';
    if (!literal('+') && !literal('-')) return false;
    int hours = 0, minutes = 0;
    if (!number(2, hours) || (zone == Zone::extended && !literal(':')) || !number(2, minutes) ||
        hours > 23 || minutes > 59) {
      return false;
    }
    offsetSeconds = (negative ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
  }

  std::string_view text_;
  size_t position_ = 0;
};

}  // namespace

LogEntry LogParser::parse(const RawLogEntry& raw) {
  LogEntry entry;
  entry.processId = raw.processID;
  entry.threadId = raw.threadID;
  if (raw.timestamp) entry.timestamp = isoToCoreDataTimestamp(*raw.timestamp);
  // A record without a message parses as empty text: no phrase or pattern matches and the entry
  // keeps no event type.
  const std::string_view message = raw.eventMessage ? *raw.eventMessage : std::string_view();

  // The id is the non-blank run after a leading "#"; an entry without one is later dropped by the
  // import.
  entry.requestId = text(group(match(requestIdPattern(), message), 1));

  // The first phrase found decides the kind, so a message with both "Received" and "response code
  // =" is a received event.
  if (contains(message, "Received")) {
    parseReceivedEvent(message, entry);
  } else if (contains(message, "Issuing outgoing")) {
    entry.eventType = "outgoing_request";
    if (auto url = group(match(outgoingUrlPattern(), message), 1)) entry.url = std::string(*url);
  } else if (contains(message, "response code =")) {
    parseResponseEvent(message, entry);
  } else if (contains(message, "returned to clients")) {
    parseTrafficSummaryEvent(message, entry);
  } else if (contains(message, "Asset") && contains(message, "cached length")) {
    parseCacheHitEvent(message, entry);
  }

  // A URL containing "icloud" in any case sets the namespace; a bracketed "[name:rest]" in the
  // message overrides it with the part before the colon.
  if (entry.url && containsIgnoringCase(*entry.url, "icloud")) entry.assetNamespace = "icloud";
  if (auto space = group(match(namespacePattern(), message), 1)) {
    entry.assetNamespace = std::string(*space);
  }
  entry.rawMessage = std::string(message);
  return entry;
}

double LogParser::isoToCoreDataTimestamp(std::string_view text) {
  using Fraction = TimeText::Fraction;
  using Zone = TimeText::Zone;
  TimeText time(text);
  // Layouts are tried in this order and the first that reads the whole text wins; a text none
  // reads gives 0, the reference instant itself.
  for (const auto& [separator, fraction, zone] :
       {std::tuple{' ', Fraction::sixDigits, Zone::basic},
        std::tuple{' ', Fraction::none, Zone::basic},
        std::tuple{'T', Fraction::anyDigits, Zone::extended},
        std::tuple{'T', Fraction::none, Zone::extended}}) {
    if (auto seconds = time.read(separator, fraction, zone)) return *seconds;
  }
  return 0;
}

std::optional<LogParser::Groups> LogParser::match(const re2::RE2& pattern, std::string_view text) {
  const int groupCount = std::min<int>(pattern.NumberOfCapturingGroups() + 1, kMaxGroups);
  std::array<re2::StringPiece, kMaxGroups> found;
  // UNANCHORED lets a pattern match anywhere; a leading ^ still ties it to the start.
  if (!pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                     re2::RE2::UNANCHORED, found.data(), groupCount)) {
    return std::nullopt;
  }
  Groups groups;
  groups.reserve(static_cast<size_t>(groupCount));
  for (int i = 0; i < groupCount; ++i) {
    const re2::StringPiece& piece = found[static_cast<size_t>(i)];
    groups.push_back(piece.data() ? std::optional(std::string_view(piece.data(), piece.size()))
                                  : std::nullopt);
  }
  return groups;
}

void LogParser::parseUserAgent(std::string_view userAgent, LogEntry& entry) {
  if (auto client = group(match(clientPattern(), userAgent), 1)) {
    entry.clientType = std::string(*client);
  }
  if (auto model = group(match(modelPattern(), userAgent), 1)) {
    entry.deviceModel = std::string(*model);
  }
  if (auto version = group(match(iosVersionPattern(), userAgent), 1)) {
    entry.osVersion = std::string(*version);
  }
}

void LogParser::parseReceivedEvent(std::string_view message, LogEntry& entry) {
  entry.eventType = "request_received";
  // The "from ip:port [agent]" form is tried first; size() > 5 guarantees index 5 exists.
  if (const auto extended = match(extendedRequestPattern(), message);
      extended && extended->size() > 5) {
    entry.clientIp = text((*extended)[2]);
    entry.clientPort = decimal((*extended)[3]);
    entry.userAgent = text((*extended)[4]);
    entry.url = text((*extended)[5]);
    if ((*extended)[4]) parseUserAgent(*(*extended)[4], entry);
    return;
  }
  const auto simple = match(simpleRequestPattern(), message);
  if (!simple || simple->size() <= 3) return;
  entry.userAgent = text((*simple)[2]);
  entry.url = text((*simple)[3]);
  // Here the agent is split at its first slash, so "App/1.2 x" gives type "App" and version "1.2
  // x"; an agent without a slash leaves both empty.
  const std::string_view agent = (*simple)[2].value_or(std::string_view());
  const size_t slash = agent.find('/');
  if (slash == std::string_view::npos) return;
  entry.clientType = std::string(agent.substr(0, slash));
  entry.osVersion = std::string(agent.substr(slash + 1));
}

void LogParser::parseResponseEvent(std::string_view message, LogEntry& entry) {
  entry.eventType = "response";
  // Either value may be missing or overflow; roleOf later drops a response without a byte count or
  // a 200, 206 or 304 code.
  if (auto code = group(match(responseCodePattern(), message), 1)) {
    entry.responseCode = decimal(code);
  }
  if (auto length = group(match(fileLengthPattern(), message), 1)) {
    entry.bytesTransferred = decimal(length);
  }
}

void LogParser::parseTrafficSummaryEvent(std::string_view message, LogEntry& entry) {
  entry.eventType = "traffic_summary";
  const auto summary = match(trafficSummaryPattern(), message);
  const auto amount = group(summary, 1);
  const auto unit = group(summary, 2);
  if (!amount || !unit) return;
  double value = 0;
  const char* end = amount->data() + amount->size();
  // "1.2.3" fits [\d.]+ but from_chars stops at the second dot, so no byte count is set.
  const auto [stop, status] = std::from_chars(amount->data(), end, value);
  if (status != std::errc() || stop != end) return;
  // "1.5 MB" gives 1.5 × 1048576 = 1572864 bytes.
  entry.bytesTransferred = convertToBytes(value, *unit);
}

void LogParser::parseCacheHitEvent(std::string_view message, LogEntry& entry) {
  entry.eventType = "cache_hit";
  entry.cacheStatus = "hit";
  const auto hit = match(cachedAssetPattern(), message);
  if (!hit || hit->size() <= 2) return;
  entry.url = text((*hit)[1]);
  entry.bytesTransferred = decimal((*hit)[2]);
}

std::optional<int64_t> LogParser::convertToBytes(double value, std::string_view unit) {
  double multiplier = 1;
  if (unit == "KB") multiplier = 1024.0;
  if (unit == "MB") multiplier = 1048576.0;
  if (unit == "GB") multiplier = 1073741824.0;
  // trunc drops a partial byte: 0.3 KB is 307.2 and becomes 307.
  const double product = std::trunc(value * multiplier);
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (!std::isfinite(product) || product >= 9223372036854775808.0 ||
      product < -9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(product);
}

const re2::RE2& LogParser::requestIdPattern() {
  // A function-local static is initialised once even when parse workers call this from several
  // threads.
  static const re2::RE2 pattern(R"(^#(\S+))");
  return pattern;
}

const re2::RE2& LogParser::extendedRequestPattern() {
  static const re2::RE2 pattern(
      R"(Received\s+(\w+)\s+request\s+from\s+([\d.]+):(\d+)\s+\[([^\]]+)\]\s+for\s+(\S+))");
  return pattern;
}

const re2::RE2& LogParser::simpleRequestPattern() {
  static const re2::RE2 pattern(R"re(Received\s+(\w+)\s+request\s+by\s+"([^"]+)"\s+for\s+(\S+))re");
  return pattern;
}

const re2::RE2& LogParser::responseCodePattern() {
  static const re2::RE2 pattern(R"(response code = (\d+))");
  return pattern;
}

const re2::RE2& LogParser::fileLengthPattern() {
  static const re2::RE2 pattern(R"(file length = (\d+))");
  return pattern;
}

const re2::RE2& LogParser::trafficSummaryPattern() {
  static const re2::RE2 pattern(R"(([\d.]+)\s*(GB|MB|KB|bytes)\s+returned to clients)");
  return pattern;
}

const re2::RE2& LogParser::cachedAssetPattern() {
  // The greedy .* makes "cached length" the last one in the message; group 1 is the first
  // non-blank run after "Asset".
  static const re2::RE2 pattern(R"(Asset\s+(\S+).*cached length (\d+))");
  return pattern;
}

const re2::RE2& LogParser::outgoingUrlPattern() {
  static const re2::RE2 pattern(R"(URL\s+(https?://\S+))");
  return pattern;
}

const re2::RE2& LogParser::clientPattern() {
  // Group 1 is the agent's start up to its first slash, which parseUserAgent stores as the client
  // type.
  static const re2::RE2 pattern(R"(^([^/]+)/([^\s]+))");
  return pattern;
}

const re2::RE2& LogParser::modelPattern() {
  static const re2::RE2 pattern(R"(model/(\S+))");
  return pattern;
}

const re2::RE2& LogParser::iosVersionPattern() {
  static const re2::RE2 pattern(R"(iOS/(\S+))");
  return pattern;
}

const re2::RE2& LogParser::namespacePattern() {
  static const re2::RE2 pattern(R"(\[([^:]+):([^\]]+)\])");
  return pattern;
}

}  // namespace tarnwell
