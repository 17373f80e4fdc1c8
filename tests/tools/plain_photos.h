#pragma once
// Photos of one colour each, for the tools' tests that hand vimmerly-render
// photos whose pictures do not matter.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace rendertest {

// count photos of size in dir, each of another colour, named by pattern
// (%1 the photo's number from 0; its ending gives the format); their paths.
// A photo that cannot be written fails the test and is not in the list.
inline QStringList plainPhotos(const QString& dir, const QString& pattern, int count, QSize size) {
  QStringList photos;
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(dir).filePath(pattern.arg(i));
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 100 % 360, 180, 220));
    if (image.save(path))
      photos << path;
    else
      ADD_FAILURE() << "cannot write " << path.toStdString();
  }
  return photos;
}

}  // namespace rendertest
