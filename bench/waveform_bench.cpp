// Time and peak memory of the waveform image for soundtracks of growing
// length. Decoding streams block by block, so peak memory should stay flat
// while the time grows with the length.
//
//   waveform_bench [minutes...]     (default: 1 5 20; files made with ffmpeg)
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

#include "model/QVSAudioWaveImage.h"

namespace {

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList minutes = app.arguments().mid(1);
  if (minutes.isEmpty()) minutes = {"1", "5", "20"};
  QTemporaryDir dir;
  std::printf("%-8s %-10s %-12s %-12s\n", "minutes", "seconds", "peak KiB", "image");
  for (const QString& m : minutes) {
    const QString path = dir.path() + QStringLiteral("/%1min.mp3").arg(m);
    const int rc = QProcess::execute(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(m.toDouble() * 60),
                   "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", path});
    if (rc != 0) return 1;
    auto asset = media::AudioAsset::open(path, true);
    if (!asset) return 1;
    QElapsedTimer timer;
    timer.start();
    QImage result;
    bool done = false;
    QVSAudioWaveImage::loadWaveFormImageAsynchronouslyOfSize(asset, QSizeF(1200, 200), nullptr,
                                                             [&](const QImage& image, const platform::Error&) {
                                                               result = image;
                                                               done = true;
                                                             });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%-8s %-10.2f %-12ld %dx%d\n", qPrintable(m), timer.elapsed() / 1000.0, peakKilobytes(),
                result.width(), result.height());
  }
  return 0;
}
