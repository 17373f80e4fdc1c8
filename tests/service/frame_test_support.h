#pragma once
// Shared pieces of the frame preparation and movie writer tests: a renderer
// context that records its reports, photo fixtures written with QImage, and
// ffprobe/ffmpeg inspection of the written movies.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <atomic>
#include <functional>

#include "model/QVSPhoto.h"
#include "service/QVSRendererContext.h"
#include "tests/support/test_environment.h"

namespace frametest {

class FakeRendererContext : public QVSRendererContext {
 public:
  explicit FakeRendererContext(QString temporary) : temporary_(std::move(temporary)) {}

  bool isCancelled() const override { return cancelled_.load(); }
  void setCancelled() override { cancelled_.store(true); }
  QString destinationURL() const override { return temporary_; }
  QString temporaryURL() const override { return temporary_; }
  void reportProgress(const QVSProgressReport& report) override {
    std::function<void(const QVSProgressReport&)> hook;
    {
      QMutexLocker lock(&mutex_);
      reports_ << report;
      hook = onReport;
    }
    if (hook) hook(report);
  }
  QString URLForFinalVideoAtDocumentURL(const QString&) override { return {}; }
  void deleteAsset(const QString&) override {}

  QList<QVSProgressReport> reports() const {
    QMutexLocker lock(&mutex_);
    return reports_;
  }
  // Called after every report, on the reporting thread.
  std::function<void(const QVSProgressReport&)> onReport;

 private:
  QString temporary_;
  std::atomic<bool> cancelled_{false};
  mutable QMutex mutex_;
  QList<QVSProgressReport> reports_;
};

// Writes `image` to `path` and answers its record (size and file size as the
// import would set them).
inline QVSPhotoPtr writePhoto(const QString& path, const QImage& image, int jpegQuality = 90) {
  image.save(path, nullptr, jpegQuality);
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setSize(image.size());
  photo->setFileSize(QFileInfo(path).size());
  return photo;
}

inline QVSPhotoPtr solidPhoto(const QString& path, QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return writePhoto(path, image);
}

inline QJsonObject ffprobe(const QString& movie, const QStringList& what) {
  QByteArray out;
  QStringList args{"-v", "error", "-of", "json"};
  args << what << movie;
  if (testenv::run("ffprobe", args, &out) != 0) return {};
  return QJsonDocument::fromJson(out).object();
}

// The top-level boxes of a QuickTime file, in file order.
inline QStringList topLevelAtoms(const QString& movie) {
  QStringList atoms;
  QFile f(movie);
  if (!f.open(QIODevice::ReadOnly)) return atoms;
  qint64 pos = 0;
  const qint64 end = f.size();
  while (pos + 8 <= end) {
    f.seek(pos);
    const QByteArray h = f.read(16);
    quint64 size = (quint64(uchar(h[0])) << 24) | (uchar(h[1]) << 16) | (uchar(h[2]) << 8) | uchar(h[3]);
    atoms << QString::fromLatin1(h.mid(4, 4));
    if (size == 1 && h.size() >= 16) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | uchar(h[i]);
    } else if (size == 0) {
      break;
    }
    if (size < 8) break;
    pos += qint64(size);
  }
  return atoms;
}

// Every frame of `movie` as an image, in presentation order.
inline QList<QImage> decodedFrames(const QString& movie) {
  const QString dir = testenv::makeTempDir("frames");
  testenv::run("ffmpeg", {"-v", "error", "-i", movie, "-fps_mode", "passthrough",
                          dir + "/f%04d.png"});
  QList<QImage> frames;
  const QStringList names = QDir(dir).entryList({"f*.png"}, QDir::Files, QDir::Name);
  for (const QString& n : names) frames << QImage(dir + "/" + n).convertToFormat(QImage::Format_RGB32);
  return frames;
}

inline bool near(QRgb p, QColor c, int tolerance) {
  return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
         std::abs(qBlue(p) - c.blue()) <= tolerance;
}

inline QColor meanColor(const QImage& image, QRect area) {
  qint64 r = 0, g = 0, b = 0, n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    }
  if (n == 0) return {};
  return QColor(int(r / n), int(g / n), int(b / n));
}

}  // namespace frametest
