#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bench/device_catalog.h"
#include "bench/random_source.h"

namespace tarnwell::bench {

// What a request fetches; each kind lands in its own content category of the dashboard.
enum class ContentKind { app, osPatch, osRestore, macInstaller, otherAsset, iCloud, iCloudShort };

// One asset: the path a client asks for, the origin it lives on and its size.
struct Content {
  ContentKind kind = ContentKind::app;
  std::string
      path;  // as requested from the cache, "?source=host" included where the client adds it
  std::string originUrl;  // what the cache fetches on a miss
  int64_t size = 0;
  std::optional<std::string> assetNamespace;  // the "[namespace:container]" part of iCloud replies
};

// A random asset fitting the device (none: a client that sent no model).
[[nodiscard]] Content makeContent(RandomSource& random, const Device* device);

// Patch numbers of the form 012-34567, fixed for the run.
[[nodiscard]] const std::string& pickPatchNumber(RandomSource& random);

}  // namespace tarnwell::bench
