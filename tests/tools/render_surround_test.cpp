// A 5.1 soundtrack is mixed down to the movie's stereo without going past
// full scale. The surround file is made here: six channels of one tone, in
// phase, each peaking at -6 dBFS (as a loud passage of a film's mix does);
// adding the centre and the surrounds into the fronts at their usual gains
// would take the sum to about 1.2 of full scale, and the 16-bit sound a
// player decodes would clip.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <cmath>

#include "platform/media/audio_decoder.h"
#include "tests/support/test_environment.h"
#include "tests/tools/plain_photos.h"

namespace {

// A WAVE_FORMAT_EXTENSIBLE file of 16-bit PCM, 48 kHz, channel mask 0x3F
// (front left, front right, centre, LFE, back left, back right).
bool writeSurroundWav(const QString& path, double seconds, double peak) {
  constexpr int kRate = 48000, kChannels = 6;
  const int frames = int(seconds * kRate);
  QByteArray pcm;
  pcm.reserve(frames * kChannels * 2);
  for (int i = 0; i < frames; ++i) {
    const auto sample = qint16(std::lround(peak * 32767.0 * std::sin(2 * M_PI * 220.0 * i / kRate)));
    for (int c = 0; c < kChannels; ++c) {
      const qint16 le = qToLittleEndian(sample);
      pcm.append(reinterpret_cast<const char*>(&le), 2);
    }
  }
  QByteArray wav;
  auto u16 = [&](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [&](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char*>(&v), 4); };
  wav += "RIFF";
  u32(4 + 8 + 40 + 8 + quint32(pcm.size()));
  wav += "WAVEfmt ";
  u32(40);
  u16(0xFFFE);  // extensible
  u16(kChannels);
  u32(kRate);
  u32(kRate * kChannels * 2);
  u16(kChannels * 2);
  u16(16);
  u16(22);
  u16(16);
  u32(0x3F);
  // KSDATAFORMAT_SUBTYPE_PCM
  wav += QByteArray::fromHex("0100000000001000800000aa00389b71");
  wav += "data";
  u32(quint32(pcm.size()));
  wav += pcm;
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

TEST(SurroundDownMix, TheStereoOfA51FileStaysWithinFullScale) {
  const QString dir = testenv::makeTempDir(QStringLiteral("surround"));
  const QString wav = QDir(dir).filePath(QStringLiteral("film-mix.wav"));
  ASSERT_TRUE(writeSurroundWav(wav, 2.0, 0.5));

  // The decoder's stereo, as the soundtrack assembly reads it.
  platform::Error error;
  auto decoder = media::AudioDecoder::open(wav, media::PcmFormat{48000, 2, media::SampleFormat::Float32},
                                           media::TimeRange::invalid(), &error);
  ASSERT_TRUE(decoder) << error.text().toStdString();
  EXPECT_EQ(decoder->sourceChannels(), 6);
  QByteArray pcm;
  ASSERT_TRUE(decoder->readAll(&pcm, &error)) << error.text().toStdString();
  const auto* samples = reinterpret_cast<const float*>(pcm.constData());
  float peak = 0;
  for (qsizetype i = 0; i < pcm.size() / qsizetype(sizeof(float)); ++i) peak = std::max(peak, std::abs(samples[i]));
  std::cout << "stereo peak of the down-mix: " << peak << "\n";
  EXPECT_LE(peak, 1.0f);
  // Still the music, not silence: well above the -6 dBFS source's half.
  EXPECT_GT(peak, 0.3f);
}

TEST(SurroundDownMix, TheMoviesSoundDoesNotClip) {
  const QString dir = testenv::makeTempDir(QStringLiteral("surround-movie"));
  const QString wav = QDir(dir).filePath(QStringLiteral("film-mix.wav"));
  ASSERT_TRUE(writeSurroundWav(wav, 3.0, 0.5));
  const QStringList photos = rendertest::plainPhotos(dir, QStringLiteral("p%1.png"), 3, {160, 120});
  ASSERT_EQ(photos.size(), 3);
  qunsetenv("VIMMERLY_VIDEO_CREATOR");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  QByteArray out, err;
  const int status = testenv::run(testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")),
                                  photos + QStringList{"--soundtrack", wav, "--quality", "240", "--seconds-per-photo",
                                                       "1", "--save-folder", dir},
                                  &out, &err, 240000);
  ASSERT_EQ(status, 0) << err.toStdString();
  const QString movie = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n')).last();

  // The movie's sound as a player hands it out: 16-bit stereo.
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-"});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  const QByteArray s16 = ffmpeg.readAllStandardOutput();
  ASSERT_GT(s16.size(), 48000 * 2 * 2);
  const auto* samples = reinterpret_cast<const qint16*>(s16.constData());
  int atFullScale = 0, peak = 0;
  for (qsizetype i = 0; i < s16.size() / 2; ++i) {
    const int v = samples[i];
    peak = std::max(peak, std::abs(v));
    if (v >= 32767 || v <= -32768) ++atFullScale;
  }
  std::cout << "movie sound: peak " << peak << " of 32767, " << atFullScale << " samples at full scale\n";
  EXPECT_EQ(atFullScale, 0);
  EXPECT_GT(peak, 8000);
}

}  // namespace
