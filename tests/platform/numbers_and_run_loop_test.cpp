// Locale-free numbers, the beep counter, delayed and main-thread calls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "platform/numbers/number_format.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/event_wait.h"

namespace {

// A user locale with a decimal comma must not leak into data texts.
class CommaLocale {
 public:
  // Both Qt's default locale and the C numeric locale are switched to German, so formatting that
  // followed either would produce a decimal comma.
  CommaLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale may return null. The text is copied because a later setlocale call may overwrite
    // the string it points to.
    saved_ = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be absent; Qt's default is set anyway
  }
  // Restores the C locale for Qt and the saved C numeric locale, so later tests see neither German
  // setting.
  ~CommaLocale() {
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, saved_.c_str());
  }

 private:
  std::string saved_;
};

TEST(NumberFormat, FixedNotationRoundsLikePrintfInTheCLocale) {
  CommaLocale comma;
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.5, 0, "0"},      {1.5, 0, "2"},        {2.5, 0, "2"},         {59.6, 0, "60"},
      {59.4, 0, "59"},    {-2.5, 0, "-2"},      {3.14159, 6, "3.141590"}, {-51919.0, 6, "-51919.000000"},
      {0.05, 1, "0.1"},   {12.25, 1, "12.2"},   {1e21, 0, "1000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
      {std::numeric_limits<double>::infinity(), 2, "inf"},
  };
  // Exact halves round to even: 2.5 gives "2", -2.5 gives "-2", and 12.25 gives "12.2". 0.05 is
  // stored slightly above a half and so gives "0.1".
  for (const auto& c : cases)
    EXPECT_EQ(platform::formatFixed(c.value, c.decimals), c.text) << c.value << " %." << c.decimals << "f";
  EXPECT_EQ(platform::formatShortest(0.1), "0.1");
  EXPECT_EQ(platform::formatInteger(-1234567), "-1234567");
}

TEST(NumberFormat, ParsingIsStrictAndLocaleFree) {
  CommaLocale comma;
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5},   {" -2.25 ", true, -2.25}, {"+3", true, 3},     {"1e3", true, 1000},
      {".5", true, 0.5},    {"1,5", false, 0},        {"", false, 0},      {"abc", false, 0},
      {"1.5x", false, 0},   {"--1", false, 0},        {"+-1", false, 0},   {"1 2", false, 0},
  };
  for (const auto& c : cases) {
    // v starts at -7 so a failed parse can be seen to leave the output untouched.
    double v = -7;
    EXPECT_EQ(platform::parseDouble(QString::fromLatin1(c.text), &v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -7) << c.text;
  }
  qint64 i = 0;
  EXPECT_TRUE(platform::parseInteger(u" 42 ", &i));
  EXPECT_EQ(i, 42);
  EXPECT_FALSE(platform::parseInteger(u"4.2", &i));
  // A value beyond the qint64 range must be rejected rather than wrapped.
  EXPECT_FALSE(platform::parseInteger(u"99999999999999999999", &i));
  // Round trip of every formatted value.
  for (double d : {0.1, -51919.0, 1.0 / 3.0, 123456.789}) {
    double back = 0;
    // The shortest text must parse back to exactly the same double.
    ASSERT_TRUE(platform::parseDouble(platform::formatShortest(d), &back));
    EXPECT_EQ(back, d);
  }
}

TEST(NumberFormat, LeadingValueReadsThePrefix) {
  EXPECT_DOUBLE_EQ(platform::leadingDoubleValue(u"  12.5 seconds"), 12.5);
  // Parsing stops at the comma, so "-3,7" reads as -3. Text with no leading number, and empty
  // text, read as 0.
  EXPECT_DOUBLE_EQ(platform::leadingDoubleValue(u"-3,7"), -3);
  EXPECT_DOUBLE_EQ(platform::leadingDoubleValue(u"+4"), 4);
  EXPECT_DOUBLE_EQ(platform::leadingDoubleValue(u"seconds"), 0);
  EXPECT_DOUBLE_EQ(platform::leadingDoubleValue(u""), 0);
}

TEST(RunLoop, BeepCountsAndCallsTheInstalledSound) {
  // The counter is shared by the whole process, so it is reset before counting.
  platform::resetBeepCountForTesting();
  int sounds = 0;
  platform::setBeepHandler([&] { ++sounds; });
  platform::beep();
  platform::beep();
  EXPECT_EQ(platform::beepCountForTesting(), 2);
  EXPECT_EQ(sounds, 2);
  // From a background thread the sound is made on the main thread.
  std::thread([] { platform::beep(); }).join();
  // The count rises at once on the calling thread, but the sound is made later on the main thread,
  // hence the wait.
  EXPECT_EQ(platform::beepCountForTesting(), 3);
  EXPECT_TRUE(testenv::waitUntil([&] { return sounds == 3; }));
  // With an empty handler, a beep still counts but makes no sound.
  platform::setBeepHandler({});
  platform::beep();
  EXPECT_EQ(platform::beepCountForTesting(), 4);
}

TEST(RunLoop, MainThreadCallsRunQueuedOnTheMainThread) {
  QThread* main = QCoreApplication::instance()->thread();
  bool ran = false;
  platform::runOnMainThread([&] { ran = true; });
  EXPECT_FALSE(ran);  // queued, never run inside the caller
  EXPECT_TRUE(testenv::waitUntil([&] { return ran; }));

  std::atomic<QThread*> where{nullptr};
  // Posted from a worker thread, the call must still run on the main thread.
  std::thread([&] { platform::runOnMainThread([&] { where = QThread::currentThread(); }); }).join();
  EXPECT_TRUE(testenv::waitUntil([&] { return where.load() != nullptr; }));
  EXPECT_EQ(where.load(), main);

  // A blocking call from a worker while the main thread turns its loop.
  std::atomic<bool> done{false};
  QThread* blockingRanOn = nullptr;
  std::thread worker([&] {
    // The worker blocks until the main thread runs the lambda, which happens while waitUntil turns
    // the main loop.
    platform::runOnMainThreadAndWait([&] { blockingRanOn = QThread::currentThread(); });
    done = true;
  });
  EXPECT_TRUE(testenv::waitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(blockingRanOn, main);
}

TEST(RunLoop, DelayedCallsWaitAndDieWithTheirContext) {
  bool ran = false;
  QElapsedTimer clock;
  clock.start();
  qint64 ranAfter = -1;
  platform::runAfterDelay(0.2, [&] {
    ran = true;
    ranAfter = clock.elapsed();
  });
  // A single pass of the event loop must not run a call that is due 0.2 s later.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(testenv::waitUntil([&] { return ran; }));
  // 190 ms leaves a little room for timer slack under the 200 ms delay.
  EXPECT_GE(ranAfter, 190);

  // A call whose context is gone is dropped.
  auto context = std::make_unique<QObject>();
  bool dropped = true;
  platform::runAfterDelay(0.05, [&] { dropped = false; }, context.get());
  std::atomic<bool> fromWorkerRan{false};
  std::thread([&] { platform::runAfterDelay(0.05, [&] { fromWorkerRan = true; }, context.get()); }).join();
  // The context dies before either 50 ms call is due, so both must be dropped. The later 200 ms
  // call shows that enough time has passed.
  context.reset();
  bool later = false;
  platform::runAfterDelay(0.2, [&] { later = true; });
  EXPECT_TRUE(testenv::waitUntil([&] { return later; }));
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(fromWorkerRan.load());

  // From a worker thread the delayed call runs on the main thread.
  std::atomic<QThread*> where{nullptr};
  std::thread([&] { platform::runAfterDelay(0.01, [&] { where = QThread::currentThread(); }); }).join();
  EXPECT_TRUE(testenv::waitUntil([&] { return where.load() != nullptr; }));
  // A delayed call made from a worker thread must run on the application's main thread.
  EXPECT_EQ(where.load(), QCoreApplication::instance()->thread());
}

}  // namespace
