// Time to save a large project: a Save As that copies every photo into a new
// package, then what Ctrl+S costs on the same project opened from it (no
// copies: the record is written, then the package's media folders are
// checked against the project and the preview is made). Each size runs in
// a fresh folder; the growth from one size to the next is printed, so a
// step that grows with the square of the photos shows at once (ten times the
// photos, a hundred times the time).
//
//   build/bench/project_save_bench [--photos N[,N...]] [--dir FOLDER]
//
// Default: 1000 and 10000 photos, drawn once (16x12 PNGs, as small as the
// save allows: its cost is the number of photos, not their size) into
// FOLDER (default: a folder in the system temporary folder) and reused.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

#include "model/QVSCurrentDocument.h"

namespace {

QString drawnPhoto(const QString& dir, int i) {
  const QString path = QDir(dir).filePath(QStringLiteral("photo-%1.png").arg(i, 5, 10, QLatin1Char('0')));
  if (!QFileInfo::exists(path)) {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 37 % 360, 180, 200));
    image.save(path, "PNG");
  }
  return path;
}

struct Timing {
  double saveAs = 0, open = 0, save = 0;
};

Timing measure(const QString& photos, const QString& work, int count) {
  QDir(work).removeRecursively();
  QDir().mkpath(work);
  Timing timing;
  QVSCurrentDocument project;
  for (int i = 0; i < count; ++i) {
    auto photo = std::make_shared<QVSPhoto>();
    const QString path = drawnPhoto(photos, i);
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(16, 12));
    project.photos() << photo;
  }
  const QString package = work + "/Big.vimmerly";
  platform::Error error;
  QElapsedTimer timer;
  timer.start();
  if (!project.saveAtURL(package, &error)) std::fprintf(stderr, "save as failed: %s\n", qPrintable(error.text()));
  timing.saveAs = double(timer.elapsed()) / 1000;

  timer.restart();
  const auto opened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  timing.open = double(timer.elapsed()) / 1000;
  if (!opened || opened->photos().size() != count) {
    std::fprintf(stderr, "the package did not open whole: %s\n", qPrintable(error.text()));
    return timing;
  }
  opened->setDurationPerPhoto(0.5);  // an edit, as before a Ctrl+S
  timer.restart();
  if (!opened->saveAtURL(package, &error)) std::fprintf(stderr, "save failed: %s\n", qPrintable(error.text()));
  timing.save = double(timer.elapsed()) / 1000;
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QList<int> counts{1000, 10000};
  QString dir = QDir::temp().filePath(QStringLiteral("vimmerly-project-save-bench"));
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--photos")) {
      counts.clear();
      for (const QString& n : args[++i].split(QLatin1Char(','))) counts << n.toInt();
    } else if (args[i] == QLatin1String("--dir")) {
      dir = args[++i];
    }
  }
  const QString photos = dir + "/photos";
  QDir().mkpath(photos);
  std::printf("%8s %10s %10s %10s %14s\n", "photos", "save as s", "open s", "save s", "save growth");
  double lastSave = 0;
  int lastCount = 0;
  for (int count : counts) {
    const Timing t = measure(photos, dir + "/work", count);
    if (lastCount > 0 && lastSave > 0)
      std::printf("%8d %10.2f %10.2f %10.2f %8.1fx for %.0fx\n", count, t.saveAs, t.open, t.save, t.save / lastSave,
                  double(count) / lastCount);
    else
      std::printf("%8d %10.2f %10.2f %10.2f\n", count, t.saveAs, t.open, t.save);
    std::fflush(stdout);
    lastSave = t.save;
    lastCount = count;
  }
  QDir(dir + "/work").removeRecursively();
  return 0;
}
