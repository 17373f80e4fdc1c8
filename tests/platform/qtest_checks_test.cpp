// A failed Qt Test check fails the test it is in (it would otherwise only end
// the test body early and pass), and a check that comes true in time passes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTimer>

namespace {

void neverTrue() { QTRY_VERIFY_WITH_TIMEOUT(false, 50); }
void neverEqual() { QTRY_COMPARE_WITH_TIMEOUT(1 + 1, 3, 50); }
void plainVerify() { QVERIFY(1 == 2); }
void plainCompare() { QCOMPARE(QStringLiteral("a"), QStringLiteral("b")); }

TEST(QtTestChecks, FailuresAreTestFailures) {
  EXPECT_FATAL_FAILURE(neverTrue(), "false still false after 50 ms");
  EXPECT_FATAL_FAILURE(neverEqual(), "still different after 50 ms");
  EXPECT_FATAL_FAILURE(plainVerify(), "1 == 2");
  EXPECT_FATAL_FAILURE(plainCompare(), "Which is: \"b\"");
}

TEST(QtTestChecks, WaitForEventsUntilTheConditionHolds) {
  bool fired = false;
  int count = 0;
  QTimer::singleShot(20, [&] { fired = true; count = 3; });
  QTRY_VERIFY_WITH_TIMEOUT(fired, 600000);
  QTRY_COMPARE(count, 3);
}

}  // namespace
