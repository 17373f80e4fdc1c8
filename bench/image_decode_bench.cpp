// Time to decode a photo whole and to fit it within the sizes callers ask
// for (a 1080p frame, a grid thumbnail, the 48-pixel average-colour
// thumbnail), per format. Reduced decoding (JPEG's DCT scaling, JPEG 2000's
// resolution levels) should make the small sizes far cheaper than the whole.
//
//   image_decode_bench [width height]     (default: 6000 4000)
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "model/QVSImageCategory.h"
#include "platform/image/image_source.h"

namespace {

// Something like a photo: smooth gradients with detail, so encoders work as
// they would on real pictures.
QImage photoLike(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int noise = int(random.bounded(24));
      line[x] = qRgb((x * 255 / w + noise) & 255, (y * 255 / h + noise) & 255, ((x + y) * 127 / (w + h) + noise) & 255);
    }
  }
  return image;
}

double millis(const std::function<void()>& fn, int repeats = 3) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer t;
    t.start();
    fn();
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int w = args.size() > 2 ? args[1].toInt() : 6000;
  const int h = args.size() > 2 ? args[2].toInt() : 4000;
  QTemporaryDir dir;
  const QImage image = photoLike(w, h);
  const QString png = dir.path() + "/photo.png", jpg = dir.path() + "/photo.jpg", jp2 = dir.path() + "/photo.jp2";
  if (!image.save(png) || !image.save(jpg, "JPEG", 90)) return 1;
  const bool haveJp2 = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", png, "-c:v", "libopenjpeg", jp2}) == 0;

  std::printf("%dx%d photo; best of 3, milliseconds\n", w, h);
  std::printf("%-6s %10s %10s %10s %10s %10s %12s\n", "format", "size", "whole", "fit 1920", "fit 256", "fit 48",
              "avg colour");
  QStringList files{jpg, png};
  if (haveJp2) files << jp2;
  for (const QString& path : files) {
    const QSize size = platform::orientedImageSize(path);
    std::printf("%-6s %10.1f %10.1f %10.1f %10.1f %10.1f %12.1f\n", qPrintable(QFileInfo(path).suffix()),
                millis([&] { (void)platform::orientedImageSize(path); }),
                millis([&] { (void)platform::decodeImage(path, 0); }),
                millis([&] { (void)platform::decodeImage(path, 1920); }),
                millis([&] { (void)platform::decodeImage(path, 256); }),
                millis([&] { (void)platform::decodeImage(path, 48); }),
                millis([&] { (void)QVSImageCategory::averageColorOfImageAtURL(path); }));
    if (size != QSize(w, h)) std::printf("  (measured %dx%d)\n", size.width(), size.height());
  }
  return 0;
}
