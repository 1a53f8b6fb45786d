#include "data/queries/log_row_rules.h"

#include <array>
#include <cstring>

#include "platform/ascii_case.h"

namespace tarnwell::log_row_rules {
namespace {

// The text LIKE sees: up to the first NUL byte.
std::string_view likeText(std::string_view text) {
  return text.substr(0, ::strnlen(text.data(), text.size()));
}

// One character as LIKE's "_", SUBSTR and LENGTH step over it: a byte, and when it is a lead
// byte (0xC0 or above) the continuation bytes that follow it.
size_t skipCharacter(std::string_view text, size_t at) {
  if (static_cast<unsigned char>(text[at++]) >= 0xC0) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

// LIKE 'prefix%' over a NUL-free text: SQLite's LIKE folds ASCII case only.
bool startsLike(std::string_view text, std::string_view lowerPrefix) {
  return startsWithIgnoringAsciiCase(text, lowerPrefix);
}

// The URL substrings the content rules test, found in one walk over the lower-cased text.
namespace mark {
enum Bit : unsigned {
  itunesAssets = 1u << 0,
  ipa = 1u << 1,
  mobileAssets = 1u << 2,
  mobileAssetUpdate = 1u << 3,  // mobileasset_softwareupdate and its Mac and Mobile forms
  updateWord = 1u << 4,         // the rest of the "OS Updates" URL words
  icloud = 1u << 5,
};
}  // namespace mark

// `word` (four bytes or more) at `at`; the second byte is tested first, as most places fail there.
bool startsWithAt(std::string_view text, size_t at, std::string_view word) {
  return text.size() - at >= word.size() && text[at + 1] == word[1] &&
         std::memcmp(text.data() + at, word.data(), word.size()) == 0;
}

unsigned marksAt(std::string_view lower, size_t at) {
  constexpr std::array<std::string_view, 6> kSlashWords{"/082-", "/072-", "/089-",
                                                        "/093-", "/047-", "/122-"};
  switch (lower[at]) {
    case '/': {
      unsigned marks = startsWithAt(lower, at, "/itunes-assets/") ? mark::itunesAssets : 0u;
      for (const auto word : kSlashWords) {
        if (startsWithAt(lower, at, word)) marks |= mark::updateWord;
      }
      return marks;
    }
    case '.':
      return (startsWithAt(lower, at, ".ipa") ? mark::ipa : 0u) |
             (startsWithAt(lower, at, ".pkg") ? mark::updateWord : 0u);
    case 'm': {
      if (!startsWithAt(lower, at, "mobileasset")) return 0;
      const size_t after = at + 11;
      if (after >= lower.size()) return 0;
      unsigned marks = lower[after] == 's' ? mark::mobileAssets : 0u;
      const size_t next = skipCharacter(lower, after);
      for (const auto word : {"softwareupdate", "macsoftwareupdate", "mobilesoftwareupdate"}) {
        if (startsWithAt(lower, next, word)) marks |= mark::mobileAssetUpdate;
      }
      return marks;
    }
    case 's':
      return startsWithAt(lower, at, "systemassets") || startsWithAt(lower, at, "softwareupdate")
                 ? mark::updateWord
                 : 0u;
    case 'p':
      return startsWithAt(lower, at, "patches") ? mark::updateWord : 0u;
    case 'r':
      return startsWithAt(lower, at, "recoveryos") ? mark::updateWord : 0u;
    case 'i':
      return startsWithAt(lower, at, "icloud") ? mark::icloud : 0u;
    default:
      return 0;
  }
}

unsigned urlMarks(std::string_view url) {
  thread_local std::string lower;
  lower.assign(url);
  for (char& c : lower) c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
  unsigned marks = 0;
  for (size_t at = 0; at < lower.size(); ++at) marks |= marksAt(lower, at);
  return marks;
}

// LENGTH(text): characters up to the first NUL.
size_t characterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size() && text[at] != '\0'; at = skipCharacter(text, at)) ++count;
  return count;
}

// SUBSTR(text, start, length) for start >= 1: characters counted up to the first NUL.
std::string_view substring(std::string_view text, size_t start, size_t length) {
  text = likeText(text);
  size_t from = 0;
  for (size_t skipped = 1; skipped < start && from < text.size(); ++skipped) {
    from = skipCharacter(text, from);
  }
  size_t to = from;
  for (size_t taken = 0; taken < length && to < text.size(); ++taken) to = skipCharacter(text, to);
  return text.substr(from, to - from);
}

// INSTR(text, needle): the 1-based character position of the first match over all bytes, where
// every byte that is not a continuation byte starts a character; 0 when absent.
size_t characterPosition(std::string_view text, std::string_view needle) {
  size_t position = 1;
  for (size_t at = 0; text.size() - at >= needle.size();) {
    if (std::memcmp(text.data() + at, needle.data(), needle.size()) == 0) return position;
    ++position;
    do {
      ++at;
    } while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
  }
  return 0;
}

}  // namespace

std::string_view categoryName(ContentCategory category) {
  switch (category) {
    case ContentCategory::apps:
      return "Apps";
    case ContentCategory::osUpdates:
      return "OS Updates";
    case ContentCategory::iCloudData:
      return "iCloud Data";
    case ContentCategory::other:
      break;
  }
  return "Other";
}

ContentCategory contentCategory(const ContentFields& row) {
  if (row.url) {
    const std::string_view url = likeText(*row.url);
    const unsigned marks = urlMarks(url);
    if (marks & (mark::itunesAssets | mark::ipa)) return ContentCategory::apps;
    if ((marks & mark::mobileAssets) && !(marks & mark::mobileAssetUpdate)) {
      return ContentCategory::other;
    }
    if (marks & (mark::updateWord | mark::mobileAssetUpdate)) return ContentCategory::osUpdates;
    if ((marks & mark::icloud) || row.assetNamespace == "icloud" ||
        (url.starts_with('/') && characterCount(url) < 30)) {
      return ContentCategory::iCloudData;
    }
  } else if (row.assetNamespace == "icloud") {
    return ContentCategory::iCloudData;
  }
  if (row.clientType == "cloudd") return ContentCategory::iCloudData;
  if (row.clientType == "MobileAsset" || row.clientType == "idleassetsd" ||
      (row.userAgent && startsLike(likeText(*row.userAgent), "softwareupdated"))) {
    return ContentCategory::osUpdates;
  }
  if (row.clientType == "com.apple.appstored") return ContentCategory::apps;
  return ContentCategory::other;
}

std::string_view deviceFamily(std::optional<std::string_view> model) {
  if (!model) return "Unknown";
  const std::string_view text = likeText(*model);
  if (startsLike(text, "ipad")) return "iPad";
  if (startsLike(text, "iphone")) return "iPhone";
  if (startsLike(text, "mac") || startsLike(text, "imac")) return "Mac";
  if (startsLike(text, "watch")) return "Apple Watch";
  if (startsLike(text, "appletv")) return "Apple TV";
  if (model->empty()) return "Unknown";
  return "Other";
}

std::optional<std::string_view> afterPatches(std::string_view url, int length) {
  const size_t position = characterPosition(url, "/patches/");
  if (position == 0) return std::nullopt;
  return substring(url, position + 9, static_cast<size_t>(length));
}

std::string patchNumber(std::optional<std::string_view> url) {
  const auto raw = url ? afterPatches(*url, 10) : std::nullopt;
  if (!raw || characterCount(*raw) < 9) return "OTHER";
  const std::string_view fourth = substring(*raw, 4, 1);
  const std::string_view tenth = substring(*raw, 10, 1);
  if (fourth != "-" || (tenth != "/" && !tenth.empty())) return "OTHER";
  return std::string(substring(*raw, 1, 9));
}

}  // namespace tarnwell::log_row_rules
