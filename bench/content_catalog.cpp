/*
 * Builds random requests for the cache benchmark. makeContent draws a roll from 0 to 99 and, by
 * whether a device is given and whether its family is "Mac", picks one of the per-kind builders
 * through cumulative thresholds. Each builder joins random hex, UUID-style and token pieces into a
 * path and draws a log-uniform size from its own range. hosted then adds the origin host to the
 * requested path and derives the https origin URL. Patch, restore and installer paths share the
 * skewed pickPatchNumber.
 */
#include "bench/content_catalog.h"

#include <cstdio>

namespace tarnwell::bench {

namespace {

constexpr const char* kPatchNumbers[] = {"012-34567", "052-18204", "072-41197", "082-70215",
                                         "089-22743", "093-05618", "047-93301", "122-48820",
                                         "032-61529", "002-94117"};
constexpr const char* kNamespaces[] = {
    "com.apple.clouddocs:iCloud.com.apple.CloudDocs", "com.apple.photos.cloud:CloudPhotoLibrary",
    "com.apple.backup:MobileBackup", "com.apple.notes:iCloud.com.apple.notes"};
constexpr const char* kAssetTypes[] = {
    "com_apple_MobileAsset_Font7", "com_apple_MobileAsset_TimeZoneUpdate",
    "com_apple_MobileAsset_DictionaryServices_dictionary2", "com_apple_MobileAsset_LinguisticData"};
constexpr char kHex[] = "0123456789abcdef";
constexpr char kTokenChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

// Each character is drawn on its own from the first `size` characters of `alphabet`, so `size`
// must not exceed the alphabet's length.
std::string randomText(RandomSource& random, size_t length, const char* alphabet, size_t size) {
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[random.below(size)];
  return text;
}

std::string hex(RandomSource& random, size_t length) {
  return randomText(random, length, kHex, 16);
}

// Groups of 8, 4, 4, 4 and 12 random hex digits joined by dashes: the UUID text layout, without
// any version bits.
std::string uuid(RandomSource& random) {
  std::string text;
  for (const size_t length : {8, 4, 4, 4, 12}) {
    if (!text.empty()) text += '-';
    text += hex(random, length);
  }
  return text;
}

// An asset on `host`; the cache's clients add the origin as "source", except iCloud's short paths.
Content hosted(ContentKind kind, const std::string& path, const std::string& host, int64_t size,
               const char* sourceSeparator = "?") {
  Content content;
  content.kind = kind;
  // For path "/a" and host "h" this gives "/a?source=h". iCloudContent passes "&" because its path
  // already holds "?o=".
  content.path = path + sourceSeparator + "source=" + host;
  // The origin URL never carries the added source part.
  content.originUrl = "https://" + host + path;
  content.size = size;
  return content;
}

Content appContent(RandomSource& random) {
  std::string path = "/itunes-assets/Purple1" + std::to_string(random.between(16, 26)) + "/v4";
  for (int level = 0; level < 3; ++level) path += "/" + hex(random, 2);
  path += "/" + uuid(random);
  path += "/pre-thinned" + std::to_string(random.between(1000000, 9999999));
  path += ".thinned.signed.dpkg.ipa";
  // The range runs from 2 MiB to 3 GiB. The LL on the upper bound keeps 3 << 30 from overflowing
  // int, which tops out just under 2 GiB.
  return hosted(ContentKind::app, path, "iosapps.itunes.apple.com",
                random.logUniform(2 << 20, 3LL << 30));
}

Content patchContent(RandomSource& random) {
  std::string path = "/v1/patches/" + pickPatchNumber(random);
  path += "/" + uuid(random);
  path += "/com_apple_MobileAsset_SoftwareUpdate/" + hex(random, 40) + ".zip";
  return hosted(ContentKind::osPatch, path, "updates.cdn-apple.com",
                random.logUniform(40 << 20, 7LL << 30));
}

Content restoreContent(RandomSource& random, const Device& device) {
  std::string path = "/2024SpringFCS/fullrestores/" + pickPatchNumber(random);
  path += "/" + uuid(random);
  path += "/" + device.model + "_" + device.osVersion + "_" + device.build + "_Restore.ipsw";
  return hosted(ContentKind::osRestore, path, "updates.cdn-apple.com",
                random.logUniform(3LL << 30, 9LL << 30));
}

Content installerContent(RandomSource& random) {
  std::string path = "/content/downloads/" + std::to_string(random.between(10, 99));
  path += "/" + std::to_string(random.between(10, 99));
  path += "/" + pickPatchNumber(random);
  path += "/" + randomText(random, 34, kTokenChars, 62) + "/macOSUpd14.4.1.pkg";
  return hosted(ContentKind::macInstaller, path, "swcdn.apple.com",
                random.logUniform(500 << 20, 4LL << 30));
}

Content otherAssetContent(RandomSource& random) {
  std::string path = std::string("/mobileassets/") + random.pick(kAssetTypes);
  path += "/" + hex(random, 40) + ".zip";
  return hosted(ContentKind::otherAsset, path, "mesu.apple.com",
                random.logUniform(64 << 10, 60 << 20));
}

Content iCloudContent(RandomSource& random) {
  // Passing 64 lets this token use '_' and '-'. The second token passes 62 and keeps to letters
  // and digits.
  std::string path = "/B/" + randomText(random, 43, kTokenChars, 64);
  path += "/" + randomText(random, 12, kTokenChars, 62);
  path += "?o=" + hex(random, 24);
  Content content = hosted(ContentKind::iCloud, path, "cvws.icloud-content.com",
                           random.logUniform(4 << 10, 80 << 20), "&");
  // Only this kind sets assetNamespace; every other builder leaves it empty.
  content.assetNamespace = random.pick(kNamespaces);
  return content;
}

// iCloud clients also ask for short opaque paths without a host.
Content iCloudShortContent(RandomSource& random) {
  Content content;
  content.kind = ContentKind::iCloudShort;
  content.path = "/" + randomText(random, 20, kTokenChars, 62);
  // The origin host gets a number from between(10, 99) after "p", and the origin URL ends with the
  // same path the client asks for.
  content.originUrl = "https://p" + std::to_string(random.between(10, 99));
  content.originUrl += "-content.icloud.com" + content.path;
  content.size = random.logUniform(1 << 10, 8 << 20);
  return content;
}

}  // namespace

const std::string& pickPatchNumber(RandomSource& random) {
  // The vector is built once, on the first call, so the returned reference stays valid for the
  // whole run.
  static const std::vector<std::string> numbers(std::begin(kPatchNumbers), std::end(kPatchNumbers));
  // A few patches carry most of the update traffic.
  const size_t index = random.chance(0.6) ? random.below(3) : random.below(numbers.size());
  // There are ten numbers. Each of the first three is chosen with probability 0.6/3 + 0.4/10 =
  // 0.24, and each of the other seven with 0.04.
  return numbers[index];
}

Content makeContent(RandomSource& random, const Device* device) {
  // The thresholds are cumulative. Without a device, a roll of 60 fails the test against 55,
  // passes the one against 70, and gives otherAsset. The shares are 55, 15, 15 and 15 percent.
  const int roll = static_cast<int>(random.below(100));
  if (!device) {
    // Clients without a model are update daemons and iCloud helpers.
    if (roll < 55) return patchContent(random);
    if (roll < 70) return otherAssetContent(random);
    if (roll < 85) return iCloudShortContent(random);
    return iCloudContent(random);
  }
  // For the Mac family the shares are 30% app, 20% installer, 10% patch, 30% iCloud and 10% other
  // assets.
  if (device->family == "Mac") {
    if (roll < 30) return appContent(random);
    if (roll < 50) return installerContent(random);
    if (roll < 60) return patchContent(random);
    if (roll < 90) return iCloudContent(random);
    return otherAssetContent(random);
  }
  // Other devices get 35% app, 20% patch, 3% restore, 22% iCloud, 8% short iCloud and 12% other.
  // Restore is reached only here, since it names the file after the device's model, OS version and
  // build.
  if (roll < 35) return appContent(random);
  if (roll < 55) return patchContent(random);
  if (roll < 58) return restoreContent(random, *device);
  if (roll < 80) return iCloudContent(random);
  if (roll < 88) return iCloudShortContent(random);
  return otherAssetContent(random);
}

}  // namespace tarnwell::bench
