#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// Compares `actual` with a file under golden/; TARNWELL_UPDATE_GOLDEN=1 rewrites the file.
inline void expectGolden(const std::string& name, const std::string& actual) {
  const std::filesystem::path file = std::filesystem::path(TARNWELL_GOLDEN_DIR) / name;
  if (const char* update = std::getenv("TARNWELL_UPDATE_GOLDEN"); update && *update == '1') {
    writeFile(file, actual);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file))
      << file << " missing; run with TARNWELL_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, readFile(file)) << "differs from " << file;
}

}  // namespace tarnwell::testing
