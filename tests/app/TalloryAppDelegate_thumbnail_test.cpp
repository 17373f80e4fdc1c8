// Saving a project leaves its thumbnail in the desktop's thumbnail cache,
// where file managers (which run no thumbnailer for folders) find it: GLib's
// own file information must report the entry as the package's valid one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include "app/QVSOpenPanel.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/thumbnails/thumbnail_cache.h"
#include "tests/app/app_waits.h"
#include "tests/model/project_fixtures.h"

namespace {

// What "gio info" says of the file's thumbnail: "path" and "is-valid".
QMap<QString, QString> gioThumbnailInfo(const QString& path) {
  QProcess gio;
  gio.start(QStringLiteral("gio"), {"info", "-a", "thumbnail::path,thumbnail::is-valid", path});
  EXPECT_TRUE(gio.waitForFinished(apptest::kEventWait));
  QMap<QString, QString> info;
  for (const QByteArray& line : gio.readAllStandardOutput().split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.startsWith(QStringLiteral("thumbnail::"))) continue;
    const qsizetype colon = text.indexOf(QStringLiteral(": "));
    info.insert(text.mid(11, colon - 11), text.mid(colon + 2));
  }
  return info;
}

// The current project gets photos of these colours.
void fillCurrentProject(const QString& root, const QList<QColor>& colours) {
  const auto document = QVSCurrentDocument::currentDocument();
  ASSERT_TRUE(document);
  for (qsizetype i = 0; i < colours.size(); ++i) {
    const QString path = root + QStringLiteral("/Pictures/%1.png").arg(i);
    fixtures::writeSolidImage(path, QSize(200, 150), colours[i]);
    document->photos().append(fixtures::makePhoto(path, QSize(200, 150)));
  }
}

void expectCachedSheet(const QString& package, QColor firstTile) {
  const auto info = gioThumbnailInfo(package);
  EXPECT_EQ(info.value("is-valid").toStdString(), "TRUE");
  EXPECT_EQ(info.value("path").toStdString(),
            platform::thumbnailCachePath(package, platform::kThumbnailLarge).toStdString());
  for (const auto& [flavor, size] : {std::pair{platform::kThumbnailNormal, QSize(128, 102)},
                                     std::pair{platform::kThumbnailLarge, QSize(256, 204)}}) {
    const QImage entry(platform::thumbnailCachePath(package, flavor), "PNG");
    ASSERT_EQ(entry.size(), size) << flavor.folder;
    const QColor pixel = entry.pixelColor(entry.width() / 20, entry.height() / 16);
    EXPECT_NEAR(pixel.red(), firstTile.red(), 16) << flavor.folder;
    EXPECT_NEAR(pixel.green(), firstTile.green(), 16) << flavor.folder;
    EXPECT_NEAR(pixel.blue(), firstTile.blue(), 16) << flavor.folder;
  }
}

TEST(TalloryAppDelegateThumbnail, SaveAndSaveAsLeaveAValidThumbnailInTheCache) {
  TalloryAppDelegate::registerDefaults();
  TalloryAppDelegate d;
  d.applicationDidFinishLaunching();
  const QString root = testenv::makeTempDir();
  fillCurrentProject(root, {Qt::red, Qt::green});

  // Save As, through the save panel.
  const QString first = root + "/Summer trip.vimmerly";
  d.saveAs();
  QVSOpenPanel* panel = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* candidate = qobject_cast<QVSOpenPanel*>(widget); candidate && candidate->isVisible()) panel = candidate;
  ASSERT_NE(panel, nullptr);
  panel->chooseForTesting({first});
  // The package is written beside the window; the save ends on the main thread.
  ASSERT_EVENTUALLY(!d.isSaving());
  ASSERT_EQ(QVSCurrentDocument::currentDocument()->fileURL(), first);
  expectCachedSheet(first, Qt::red);

  // Save, after a change that shows in the sheet: the entry follows the
  // package's new state and modification time.
  auto& photos = QVSCurrentDocument::currentDocument()->photos();
  photos.swapItemsAt(0, 1);
  d.save();
  ASSERT_EVENTUALLY(!d.isSaving());
  expectCachedSheet(first, Qt::green);
}

}  // namespace
