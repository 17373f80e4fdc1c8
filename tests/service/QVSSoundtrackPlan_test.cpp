// Which soundtracks play, under which key each is converted, and how the
// assembled sound ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "service/QVSSoundtrackPlan.h"

namespace {

struct PlayListCase {
  const char* name;
  QList<double> durations;
  double movie;
  bool loop;
  QList<qsizetype> expected;
};
void PrintTo(const PlayListCase& c, std::ostream* os) { *os << c.name; }

class PlayList : public testing::TestWithParam<PlayListCase> {};

TEST_P(PlayList, ChoosesTheSoundtracksThatPlay) {
  const PlayListCase& c = GetParam();
  double sum = 0;
  for (double d : c.durations) sum += d;
  EXPECT_EQ(QVSSoundtrackPlayList(c.durations, c.movie, sum, c.loop), c.expected);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayList,
    testing::Values(
        PlayListCase{"none", {}, 60, true, {}},
        // Walking back: 20 s can go (70 s left), 30 s cannot (40 s < 55 s).
        PlayListCase{"surplusDroppedFromTheEnd", {40, 30, 20}, 60, false, {0, 1}},
        PlayListCase{"surplusDroppedEvenWhenLooping", {40, 30, 20}, 60, true, {0, 1}},
        PlayListCase{"oneLongSoundtrack", {180}, 60, false, {0}},
        // 58 s alone is only 2 s short, so the 30 s one is dropped.
        PlayListCase{"shortfallWithinToleranceDrops", {58, 30}, 60, false, {0}},
        PlayListCase{"exactlyTheMovieKeepsBoth", {58, 2}, 60, false, {0, 1}},
        PlayListCase{"shortNotLooping", {30}, 60, false, {0}},
        // 20, 40, 60: appending stops once no longer below 55 s.
        PlayListCase{"loopRepeatsUntilLongEnough", {20}, 60, true, {0, 0, 0}},
        PlayListCase{"loopOvershoots", {26}, 60, true, {0, 0, 0}},
        PlayListCase{"loopCyclesThroughTheList", {10, 7}, 60, true, {0, 1, 0, 1, 0, 1, 0}},
        PlayListCase{"loopWithinToleranceAppendsNothing", {30, 28}, 60, true, {0, 1}},
        // A movie of 5 s or less: the walk keeps nothing; the first soundtrack
        // covers it.
        PlayListCase{"veryShortMovie", {10}, 3, false, {0}},
        PlayListCase{"veryShortMovieSeveralShortTracks", {2, 2, 2}, 4, false, {0, 1}},
        PlayListCase{"fourSecondsOfFour", {4}, 4, false, {0}},
        // Soundtracks adding up to nothing must not loop for ever.
        PlayListCase{"loopOfNothing", {0, 0}, 60, true, {0, 1}},
        PlayListCase{"loopOfUnknownLength", {kNaN}, 60, true, {0}},
        PlayListCase{"loopForAnEndlessMovie", {20}, std::numeric_limits<double>::infinity(), true, {0}}),
    [](const testing::TestParamInfo<PlayListCase>& info) { return std::string(info.param.name); });

TEST(PlayList, UsesTheGivenTotalToDecideWhetherToDrop) {
  // The application's total decides; a total not above the movie keeps all.
  EXPECT_EQ(QVSSoundtrackPlayList({40, 30, 20}, 60, 60, false), (QList<qsizetype>{0, 1, 2}));
}

TEST(ConversionKey, SeparatesRangesOfOneFileAndJoinsTheWholeFileSelections) {
  const QVSAssemblyTrack a{"/m/song.mp3", {10, 25, 15}, 15};
  const QVSAssemblyTrack b{"/m/song.mp3", {30, 40, 10}, 10};
  const QVSAssemblyTrack none{"/m/song.mp3", QVSSoundtrackSelectionNone, 60};
  const QVSAssemblyTrack whole{"/m/song.mp3", QVSSoundtrackSelectionWholeTrack, 60};
  const QVSAssemblyTrack other{"/m/other.mp3", {10, 25, 15}, 15};
  EXPECT_NE(QVSConversionKey(a), QVSConversionKey(b));
  EXPECT_EQ(QVSConversionKey(a), QVSConversionKey(QVSAssemblyTrack{"/m/song.mp3", {10, 25, 15}, 0}));
  EXPECT_EQ(QVSConversionKey(none), QVSConversionKey(whole));
  EXPECT_NE(QVSConversionKey(none), QVSConversionKey(a));
  EXPECT_NE(QVSConversionKey(a), QVSConversionKey(other));
}

struct EndingCase {
  const char* name;
  double sound;
  double movie;
  QVSSoundEnding expected;
  double planned = 0;  // the stated lengths the movie was counted at
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, LastsTheMovieAndFadesOnlySoundThatLastsIt) {
  const EndingCase& c = GetParam();
  const QVSSoundEnding e = QVSSoundEndingFor(c.sound, c.movie, c.planned);
  EXPECT_DOUBLE_EQ(e.length, c.expected.length);
  EXPECT_EQ(e.faded, c.expected.faded);
  EXPECT_DOUBLE_EQ(e.fadeStart, c.expected.fadeStart);
  EXPECT_DOUBLE_EQ(e.fadeLength, c.expected.fadeLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ending,
    testing::Values(EndingCase{"longer", 180, 60, {60, true, 55, 5}},
                    EndingCase{"exact", 60, 60, {60, true, 55, 5}},
                    EndingCase{"shorterIsFollowedBySilence", 58, 60, {60, false, 0, 0}},
                    EndingCase{"shortMovieFadesThroughout", 4, 4, {4, true, 0, 4}},
                    EndingCase{"aSampleShortStillCounts", 60 - 1.0 / 44100, 60, {60, true, 55, 5}},
                    // An MP3 counted at its stated 12.042 s decodes to 12 s: it
                    // fades out to its own end, silence follows to the movie's.
                    EndingCase{"decodesShorterThanStated", 12, 12.042, {12.042, true, 7, 5}, 12.042},
                    // Planned short, and short: silence after it, unfaded.
                    EndingCase{"plannedShort", 58, 60, {60, false, 0, 0}, 58}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(FadeGain, FlatThenLinearToSilence) {
  const QVSSoundEnding e = QVSSoundEndingFor(70, 60);
  EXPECT_DOUBLE_EQ(QVSFadeGain(e, 0), 1.0);
  EXPECT_DOUBLE_EQ(QVSFadeGain(e, 55), 1.0);
  EXPECT_DOUBLE_EQ(QVSFadeGain(e, 57.5), 0.5);
  EXPECT_DOUBLE_EQ(QVSFadeGain(e, 59), 0.2);
  EXPECT_DOUBLE_EQ(QVSFadeGain(e, 60), 0.0);
  EXPECT_DOUBLE_EQ(QVSFadeGain(e, 61), 0.0);
  EXPECT_DOUBLE_EQ(QVSFadeGain(QVSSoundEndingFor(30, 60), 29), 1.0);
}

}  // namespace
