#pragma once
// Qt Test's checks made GoogleTest checks. Our tests run under GoogleTest's
// runner, not QTest::qExec, so a failed Qt Test check would only leave the
// test body early, unreported, and the test would pass; QSKIP would report a
// pass. This header is included ahead of every test source (the build
// force-includes it), so the names below are ours wherever a test uses them:
//
//   QVERIFY, QVERIFY2, QCOMPARE, QCOMPARE_EQ/NE/LT/LE/GT/GE, QFAIL,
//   QVERIFY_THROWS_EXCEPTION, QVERIFY_THROWS_NO_EXCEPTION and
//   QVERIFY_EXCEPTION_THROWN   an ASSERT: a failure ends the test, as Qt's
//                              check does, with the expression in its message
//   QTRY_VERIFY[2][_WITH_TIMEOUT], QTRY_COMPARE[_EQ/NE/LT/LE/GT/GE][_WITH_TIMEOUT]
//                              wait for the condition (testenv::waitUntil,
//                              tests/support/event_wait.h), then assert it; the
//                              forms without a time-out wait testenv::kEventWait
//   QSKIP                      GTEST_SKIP: the test is reported as skipped
//
// Checks that only Qt's own runner can honour (QEXPECT_FAIL, and QFETCH and
// QTEST, which read the data of a data-driven test) do not compile.
#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <exception>
#include <ostream>

#include "tests/support/event_wait.h"

// GoogleTest shows a failed comparison's values: a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

#undef QVERIFY
#undef QVERIFY2
#undef QCOMPARE
#undef QCOMPARE_EQ
#undef QCOMPARE_NE
#undef QCOMPARE_LT
#undef QCOMPARE_LE
#undef QCOMPARE_GT
#undef QCOMPARE_GE
#undef QFAIL
#undef QSKIP
#undef QVERIFY_THROWS_EXCEPTION
#undef QVERIFY_THROWS_NO_EXCEPTION
#undef QVERIFY_EXCEPTION_THROWN
#undef QEXPECT_FAIL
#undef QFETCH
#undef QFETCH_GLOBAL
#undef QTEST
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GE_WITH_TIMEOUT

#define QVERIFY(statement) ASSERT_TRUE(static_cast<bool>(statement)) << #statement
#define QVERIFY2(statement, description) \
  ASSERT_TRUE(static_cast<bool>(statement)) << #statement << ": " << (description)
#define QCOMPARE(actual, expected) ASSERT_EQ(actual, expected)
#define QCOMPARE_EQ(lhs, rhs) ASSERT_EQ(lhs, rhs)
#define QCOMPARE_NE(lhs, rhs) ASSERT_NE(lhs, rhs)
#define QCOMPARE_LT(lhs, rhs) ASSERT_LT(lhs, rhs)
#define QCOMPARE_LE(lhs, rhs) ASSERT_LE(lhs, rhs)
#define QCOMPARE_GT(lhs, rhs) ASSERT_GT(lhs, rhs)
#define QCOMPARE_GE(lhs, rhs) ASSERT_GE(lhs, rhs)
#define QFAIL(message) FAIL() << (message)
#define QSKIP(statement, ...) GTEST_SKIP() << (statement)

// The statement (which may hold commas) must throw an exceptiontype.
#define QVERIFY_THROWS_EXCEPTION(exceptiontype, ...)                                  \
  do {                                                                                \
    bool vimmerlyThrew_ = false;                                                      \
    try {                                                                             \
      try {                                                                           \
        __VA_ARGS__;                                                                  \
      } catch (const exceptiontype&) {                                                \
        vimmerlyThrew_ = true;                                                        \
      }                                                                               \
    } catch (const std::exception& e) {                                               \
      FAIL() << #__VA_ARGS__ << " threw \"" << e.what() << "\", not " #exceptiontype; \
    } catch (...) {                                                                   \
      FAIL() << #__VA_ARGS__ << " threw something other than " #exceptiontype;        \
    }                                                                                 \
    if (!vimmerlyThrew_) FAIL() << #__VA_ARGS__ << " threw no " #exceptiontype;       \
  } while (false)
#define QVERIFY_EXCEPTION_THROWN(expression, exceptiontype) QVERIFY_THROWS_EXCEPTION(exceptiontype, expression)
#define QVERIFY_THROWS_NO_EXCEPTION(...)                                     \
  do {                                                                       \
    try {                                                                    \
      __VA_ARGS__;                                                           \
    } catch (const std::exception& e) {                                      \
      FAIL() << #__VA_ARGS__ << " threw \"" << e.what() << "\"";             \
    } catch (...) {                                                          \
      FAIL() << #__VA_ARGS__ << " threw";                                    \
    }                                                                        \
  } while (false)

#define QEXPECT_FAIL(...) static_assert(false, "QEXPECT_FAIL needs Qt Test's runner; mark the test DISABLED_ instead")
#define QFETCH(...) static_assert(false, "QFETCH needs Qt Test's runner; use a table of cases")
#define QFETCH_GLOBAL(...) static_assert(false, "QFETCH_GLOBAL needs Qt Test's runner; use a table of cases")
#define QTEST(...) static_assert(false, "QTEST needs Qt Test's runner; use a table of cases")

#define QTRY_VERIFY2_WITH_TIMEOUT(expr, description, timeout)                                         \
  do {                                                                                               \
    (void)testenv::waitUntil([&] { return static_cast<bool>(expr); }, (timeout));                    \
    ASSERT_TRUE(static_cast<bool>(expr)) << #expr << " still false after " << (timeout) << " ms: " \
                                         << (description);                                           \
  } while (false)
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", timeout)
#define QTRY_VERIFY2(expr, description) QTRY_VERIFY2_WITH_TIMEOUT(expr, description, testenv::kEventWait)
#define QTRY_VERIFY(expr) QTRY_VERIFY2_WITH_TIMEOUT(expr, "", testenv::kEventWait)

// Waits until lhs op rhs holds, then asserts it with GoogleTest's check of
// that operator, so a failure shows both values.
#define VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, op, check, timeout)                   \
  do {                                                                           \
    (void)testenv::waitUntil([&] { return static_cast<bool>((lhs)op(rhs)); }, (timeout)); \
    check(lhs, rhs) << "still not " #lhs " " #op " " #rhs " after " << (timeout) << " ms"; \
  } while (false)
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout) \
  VIMMERLY_TRY_COMPARE_IMPL(actual, expected, ==, ASSERT_EQ, timeout)
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(lhs, rhs, timeout) VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, ==, ASSERT_EQ, timeout)
#define QTRY_COMPARE_NE_WITH_TIMEOUT(lhs, rhs, timeout) VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, !=, ASSERT_NE, timeout)
#define QTRY_COMPARE_LT_WITH_TIMEOUT(lhs, rhs, timeout) VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, <, ASSERT_LT, timeout)
#define QTRY_COMPARE_LE_WITH_TIMEOUT(lhs, rhs, timeout) VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, <=, ASSERT_LE, timeout)
#define QTRY_COMPARE_GT_WITH_TIMEOUT(lhs, rhs, timeout) VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, >, ASSERT_GT, timeout)
#define QTRY_COMPARE_GE_WITH_TIMEOUT(lhs, rhs, timeout) VIMMERLY_TRY_COMPARE_IMPL(lhs, rhs, >=, ASSERT_GE, timeout)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, testenv::kEventWait)
#define QTRY_COMPARE_EQ(lhs, rhs) QTRY_COMPARE_EQ_WITH_TIMEOUT(lhs, rhs, testenv::kEventWait)
#define QTRY_COMPARE_NE(lhs, rhs) QTRY_COMPARE_NE_WITH_TIMEOUT(lhs, rhs, testenv::kEventWait)
#define QTRY_COMPARE_LT(lhs, rhs) QTRY_COMPARE_LT_WITH_TIMEOUT(lhs, rhs, testenv::kEventWait)
#define QTRY_COMPARE_LE(lhs, rhs) QTRY_COMPARE_LE_WITH_TIMEOUT(lhs, rhs, testenv::kEventWait)
#define QTRY_COMPARE_GT(lhs, rhs) QTRY_COMPARE_GT_WITH_TIMEOUT(lhs, rhs, testenv::kEventWait)
#define QTRY_COMPARE_GE(lhs, rhs) QTRY_COMPARE_GE_WITH_TIMEOUT(lhs, rhs, testenv::kEventWait)
