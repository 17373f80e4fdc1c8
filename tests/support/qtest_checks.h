#pragma once
// Qt Test's checks made GoogleTest failures. Our tests run under GoogleTest's
// runner, not QTest::qExec, so a failed QVERIFY, QCOMPARE or QTRY_* would only
// leave the test body early, unreported, and the test would pass. This header
// is included ahead of every test source (the build force-includes it), so the
// names below are ours wherever a test uses them: each failure is an ASSERT
// (it ends the test, as Qt's check does) with the expression in its message.
//
// The QTRY_ forms wait for the condition, processing events, until it holds
// or the time-out passes, then check it once more.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <ostream>

// GoogleTest shows a failed comparison's values: a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

#undef QVERIFY
#undef QVERIFY2
#undef QCOMPARE
#undef QFAIL
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT

namespace vimmerly_test {
// The step between two looks at a condition that is not yet true.
inline constexpr int kTryStepMs = 10;
inline constexpr int kTryDefaultTimeoutMs = 5000;
}  // namespace vimmerly_test

#define QVERIFY(statement) ASSERT_TRUE(static_cast<bool>(statement)) << #statement
#define QVERIFY2(statement, description) \
  ASSERT_TRUE(static_cast<bool>(statement)) << #statement << ": " << (description)
#define QCOMPARE(actual, expected) ASSERT_EQ(actual, expected)
#define QFAIL(message) FAIL() << (message)

#define QTRY_VERIFY2_WITH_TIMEOUT(expr, description, timeout)                               \
  do {                                                                                     \
    const QDeadlineTimer vimmerlyTryDeadline_(timeout);                                    \
    while (!static_cast<bool>(expr) && !vimmerlyTryDeadline_.hasExpired())                 \
      QTest::qWait(vimmerly_test::kTryStepMs);                                             \
    ASSERT_TRUE(static_cast<bool>(expr))                                                   \
        << #expr << " still false after " << (timeout) << " ms" << ": " << (description); \
  } while (false)
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", timeout)
#define QTRY_VERIFY2(expr, description) \
  QTRY_VERIFY2_WITH_TIMEOUT(expr, description, vimmerly_test::kTryDefaultTimeoutMs)
#define QTRY_VERIFY(expr) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", vimmerly_test::kTryDefaultTimeoutMs)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                    \
  do {                                                                          \
    const QDeadlineTimer vimmerlyTryDeadline_(timeout);                         \
    while (!((actual) == (expected)) && !vimmerlyTryDeadline_.hasExpired())     \
      QTest::qWait(vimmerly_test::kTryStepMs);                                  \
    ASSERT_EQ(actual, expected) << "still different after " << (timeout) << " ms"; \
  } while (false)
#define QTRY_COMPARE(actual, expected) \
  QTRY_COMPARE_WITH_TIMEOUT(actual, expected, vimmerly_test::kTryDefaultTimeoutMs)
