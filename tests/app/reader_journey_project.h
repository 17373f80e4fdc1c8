#pragma once
// What a launch with a project is given, for the launch's own tests and the
// reader's launch journey alike: a saved project, and the window state a
// quit leaves with it open (which reopens it at the next launch).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

#include "model/QVSCurrentDocument.h"
#include "platform/bookmark/bookmark.h"
#include "tests/app/colour_photos.h"

namespace readerjourney {

// A saved project of two photos, `folder`/Trip.vimmerly (its photos in
// `folder`/src); its path.
inline QString writeTrip(const QString& folder) {
  QVSCurrentDocument doc;
  for (int i = 0; i < 2; ++i)
    doc.photos() << apptest::writeColourPhoto(folder + QStringLiteral("/src/p%1.jpg").arg(i),
                                              QColor::fromHsv(60 * i, 200, 220));
  const QString path = folder + QStringLiteral("/Trip.vimmerly");
  platform::Error error;
  EXPECT_TRUE(doc.saveAtURL(path, &error)) << error.text().toStdString();
  return path;
}

// The window state a quit leaves with `project` open, written at `stateFile`
// (its folder made). False when it could not be.
inline bool writeLastProject(const QString& stateFile, const QString& project) {
  const QByteArray bookmark = platform::createBookmark(project);
  if (bookmark.isEmpty()) return false;
  QJsonObject window;
  window.insert(QStringLiteral("lastOpenedProject"), QString::fromLatin1(bookmark.toBase64()));
  QJsonObject root;
  root.insert(QStringLiteral("vimmerlyMainWindow"), window);
  QDir().mkpath(QFileInfo(stateFile).absolutePath());
  QFile file(stateFile);
  return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}

}  // namespace readerjourney
