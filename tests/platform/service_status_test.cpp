#include "platform/service_status.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

TEST(ServiceStatus, ReadsOnlyBooleanMembersOfTheResultObject) {
  struct Case {
    const char* output;
    std::optional<ServiceStatus> expected;
  };
  const Case cases[] = {
      {R"({"result":{"Activated":true,"Active":true}})", ServiceStatus{true, true}},
      {R"({"result":{"Activated":true,"Active":false,"Other":1},"name":"x"})",
       ServiceStatus{true, false}},
      {R"({"result":{"Activated":false,"Active":false}})", ServiceStatus{false, false}},
      {R"({"result":{"Activated":true,"Active":"true"}})", std::nullopt},
      {R"({"result":{"Activated":true}})", std::nullopt},
      {R"({"result":[true,true]})", std::nullopt},
      {R"({"Activated":true,"Active":true})", std::nullopt},
      {R"([{"result":{"Activated":true,"Active":true}}])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseServiceStatus(c.output), c.expected) << c.output;
  }
}

}  // namespace
}  // namespace tarnwell
