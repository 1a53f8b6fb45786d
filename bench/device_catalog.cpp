#include "bench/device_catalog.h"

namespace tarnwell::bench {

namespace {

struct ModelInfo {
  const char* model;
  const char* hwModel;
};

struct FamilyInfo {
  const char* family;
  const char* osName;
  int weight;  // share of the population, in percent
  std::vector<ModelInfo> models;
  std::vector<const char*> versions;  // "version build"
};

const std::vector<FamilyInfo>& families() {
  static const std::vector<FamilyInfo> table = {
      {"iPhone",
       "iOS",
       38,
       {{"iPhone12,1", "N104AP"},
        {"iPhone13,2", "D53gAP"},
        {"iPhone14,2", "D63AP"},
        {"iPhone14,5", "D17AP"},
        {"iPhone14,7", "D27AP"},
        {"iPhone15,2", "D73AP"},
        {"iPhone15,3", "D74AP"},
        {"iPhone15,4", "D37AP"},
        {"iPhone16,1", "D83AP"},
        {"iPhone16,2", "D84AP"}},
       {"17.4.1 21E236", "17.3.1 21D61", "17.5 21F79", "16.7.7 20H330"}},
      {"iPad",
       "iOS",
       16,
       {{"iPad11,6", "J171aAP"},
        {"iPad12,1", "J181AP"},
        {"iPad13,4", "J517AP"},
        {"iPad13,18", "J271AP"},
        {"iPad14,1", "J310AP"},
        {"iPad14,3", "J617AP"}},
       {"17.4.1 21E236", "17.3.1 21D61", "16.7.7 20H330"}},
      {"Mac",
       "macOS",
       22,
       {{"Mac14,2", "J413AP"},
        {"Mac14,7", "J493AP"},
        {"Mac14,9", "J414sAP"},
        {"Mac15,3", "J504AP"},
        {"MacBookAir10,1", "J313AP"},
        {"MacBookPro18,3", "J314sAP"},
        {"Macmini9,1", "J274AP"},
        {"iMac21,1", "J456AP"},
        {"MacBookPro16,1", "J152fAP"}},
       {"14.4.1 23E224", "14.3.1 23D60", "13.6.6 22G630"}},
      {"AppleTV",
       "tvOS",
       8,
       {{"AppleTV6,2", "J105aAP"}, {"AppleTV11,1", "J305AP"}, {"AppleTV14,1", "J255AP"}},
       {"17.4 21L227", "17.3 21K646"}},
      {"Watch",
       "watchOS",
       10,
       {{"Watch6,1", "N187sAP"},
        {"Watch6,14", "N197sAP"},
        {"Watch7,3", "N207sAP"},
        {"Watch7,5", "N210AP"}},
       {"10.4 21T216", "10.3.1 21S71"}},
      {"Vision", "visionOS", 2, {{"RealityDevice14,1", "N301AP"}}, {"1.1.1 21O224"}},
      {"HomePod",
       "HomePod",
       3,
       {{"AudioAccessory5,1", "B520AP"}, {"AudioAccessory6,1", "B620AP"}},
       {"17.4 21L227"}},
      {"iPod", "iOS", 1, {{"iPod9,1", "N112AP"}}, {"15.8.2 19H384"}},
  };
  return table;
}

const FamilyInfo& pickFamily(RandomSource& random) {
  int roll = static_cast<int>(random.below(100));
  for (const FamilyInfo& family : families()) {
    if (roll < family.weight) return family;
    roll -= family.weight;
  }
  return families().front();
}

Device makeDevice(const FamilyInfo& family, RandomSource& random, size_t index) {
  const ModelInfo& model = family.models[random.below(family.models.size())];
  const std::string versionAndBuild = family.versions[random.below(family.versions.size())];
  const size_t space = versionAndBuild.find(' ');
  Device device;
  device.family = family.family;
  device.model = model.model;
  device.hwModel = model.hwModel;
  device.osName = family.osName;
  device.osVersion = versionAndBuild.substr(0, space);
  device.build = versionAndBuild.substr(space + 1);
  // Two subnets of one site: 192.168.1.0/24 for the first 200 devices, then 10.0.x.y.
  device.address =
      index < 200 ? "192.168.1." + std::to_string(20 + index)
                  : "10.0." + std::to_string(index / 250) + "." + std::to_string(1 + index % 250);
  return device;
}

}  // namespace

std::vector<Device> makeDevicePopulation(RandomSource& random, size_t count) {
  std::vector<Device> devices;
  devices.reserve(count);
  // One device of each family first, so every family occurs even in a small population.
  for (const FamilyInfo& family : families()) {
    if (devices.size() == count) break;
    devices.push_back(makeDevice(family, random, devices.size()));
  }
  while (devices.size() < count)
    devices.push_back(makeDevice(pickFamily(random), random, devices.size()));
  return devices;
}

}  // namespace tarnwell::bench
