#include "app/settings/observable_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

TEST(ObservableValue, ListenersRunOnlyOnRealChanges) {
  ObservableValue<int> value(60);
  std::vector<int> seen;
  value.onChange([&] { seen.push_back(value.value()); });
  value.set(60);
  value.set(15);
  value.set(15);
  value.set(60);
  EXPECT_EQ(seen, (std::vector<int>{15, 60}));
}

TEST(ObservableValue, HeldChangesAnnounceOnceWhenTheyEndDifferent) {
  ObservableValue<int> changed(60);
  ObservableValue<int> restored(60);
  int changedRuns = 0;
  int restoredRuns = 0;
  changed.onChange([&] { ++changedRuns; });
  restored.onChange([&] { ++restoredRuns; });
  changed.hold();
  restored.hold();
  changed.set(5);
  changed.set(30);
  restored.set(5);
  restored.set(60);
  EXPECT_EQ(changedRuns, 0);
  changed.release();
  restored.release();
  EXPECT_EQ(changedRuns, 1);
  EXPECT_EQ(restoredRuns, 0);
  EXPECT_EQ(changed.value(), 30);
}

TEST(ObservableValue, ACleaningHandlerLeavesLaterListenersTheFinalValue) {
  ObservableValue<std::string> port("9210");
  std::vector<std::string> handled;
  std::vector<std::string> shown;
  port.onChange([&] {
    handled.push_back(port.value());
    if (port.value() == "80a") port.set("80");
  });
  port.onChange([&] { shown.push_back(port.value()); });
  port.set("80a");
  EXPECT_EQ(handled, (std::vector<std::string>{"80a", "80"}));
  EXPECT_EQ(shown.back(), "80");
}

TEST(ObservableValue, NotANumberIsNotAChangeFromItself) {
  ObservableValue<double> level(std::nan(""));
  int runs = 0;
  level.onChange([&] { ++runs; });
  level.set(std::nan(""));
  EXPECT_EQ(runs, 0);
  level.set(60);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tarnwell
