/*
 * Checks DeviceLookup's tables against fixed expected lists and names. The first test compares the
 * identifier order of mobileEntries and macEntries with kMobileOrder and kMacOrder split on "; ".
 * It also pins the sizes of the keyed mobile and mac lookups, keeps mac identifiers out of the
 * mobile lookup, and requires every name to be non-empty without doubled spaces. The second test
 * checks marketingName on sample identifiers, including misses for an unlisted identifier, wrong
 * letter case, a trailing space and an empty string.
 */
#include "data/queries/device_lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

// Expected order of mobileEntries, compared item by item. The order is the table's own rather than
// sorted, so a new identifier must be added here at the same position.
constexpr const char* kMobileOrder =
    "i386; x86_64; arm64; iPhone1,1; iPhone1,2; iPhone2,1; iPhone3,1; iPhone3,2; iPhone3,3; "
    "iPhone4,1; iPhone5,1; iPhone5,2; iPhone5,3; iPhone5,4; iPhone6,1; iPhone6,2; iPhone7,1; "
    "iPhone7,2; iPhone8,1; iPhone8,2; iPhone8,4; iPhone9,1; iPhone9,2; iPhone9,3; iPhone9,4; "
    "iPhone10,1; iPhone10,2; iPhone10,3; iPhone10,4; iPhone10,5; iPhone10,6; iPhone11,2; "
    "iPhone11,4; iPhone11,6; iPhone11,8; iPhone12,1; iPhone12,3; iPhone12,5; iPhone12,8; "
    "iPhone13,1; iPhone13,2; iPhone13,3; iPhone13,4; iPhone14,2; iPhone14,3; iPhone14,4; "
    "iPhone14,5; iPhone14,6; iPhone14,7; iPhone14,8; iPhone15,2; iPhone15,3; iPhone15,4; "
    "iPhone15,5; iPhone16,1; iPhone16,2; iPhone17,1; iPhone17,2; iPhone17,3; iPhone17,4; "
    "iPhone17,5; iPhone18,1; iPhone18,2; iPhone18,3; iPhone18,4; iPod1,1; iPod2,1; iPod3,1; "
    "iPod4,1; iPod5,1; iPod7,1; iPod9,1; iPad1,1; iPad1,2; iPad2,1; iPad2,2; iPad2,3; "
    "iPad2,4; iPad3,1; iPad3,2; iPad3,3; iPad2,5; iPad2,6; iPad2,7; iPad3,4; iPad3,5; "
    "iPad3,6; iPad4,1; iPad4,2; iPad4,3; iPad4,4; iPad4,5; iPad4,6; iPad4,7; iPad4,8; "
    "iPad4,9; iPad5,1; iPad5,2; iPad5,3; iPad5,4; iPad6,3; iPad6,4; iPad6,7; iPad6,8; "
    "iPad6,11; iPad6,12; iPad7,1; iPad7,2; iPad7,3; iPad7,4; iPad7,5; iPad7,6; iPad7,11; "
    "iPad7,12; iPad8,1; iPad8,2; iPad8,3; iPad8,4; iPad8,5; iPad8,6; iPad8,7; iPad8,8; "
    "iPad8,9; iPad8,10; iPad8,11; iPad8,12; iPad11,1; iPad11,2; iPad11,3; iPad11,4; iPad11,6; "
    "iPad11,7; iPad12,1; iPad12,2; iPad14,1; iPad14,2; iPad13,1; iPad13,2; iPad13,4; "
    "iPad13,5; iPad13,6; iPad13,7; iPad13,8; iPad13,9; iPad13,10; iPad13,11; iPad13,16; "
    "iPad13,17; iPad13,18; iPad13,19; iPad14,3; iPad14,4; iPad14,5; iPad14,6; iPad14,8; "
    "iPad14,9; iPad14,10; iPad14,11; iPad15,3; iPad15,4; iPad15,5; iPad15,6; iPad15,7; "
    "iPad15,8; iPad16,1; iPad16,2; iPad16,3; iPad16,4; iPad16,5; iPad16,6; Watch1,1; "
    "Watch1,2; Watch2,6; Watch2,7; Watch2,3; Watch2,4; Watch3,1; Watch3,2; Watch3,3; "
    "Watch3,4; Watch4,1; Watch4,2; Watch4,3; Watch4,4; Watch5,1; Watch5,2; Watch5,3; "
    "Watch5,4; Watch5,9; Watch5,10; Watch5,11; Watch5,12; Watch6,1; Watch6,2; Watch6,3; "
    "Watch6,4; Watch6,6; Watch6,7; Watch6,8; Watch6,9; Watch6,10; Watch6,11; Watch6,12; "
    "Watch6,13; Watch6,14; Watch6,15; Watch6,16; Watch6,17; Watch6,18; Watch7,1; Watch7,2; "
    "Watch7,3; Watch7,4; Watch7,5; Watch7,8; Watch7,9; Watch7,10; Watch7,11; Watch7,12; "
    "Watch7,13; Watch7,14; Watch7,15; Watch7,16; Watch7,17; Watch7,18; Watch7,19; Watch7,20; "
    "AppleTV2,1; AppleTV3,1; AppleTV3,2; AppleTV5,3; AppleTV6,2; AppleTV11,1; AppleTV14,1";

// Expected order of macEntries, following the same rules as kMobileOrder.
constexpr const char* kMacOrder =
    "Macmini9,1; MacBookAir10,1; MacBookPro17,1; MacBookPro18,4; MacBookPro18,3; "
    "MacBookPro18,2; MacBookPro18,1; iMac21,1; iMac21,2; Mac13,1; Mac13,2; Mac14,2; Mac14,7; "
    "Mac14,8; Mac14,13; Mac14,14; Mac14,12; Mac14,3; Mac14,15; Mac14,5; Mac14,9; Mac15,8; "
    "Mac15,6; Mac15,3; Mac14,6; Mac14,10; Mac15,9; Mac15,7; Mac15,4; Mac15,5; Mac15,12; "
    "Mac15,13; Mac15,14; Mac16,1; Mac16,2; Mac16,3; Mac16,5; Mac16,6; Mac16,7; Mac16,8; "
    "Mac16,9; Mac16,10; Mac16,11; Mac16,12; Mac16,13; Mac17,2; Mac17,3; Mac17,4; Mac17,5; "
    "Mac17,6; Mac17,7; Mac17,8; Mac17,9";

// Splits on the exact two-character "; ". For example, "a; b" gives {"a", "b"}, and text without a
// separator gives one item.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  // end + 2 steps past both characters of the separator.
  for (size_t end; (end = list.find("; ", start)) != std::string::npos; start = end + 2) {
    items.push_back(list.substr(start, end - start));
  }
  // The last item has no separator after it, so it is pushed after the loop.
  items.push_back(list.substr(start));
  return items;
}

// Copies each identifier into a std::string so the result compares directly with split's output.
std::vector<std::string> identifiers(std::span<const DeviceLookup::Entry> entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.emplace_back(entry.identifier);
  return result;
}

TEST(DeviceLookupTest, ListsHoldEveryIdentifierOnceInOrder) {
  EXPECT_EQ(identifiers(DeviceLookup::mobileEntries()), split(kMobileOrder));
  EXPECT_EQ(identifiers(DeviceLookup::macEntries()), split(kMacOrder));
  // Pins the sizes of the keyed lookups. A duplicated identifier in the entries would collapse
  // into one key and lower these counts.
  EXPECT_EQ(DeviceLookup::mobile().size(), 234u);
  EXPECT_EQ(DeviceLookup::mac().size(), 53u);
  for (const auto& entry : DeviceLookup::macEntries()) {
    EXPECT_FALSE(DeviceLookup::mobile().contains(std::string(entry.identifier)))
        << entry.identifier;
  }
  // Loops over both tables in one pass; each span is a cheap view copied by value.
  for (const auto entries : {DeviceLookup::mobileEntries(), DeviceLookup::macEntries()}) {
    for (const auto& entry : entries) {
      EXPECT_FALSE(entry.name.empty()) << entry.identifier;
      EXPECT_EQ(entry.name.find("  "), std::string_view::npos) << entry.identifier;
    }
  }
}

TEST(DeviceLookupTest, NamesOfIdentifiers) {
  const struct {
    const char* identifier;
    // nullopt marks an identifier that must have no name.
    std::optional<std::string> name;
  } cases[] = {
      {"i386", "iPhone Simulator"},
      {"x86_64", "iPhone Simulator"},
      {"arm64", "iPhone Simulator"},
      {"iPhone1,1", "iPhone"},
      {"iPhone9,1", "iPhone 7"},
      {"iPhone9,3", "iPhone 7"},
      {"iPhone10,3", "iPhone X Global"},
      {"iPhone10,6", "iPhone X GSM"},
      {"iPhone12,8", "iPhone SE 2nd Gen"},
      {"iPhone15,2", "iPhone 14 Pro"},
      {"iPhone17,5", "iPhone 16e"},
      {"iPhone18,4", "iPhone Air"},
      {"iPod1,1", "1st Gen iPod"},
      {"iPad4,7", "iPad mini 3 (WiFi)"},
      {"iPad4,9", "iPad Mini 3 (China)"},
      {"iPad8,2", "iPad Pro 11 inch 3rd Gen (1TB, WiFi)"},
      {"iPad13,4", "iPad Pro 11 inch 5th Gen"},
      {"iPad13,5", "iPad Pro 11 inch 5th Gen"},
      {"iPad13,6", "iPad Pro 11 inch 5th Gen"},
      {"iPad13,7", "iPad Pro 11 inch 5th Gen"},
      {"iPad16,6", "iPad Pro 12.9 inch 7th Gen (WiFi+Cellular)"},
      {"Watch1,1", "Apple Watch 38mm case"},
      {"Watch7,11", "Apple Watch Series 10 46mm (GPS+Cellular)"},
      {"Watch7,18", "Apple Watch Series 11 46 mm"},
      {"Watch7,19", "Apple Watch Series 11 42mm (GPS + Cellular)"},
      {"AppleTV6,2", "Apple TV 4K"},
      {"AppleTV14,1", "Apple TV 4K 3rd Gen"},
      {"Macmini9,1", "Mac mini (M1, 2020)"},
      {"MacBookPro18,4", "MacBook Pro 14-inch (M1 Max, 2021)"},
      {"iMac21,1", "iMac 24-inch (M1, 2021) - 2 ports"},
      {"Mac14,2", "MacBook Air 13-inch (M2, 2022)"},
      {"Mac15,14", "Mac Studio (M3 Ultra, 2025)"},
      {"Mac17,5", "MacBook Neo (A18 Pro, 2026)"},
      {"Mac17,9", "MacBook Pro 14-inch (M5 Pro, 2026)"},
      {"MacBookPro11,1", std::nullopt},
      {"iphone15,2", std::nullopt},
      {"iPhone15,2 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // A nullopt case passes only when the lookup finds nothing.
    EXPECT_EQ(DeviceLookup::marketingName(c.identifier), c.name) << c.identifier;
  }
}

}  // namespace
}  // namespace tarnwell
