// The selection value, its two sentinels and its "{start, end}" text.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cstdlib>

#include "model/QVSSoundtrackSelection.h"
#include "tests/support/test_environment.h"

namespace {

constexpr double W = -51919.0;

TEST(QVSSoundtrackSelection, ParsesTextsAndFallsBackToNoneOnMalformedOnes) {
  const struct {
    QString text;
    QVSSoundtrackSelection expected;
  } cases[] = {
      {"{0.000000, 0.000000}", {0, 0, 0}},
      {"{1.5, 3}", {1.5, 3, 1.5}},
      {"{-51919.000000, -51919.000000}", QVSSoundtrackSelectionWholeTrack},
      {"{-51919, -51919}", QVSSoundtrackSelectionWholeTrack},
      {"{7.0, }", QVSSoundtrackSelectionNone},
      {"abc", QVSSoundtrackSelectionNone},
      {"{12.500000, 30.250000}", {12.5, 30.25, 17.75}},
      {"{2.000000, 10.000000}", {2, 10, 8}},
      {"{-51919, 3}", {W, 3, 3 - W}},  // only both numbers make the whole track
      {"{ 2, \t10}", {2, 10, 8}},       // leading white space skipped
      {"{{{3, 4}}}", {3, 4, 1}},         // every brace at both ends removed
      {"{3, 4, 5}", {3, 4, 1}},          // split at the first ", "; the leading number read
      {"{1e2, 2.5e1}", {100, 25, -75}},
      {"{.5, 1.}", {0.5, 1, 0.5}},
      {"{+2, -3}", {2, -3, -5}},
      {"{1,5, 2,5}", {1, 2, 1}},  // a decimal comma is no decimal separator
      {"{a, b}", {0, 0, 0}},      // no number reads as 0
      {"{3s, 4x}", {3, 4, 1}},
      {"{nan, inf}", {0, 0, 0}},   // no such numbers in a selection
      {"{1e999, 5}", {0, 5, 5}},   // beyond a double
      {"{, 5}", QVSSoundtrackSelectionNone},
      {"{2,10}", QVSSoundtrackSelectionNone},  // no ", "
      {"{2, 10", QVSSoundtrackSelectionNone},  // no "}"
      {"2, 10}", QVSSoundtrackSelectionNone},  // no "{"
      {"{1, }", QVSSoundtrackSelectionNone},
      {"{, }", QVSSoundtrackSelectionNone},  // shorter than 6
      {"", QVSSoundtrackSelectionNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QVSSoundtrackSelection s = QVSSoundtrackSelectionFromString(c.text);
    EXPECT_EQ(s.start, c.expected.start);
    EXPECT_EQ(s.end, c.expected.end);
    EXPECT_EQ(s.duration, c.expected.duration);
  }
}

TEST(QVSSoundtrackSelection, LongTextsParseInOnePass) {
  // Outside input: megabytes of braces must not take quadratic time.
  const QString braces = QString(4 << 20, '{') + "1, 2" + QString(4 << 20, '}');
  EXPECT_EQ(QVSSoundtrackSelectionFromString(braces), (QVSSoundtrackSelection{1, 2, 1}));
}

TEST(QVSSoundtrackSelection, TextsRoundTripAndSentinelsAreExact) {
  const struct {
    QVSSoundtrackSelection value;
    const char* text;
  } cases[] = {
      {{2, 10, 8}, "{2.000000, 10.000000}"},
      {{12.5, 30.25, 17.75}, "{12.500000, 30.250000}"},
      {QVSSoundtrackSelectionNone, "{0.000000, 0.000000}"},
      {QVSSoundtrackSelectionWholeTrack, "{-51919.000000, -51919.000000}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QVSStringFromSoundtrackSelection(c.value), c.text);
    EXPECT_EQ(QVSSoundtrackSelectionFromString(c.text), c.value);
  }

  const struct {
    QVSSoundtrackSelection value;
    bool none, whole;
  } sentinels[] = {
      {{0, 0, 0}, true, false},
      {{W, W, W}, false, true},
      {{0, 0, 1e-9}, false, false},
      {{W, W, 0}, false, false},  // what "{-51919, -51919}" would be without its rule
      {{-0.0, 0, 0}, true, false},
      {{5, 20, 15}, false, false},
  };
  for (const auto& s : sentinels) {
    EXPECT_EQ(s.value.isNone(), s.none);
    EXPECT_EQ(s.value.isWholeTrack(), s.whole);
    EXPECT_EQ(s.value.meansWholeFile(), s.none || s.whole);
  }
}

// A German user writes 12,5; the selection text must not.
TEST(QVSSoundtrackSelection, TextIgnoresTheUsersLocale) {
  const QString localeDir = testenv::makeTempDir("locale");
  QByteArray err;
  ASSERT_EQ(testenv::run("localedef", {"-i", "de_DE", "-f", "UTF-8", localeDir + "/de_DE.UTF-8"}, nullptr, &err), 0)
      << err.toStdString();
  qputenv("LOCPATH", localeDir.toUtf8());
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");  // the C library really formats in German now

  EXPECT_EQ(QVSStringFromSoundtrackSelection({12.5, 30.25, 17.75}), "{12.500000, 30.250000}");
  EXPECT_EQ(QVSSoundtrackSelectionFromString("{12.500000, 30.250000}"), (QVSSoundtrackSelection{12.5, 30.25, 17.75}));
  EXPECT_EQ(QVSSoundtrackSelectionFromString("{-51919.000000, -51919.000000}"), QVSSoundtrackSelectionWholeTrack);

  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
}

}  // namespace
