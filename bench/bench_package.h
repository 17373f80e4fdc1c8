#pragma once
// What the picture benches' writers share: a saved package of their photos,
// for the thumbnailer.
#include <QDir>
#include <QFileInfo>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>

#include "model/QVSCurrentDocument.h"
#include "model/QVSPhoto.h"

namespace bench {

// A saved package of the photos, each `sizeOf` its path in pixels, with no
// stored preview (so the thumbnailer draws its sheet from the photos); false,
// and a word on stderr, when it could not be saved.
inline bool writePackage(const QString& package, const QStringList& photos,
                         const std::function<QSize(const QString&)>& sizeOf) {
  QVSCurrentDocument document;
  for (const QString& path : photos) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(sizeOf(path)));
    photo->setFileSize(QFileInfo(path).size());
    document.photos().append(photo);
  }
  platform::Error error;
  if (!document.saveAtURL(package, &error)) {
    std::fprintf(stderr, "save failed: %s\n", qPrintable(error.text()));
    return false;
  }
  QDir(package + "/QuickLook").removeRecursively();
  return true;
}

}  // namespace bench
