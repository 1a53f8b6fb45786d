// A test program whose one failing check is a QTest wait: the test main must fail it.
#include <gtest/gtest.h>

#include <QTest>

namespace {

void waitForWhatNeverHolds() { QTRY_VERIFY_WITH_TIMEOUT(false, 50); }

TEST(QTestCheckFailure, AWaitThatNeverHolds) { waitForWhatNeverHolds(); }

}  // namespace
