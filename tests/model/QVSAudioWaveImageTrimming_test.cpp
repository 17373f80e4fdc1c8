// Trimming into M4A files, the blocking and asynchronous AAC conversion, and
// the accepted audio types; outputs checked with ffprobe.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <mutex>
#include <condition_variable>

#include "model/QVSAudioWaveImage.h"
#include "platform/files/private_temp_dir.h"
#include "platform/types/type_identifier.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

using audiofixtures::fixtures;
using media::TimeRange;
using F = audiofixtures::Fixtures;

// Checks trimming a range of an audio asset into an M4A file, the blocking and asynchronous
// conversions to AAC, and the list of accepted audio types, with each output probed by ffprobe.
// `trim` spins the main event loop until the trimming completion has run, while `Waiter` blocks on
// a condition variable because conversion completions arrive on a pool thread. The trimming tests
// share the private temporary directory and count its files, so each must leave it empty.
// `removeTrimmedFiles` at the end of every parameterised trimming case does that for the cases
// that follow.
media::AudioAssetPtr open(const QString& path) {
  auto asset = media::AudioAsset::open(path, true);
  EXPECT_TRUE(asset) << path.toStdString();
  return asset;
}

// `calls` counts completions so a test can require exactly one, and `onMainThread` records on
// which thread that one call arrived.
struct TrimResult {
  media::AudioAssetPtr asset;
  platform::Error error;
  bool onMainThread = false;
  int calls = 0;
};

// An empty `output` lets the trimmer pick the name and folder itself. The loop gives up after 20
// s, and the result then comes back with `calls` still 0.
TrimResult trim(const media::AudioAssetPtr& asset, TimeRange range, const QString& output = {}) {
  TrimResult r;
  QVSAudioWaveImage::trimAssetAsynchronouslyWithTimeRange(
      asset, range, output, nullptr, [&r](const media::AudioAssetPtr& a, const platform::Error& e) {
        r.asset = a;
        r.error = e;
        r.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++r.calls;
      });
  QElapsedTimer t;
  t.start();
  while (r.calls == 0 && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return r;
}

QStringList privateTempEntries() {
  // Hidden files are listed too, so a leftover claimed or partial file is counted as well.
  return QDir(platform::privateTemporaryDirectory()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct TrimCase {
  const char* name;
  // A pointer to a member of the fixtures lets the parameter list be built without calling
  // `fixtures()`, which is only read inside the test.
  QString F::*file;
  TimeRange range;
  // The sample rate sets the duration tolerance to one AAC frame of 1024 samples, for example 1024
  // / 44100, about 23 ms.
  int rate;
};
// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, WritesAnM4AOfTheRangeUnderAUniqueNameAndRemovesItLater) {
  const TrimCase& c = GetParam();
  const auto source = open(fixtures().*c.file);
  const TrimResult first = trim(source, c.range);
  // Both calls usually fall within the same second, so the optional "-n" part of the name pattern
  // is what lets the second file differ from the first.
  const TrimResult second = trim(source, c.range);  // same second, as a rule
  for (const TrimResult* r : {&first, &second}) {
    ASSERT_EQ(r->calls, 1);
    EXPECT_TRUE(r->onMainThread);
    ASSERT_TRUE(r->asset) << r->error.text().toStdString();
    EXPECT_FALSE(r->error.isSet());
    const QFileInfo info(r->asset->path());
    EXPECT_EQ(info.absolutePath(), platform::privateTemporaryDirectory());
    EXPECT_TRUE(QRegularExpression("^trimmed_\\d+(-\\d+)?\\.m4a$").match(info.fileName()).hasMatch())
        << info.fileName().toStdString();
    const auto probe = testenv::probeAudio(r->asset->path());
    EXPECT_EQ(probe.codecName, "aac");
    EXPECT_TRUE(probe.formatName.contains("m4a"));
    EXPECT_NEAR(probe.duration, c.range.duration, 1024.0 / c.rate);
    EXPECT_NEAR(r->asset->duration(), c.range.duration, 1024.0 / c.rate);
  }
  EXPECT_NE(first.asset->path(), second.asset->path());
  // Only the two trimmed files remain; no claimed or partial file.
  EXPECT_EQ(privateTempEntries().size(), 2) << privateTempEntries().join(' ').toStdString();
  QVSAudioWaveImage::removeTrimmedFiles();
  EXPECT_FALSE(QFileInfo::exists(first.asset->path()));
  EXPECT_FALSE(QFileInfo::exists(second.asset->path()));
}

INSTANTIATE_TEST_SUITE_P(Sources, Trimming,
                         ::testing::Values(TrimCase{"aac_copied", &F::m4aTagged, {0.5, 2.0}, 44100},
                                           TrimCase{"mp3_encoded", &F::mp3Tagged, {1.0, 1.5}, 44100},
                                           TrimCase{"wav_encoded", &F::wav, {0.25, 2.5}, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Trimming, RefusedRangesReportNothingAndWriteNothing) {
  const auto source = open(fixtures().wav);
  // The ranges are zero length, invalid, negative length and infinite length. Each is refused by
  // completing once, with no asset and no error set, so a refusal is not reported as a failure.
  for (TimeRange range : {TimeRange{1.0, 0.0}, TimeRange::invalid(), TimeRange{1.0, -1.0},
                          TimeRange{0, std::numeric_limits<double>::infinity()}}) {
    const TrimResult r = trim(source, range);
    ASSERT_EQ(r.calls, 1);
    EXPECT_TRUE(r.onMainThread);
    EXPECT_FALSE(r.asset);
    EXPECT_FALSE(r.error.isSet());
  }
  // Nothing may be written for any refused range, which again relies on earlier cases having
  // cleaned the folder.
  EXPECT_TRUE(privateTempEntries().isEmpty());
}

TEST(Trimming, GivenOutputIsWrittenButAnExistingFileIsNeverReplaced) {
  const QString dir = testenv::makeTempDir();
  const TrimResult written = trim(open(fixtures().m4aTagged), {1.0, 1.0}, dir + "/mine.m4a");
  ASSERT_TRUE(written.asset) << written.error.text().toStdString();
  EXPECT_EQ(written.asset->path(), dir + "/mine.m4a");
  // A file at a path the caller chose is not among the trimmed files, so removing them leaves it
  // in place.
  QVSAudioWaveImage::removeTrimmedFiles();  // not ours to remove
  EXPECT_TRUE(QFileInfo::exists(dir + "/mine.m4a"));

  const QString taken = dir + "/taken.m4a";
  {
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  // The target already exists, so the trim fails with an error and the old bytes must survive
  // untouched.
  const TrimResult refused = trim(open(fixtures().wav), {0, 1.0}, taken);
  EXPECT_FALSE(refused.asset);
  EXPECT_TRUE(refused.error.isSet());
  QFile f(taken);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST(Trimming, UnreadableSourceGivesAnErrorAndLeavesNothing) {
  const QString path = testenv::makeTempDir() + "/gone.m4a";
  ASSERT_TRUE(QFile::copy(fixtures().m4aTagged, path));
  const auto asset = open(path);
  // The asset stays open while its file is gone, so reading fails only once the trim begins.
  ASSERT_TRUE(QFile::remove(path));
  const TrimResult r = trim(asset, {0.5, 1.0});
  ASSERT_EQ(r.calls, 1);
  EXPECT_FALSE(r.asset);
  EXPECT_TRUE(r.error.isSet());
  EXPECT_TRUE(privateTempEntries().isEmpty()) << privateTempEntries().join(' ').toStdString();
}

struct ConvertCase {
  const char* name;
  QString F::*file;
  TimeRange range;
  // `expected` is the output duration: with an invalid or zero range the whole track is converted,
  // for example the 3.0 s WAV.
  double expected;
  int rate;
  const char* outputName;
};
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(Conversion, WritesAacNamedAfterTheSourceInANewFolder) {
  const ConvertCase& c = GetParam();
  const QString base = testenv::makeTempDir();
  // The error is preset so that the check below proves a successful call overwrites it.
  platform::Error error{"stale", 1, "an earlier error"};
  const QString url =
      QVSAudioWaveImage::synchronouslyConvertedAssetToM4AAtTempURL(open(fixtures().*c.file), base, c.range, &error);
  ASSERT_FALSE(url.isEmpty()) << error.text().toStdString();
  EXPECT_FALSE(error.isSet());  // replaced by the (absent) conversion error
  const QFileInfo info(url);
  EXPECT_EQ(info.fileName(), QString::fromUtf8(c.outputName));
  // The output sits in a new subfolder of `base`: its parent's parent is `base`, and the next line
  // requires exactly one subfolder.
  EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), base);
  EXPECT_EQ(QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
  const auto probe = testenv::probeAudio(url);
  EXPECT_EQ(probe.codecName, "aac");
  EXPECT_TRUE(probe.formatName.contains("m4a"));
  EXPECT_NEAR(probe.duration, c.expected, 1024.0 / c.rate);
}

// The AIFF at 22050 Hz widens the tolerance to about 46 ms, and the CAF at 48000 Hz narrows it to
// about 21 ms.
INSTANTIATE_TEST_SUITE_P(
    Sources, Conversion,
    ::testing::Values(ConvertCase{"wav_whole_invalid", &F::wav, TimeRange::invalid(), 3.0, 44100, "Plain Tone.m4a"},
                      ConvertCase{"mp3_whole_zero", &F::mp3Plain, TimeRange::zero(), 3.0, 44100, "Untagged Song.m4a"},
                      ConvertCase{"mp3_range", &F::mp3Tagged, {1.0, 1.5}, 1.5, 44100, "tagged.m4a"},
                      ConvertCase{"m4a_range", &F::m4aTagged, {0.4, 2.2}, 2.2, 44100, "tagged.m4a"},
                      ConvertCase{"aiff_range", &F::aiff, {0.5, 1.0}, 1.0, 22050, "tone.m4a"},
                      ConvertCase{"caf_whole", &F::caf, TimeRange::invalid(), 2.0, 48000, "tone.m4a"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty folder argument falls back to the private temporary directory, still inside a subfolder
// of its own.
TEST(Conversion, WithoutFolderWritesIntoThePrivateTemporaryFolder) {
  platform::Error error;
  const QString url = QVSAudioWaveImage::synchronouslyConvertedAssetToM4AAtTempURL(
      open(fixtures().aiff), QString(), TimeRange::invalid(), &error);
  ASSERT_FALSE(url.isEmpty()) << error.text().toStdString();
  EXPECT_EQ(QFileInfo(QFileInfo(url).absolutePath()).absolutePath(), platform::privateTemporaryDirectory());
}

TEST(Conversion, FailuresAnswerEmptyWithTheErrorAndLeaveNoFolder) {
  const QString base = testenv::makeTempDir();
  const QString path = base + "/gone.wav";
  ASSERT_TRUE(QFile::copy(fixtures().wav, path));
  const auto asset = open(path);
  ASSERT_TRUE(QFile::remove(path));
  platform::Error error;
  EXPECT_TRUE(QVSAudioWaveImage::synchronouslyConvertedAssetToM4AAtTempURL(asset, base, TimeRange::invalid(), &error)
                  .isEmpty());
  EXPECT_TRUE(error.isSet());
  // The failed conversion must not leave its subfolder behind in `base`.
  EXPECT_TRUE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

  // No asset: nothing happens, the error is left as it was.
  platform::Error untouched{"x", 7, "before"};
  // With a null asset nothing runs, so the preset code 7 must still be there afterwards.
  EXPECT_TRUE(QVSAudioWaveImage::synchronouslyConvertedAssetToM4AAtTempURL(nullptr, base, TimeRange::invalid(),
                                                                           &untouched)
                  .isEmpty());
  EXPECT_EQ(untouched.code, 7);
}

// Waits for an asynchronous conversion, which completes on a pool thread.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  QString url;
  platform::Error error;
  bool onMainThread = true;
  QVSAudioWaveImage::ConversionCompletion completion() {
    // The lambda captures `this`, so the `Waiter` must outlive the conversion. It locks because it
    // runs on a pool thread.
    return [this](const QString& u, const platform::Error& e) {
      std::lock_guard lock(m);
      url = u;
      error = e;
      onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      done = true;
      cv.notify_all();
    };
  }
  bool wait() {
    std::unique_lock lock(m);
    // The predicate guards against spurious wakeups, and the call answers false when 20 s pass
    // without a completion.
    return cv.wait_for(lock, std::chrono::seconds(20), [this] { return done; });
  }
};

TEST(Conversion, AsynchronousFormsCompleteOnABackgroundThread) {
  const QString base = testenv::makeTempDir();
  {
    Waiter w;
    QVSAudioWaveImage::audioAssetConvertedToM4AAtTempURL(open(fixtures().wav), base, {0.5, 1.0}, w.completion());
    ASSERT_TRUE(w.wait());
    EXPECT_FALSE(w.onMainThread);
    EXPECT_NEAR(testenv::probeAudio(w.url).duration, 1.0, 1024.0 / 44100);
  }
  {
    Waiter w;
    QVSAudioWaveImage::audioAssetAtURL(fixtures().mp3Tagged, base, TimeRange::invalid(), w.completion());
    ASSERT_TRUE(w.wait());
    EXPECT_FALSE(w.onMainThread);
    EXPECT_EQ(QFileInfo(w.url).fileName(), "tagged.m4a");
  }
  // A text file named .mp3 and a truncated M4A must each complete with no URL and an error set.
  for (const QString& bad : {fixtures().textMp3, fixtures().truncatedM4a}) {
    Waiter w;
    QVSAudioWaveImage::audioAssetAtURL(bad, base, TimeRange::invalid(), w.completion());
    ASSERT_TRUE(w.wait());
    EXPECT_TRUE(w.url.isEmpty());
    EXPECT_TRUE(w.error.isSet()) << bad.toStdString();
  }
  {
    Waiter w;  // no source: at once, with nothing
    QVSAudioWaveImage::audioAssetAtURL(QString(), base, TimeRange::invalid(), w.completion());
    // An empty source completes inside the call itself, so `done` is already true and there is no
    // need to wait.
    ASSERT_TRUE(w.done);
    EXPECT_TRUE(w.url.isEmpty());
    EXPECT_FALSE(w.error.isSet());
  }
}

TEST(SupportedAudioTypes, TheSixTypesInOrder) {
  // The comparison is against an exact list, so both the order and the count of six matter.
  EXPECT_EQ(QVSAudioWaveImage::supportedAudioTypes(),
            QStringList({"public.mp3", "public.mpeg-4-audio", "public.aiff-audio", "public.aifc-audio",
                         "com.apple.coreaudio-format", "com.microsoft.waveform-audio"}));
  // Every fixture format is one of them, by conformance.
  for (const QString& path : {fixtures().wav, fixtures().mp3Plain, fixtures().m4aTagged, fixtures().aiff,
                              fixtures().caf}) {
    const QString type = platform::types::typeOfFile(path);
    bool accepted = false;
    // A file counts as accepted when its type conforms to any listed type, so it need not match
    // one exactly.
    for (const QString& t : QVSAudioWaveImage::supportedAudioTypes()) accepted |= platform::types::conformsTo(type, t);
    EXPECT_TRUE(accepted) << path.toStdString() << " " << type.toStdString();
  }
}

}  // namespace
