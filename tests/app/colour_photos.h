#pragma once
// A photo of a project made for a test: a 320x240 JPEG of one colour written
// at path (its folder made), with the record a project keeps of it.
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

#include "model/QVSPhoto.h"

namespace apptest {

inline std::shared_ptr<QVSPhoto> writeColourPhoto(const QString& path, const QColor& colour) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(path, "JPEG")) << path.toStdString();
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setTitle(QFileInfo(path).fileName());
  photo->setSize(QSizeF(320, 240));
  photo->setFileSize(QFileInfo(path).size());
  return photo;
}

}  // namespace apptest
