// The main grid's model and its thumbnail cache, over real JPEG files: the
// model reads the project's own list, tool tips, thumbnails made in the
// background at the grid's size, version changes, the cache's bound and
// files that give no picture.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QThread>

#include "app/QVSPhotoGridModel.h"
#include "app/QVSThumbnailCache.h"
#include "model/QVSCurrentDocument.h"
#include "tests/app/app_waits.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

QVSPhotoPtr photoFile(const QString& dir, const QString& name, int w, int h, QColor color = Qt::blue) {
  const QString path = dir + "/" + name;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  EXPECT_TRUE(testenv::writeJpeg(path, image));
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setTitle(name);
  photo->setSize(QSizeF(w, h));
  return photo;
}

}  // namespace

TEST(GridPhotoGridModel, ReadsTheProjectsOwnListAndItsToolTips) {
  QVSCurrentDocument::createEmptyDocument();
  auto document = QVSCurrentDocument::currentDocument();
  const QString dir = testenv::makeTempDir();
  auto a = photoFile(dir, "a.jpg", 64, 48);
  a->setSize(QSizeF(4032, 3024));
  document->photos().append(a);

  QVSThumbnailCache cache;
  QVSPhotoGridModel model(&cache);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.photoAtIndex(0).get(), a.get()) << "the grid shows the project's own record";
  EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString(), QStringLiteral("a.jpg\n4032 x 3024"));

  // A change of the list shows after a reload, never before (rows stay in range).
  document->photos().append(photoFile(dir, "b.jpg", 48, 64));
  EXPECT_EQ(model.rowCount(), 1);
  document->photos().clear();
  EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
  model.reload();
  EXPECT_EQ(model.rowCount(), 0);

  // A new current project is read on the next reload.
  QVSCurrentDocument::createEmptyDocument();
  QVSCurrentDocument::currentDocument()->photos().append(a);
  model.reload();
  EXPECT_EQ(model.rowCount(), 1);
}

TEST(GridPhotoGridModel, ToolTipTable) {
  struct Case {
    QString title;
    QSizeF size;
    QString expected;
  } cases[] = {
      {"IMG_0001.JPG", QSizeF(4032, 3024), "IMG_0001.JPG\n4032 x 3024"},
      {"pano", QSizeF(12000.4, 999.6), "pano\n12000 x 1000"},
      {"", QSizeF(0, 0), "\n0 x 0"},
  };
  for (const auto& c : cases) {
    QVSPhoto photo;
    photo.setTitle(c.title);
    photo.setSize(c.size);
    EXPECT_EQ(QVSPhotoGridModel::toolTipForPhoto(photo), c.expected);
  }
}

TEST(GridThumbnailCache, ThumbnailsAreMadeInTheBackgroundAtTheAskedSizeAndPerVersion) {
  const QString dir = testenv::makeTempDir();
  QList<QVSPhotoPtr> photos = {photoFile(dir, "wide.jpg", 1200, 600, Qt::red),
                               photoFile(dir, "tall.jpg", 300, 900, Qt::green)};
  QVSThumbnailCache cache;
  QVSPhotoGridModel model(&cache);
  model.setPhotoListProvider([&] { return &photos; });
  model.setThumbnailPixelSize(256);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  // First ask: nothing yet, the decode is queued.
  EXPECT_TRUE(model.data(model.index(0), Qt::DecorationRole).value<QImage>().isNull());
  EXPECT_TRUE(model.data(model.index(1), Qt::DecorationRole).value<QImage>().isNull());
  ASSERT_TRUE(cache.waitForIdle(apptest::kEventWait));
  EXPECT_GE(changed.count(), 2);
  const QImage wide = model.data(model.index(0), Qt::DecorationRole).value<QImage>();
  const QImage tall = model.data(model.index(1), Qt::DecorationRole).value<QImage>();
  EXPECT_EQ(wide.size(), QSize(256, 128));
  EXPECT_EQ(tall.size(), QSize(85, 256));
  EXPECT_GT(qRed(wide.pixel(10, 10)), 200);
  EXPECT_EQ(cache.decodeCount(), 2);

  // The same key again is served from memory.
  model.data(model.index(0), Qt::DecorationRole);
  EXPECT_EQ(cache.pendingCount(), 0);

  // Another size: the old one stands in until the new one is made.
  model.setThumbnailPixelSize(128);
  EXPECT_EQ(model.data(model.index(0), Qt::DecorationRole).value<QImage>().size(), QSize(256, 128));
  ASSERT_TRUE(cache.waitForIdle(apptest::kEventWait));
  EXPECT_EQ(model.data(model.index(0), Qt::DecorationRole).value<QImage>().size(), QSize(128, 64));

  // The file changes outside; a new version reads it again.
  QImage edited(1200, 600, QImage::Format_RGB32);
  edited.fill(Qt::blue);
  ASSERT_TRUE(testenv::writeJpeg(photos[0]->photoURL(), edited));
  EXPECT_GT(qRed(model.data(model.index(0), Qt::DecorationRole).value<QImage>().pixel(5, 5)), 200);
  model.setImageVersion(1);
  // Until the new version is made the old picture stands in (no blank cell).
  EXPECT_FALSE(model.data(model.index(0), Qt::DecorationRole).value<QImage>().isNull());
  ASSERT_TRUE(cache.waitForIdle(apptest::kEventWait));
  const QImage fresh = model.data(model.index(0), Qt::DecorationRole).value<QImage>();
  EXPECT_GT(qBlue(fresh.pixel(5, 5)), 200);
  EXPECT_LT(qRed(fresh.pixel(5, 5)), 60);
}

TEST(GridThumbnailCache, StaysWithinItsBoundAndRemembersFilesThatGiveNoPicture) {
  const QString dir = testenv::makeTempDir();
  QList<QVSPhotoPtr> photos;
  for (int i = 0; i < 24; ++i) photos.append(photoFile(dir, QString("p%1.jpg").arg(i), 512, 384));
  auto broken = std::make_shared<QVSPhoto>();
  QFile bad(dir + "/broken.jpg");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("\xff\xd8\xff\xe0 not really a jpeg");
  bad.close();
  broken->setPhotoURL(bad.fileName());
  photos.append(broken);
  auto missing = std::make_shared<QVSPhoto>();
  missing->setPhotoURL(dir + "/gone.jpg");
  photos.append(missing);

  QVSThumbnailCache cache;
  // Room for about 8 thumbnails of 256 x 192 (4 bytes a pixel).
  const qint64 bound = 8 * 256 * 192 * 4;
  cache.setCostLimit(bound);
  QVSPhotoGridModel model(&cache);
  model.setPhotoListProvider([&] { return &photos; });
  model.setThumbnailPixelSize(256);
  for (int i = 0; i < photos.size(); ++i) model.data(model.index(i), Qt::DecorationRole);
  ASSERT_TRUE(cache.waitForIdle(apptest::kEventWait));
  EXPECT_LE(cache.totalCost(), bound);
  EXPECT_GT(cache.count(), 0);

  // Files that give no picture are not decoded again on every paint.
  const int decodes = cache.decodeCount();
  EXPECT_TRUE(model.data(model.index(24), Qt::DecorationRole).value<QImage>().isNull());
  EXPECT_TRUE(model.data(model.index(25), Qt::DecorationRole).value<QImage>().isNull());
  ASSERT_TRUE(cache.waitForIdle(apptest::kEventWait));
  EXPECT_TRUE(model.data(model.index(24), Qt::DecorationRole).value<QImage>().isNull());
  EXPECT_LE(cache.decodeCount(), decodes + 2);
}

TEST(GridThumbnailCache, GoingAwayWhileDecodingWaitsForItsWorkers) {
  const QString dir = testenv::makeTempDir();
  QList<QVSPhotoPtr> photos;
  for (int i = 0; i < 12; ++i) photos.append(photoFile(dir, QString("q%1.jpg").arg(i), 1600, 1200));
  {
    QVSThumbnailCache cache;
    for (const auto& p : photos) cache.thumbnail({p->photoURL(), 0, 256}, p->photoURL());
  }  // no crash, no late delivery to a dead cache
  QCoreApplication::processEvents();
  SUCCEED();
}
