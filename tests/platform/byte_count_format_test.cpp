#include "platform/byte_count_format.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(FormatFileSizeTest, DecimalUnitsWithTheirPrecision) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "Zero KB"},           {1, "1 byte"},           {999, "999 bytes"},
      {1000, "1 KB"},           {1500, "2 KB"},          {999499, "999 KB"},
      {999999, "1 MB"},         {1500000, "1.5 MB"},     {12345678, "12.3 MB"},
      {1000000000, "1 GB"},     {1234567890, "1.23 GB"}, {5000000000000, "5 TB"},
      {UINT64_MAX, "18.45 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatFileSize(bytes), text) << bytes;
}

}  // namespace
}  // namespace tarnwell
