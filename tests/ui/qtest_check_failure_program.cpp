// A test program whose one failing check is QTest's own: the test main must fail it.
#include <gtest/gtest.h>

#include <QTest>

namespace {

void checkWhatNeverHolds() { QVERIFY2(false, "a QTest check that never holds"); }

TEST(QTestCheckFailure, ACheckThatNeverHolds) { checkWhatNeverHolds(); }

}  // namespace
