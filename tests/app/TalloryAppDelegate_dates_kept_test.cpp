// Photos without a capture date in their data (screenshots, exports, scans,
// PNGs) are dated by their files' modification times, and an import that
// sorts the whole project dates every photo of it again. A save copies the
// photos into the package: the copies keep their times, so the dates and the
// order the user had survive the save and the next such import, whichever
// way the next photo comes in.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <functional>

#include "app/QVSFileImportSession.h"
#include "app/QVSOpenPanel.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/single_instance.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"  // before the fixture, which makes tones
#include "tests/app/main_window_fixture.h"
#include "tests/support/test_environment.h"

namespace {

constexpr qint64 kReferenceDateInUnixSeconds = 978307200;

// A PNG (no capture date in it) whose file was last changed at `when`.
QString writeDatedPhoto(const QString& path, const QColor& colour, const QDateTime& when) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
  EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime)) << path.toStdString();
  return path;
}

struct DatedPhoto {
  QString title;
  qint64 seconds;  // since the reference date, as a photo's date is kept
  bool operator==(const DatedPhoto&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DatedPhoto& photo) {
  return out << photo.title.toStdString() << " @ "
             << QDateTime::fromSecsSinceEpoch(photo.seconds + kReferenceDateInUnixSeconds, Qt::UTC)
                    .toString(Qt::ISODate)
                    .toStdString();
}

QList<DatedPhoto> datedPhotos(const QVSCurrentDocument& project) {
  QList<DatedPhoto> photos;
  for (const QVSPhotoPtr& photo : project.photos())
    photos.append({photo->title(), photo->dateCreated() ? qint64(photo->dateCreated()->secondsSinceReferenceDate) : -1});
  return photos;
}

// How photos come into the project shown, each as a user does it.
struct Way {
  const char* name;
  std::function<void(TalloryAppDelegate*, const QStringList&)> add;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

void throughTheImportPanel(TalloryAppDelegate* app, const QStringList& paths) {
  app->browsePhotos();
  QVSOpenPanel* panel = nullptr;
  ASSERT_TRUE(apptest::waitUntil(
      [&] { return (panel = app->window()->findChild<QVSOpenPanel*>(QStringLiteral("importPanel"))) != nullptr; }));
  panel->chooseForTesting(paths);
}

void handedIn(TalloryAppDelegate* app, const QStringList& paths) {
  platform::instance::Request request;
  request.files = paths;
  EXPECT_EQ(app->applicationOpenRequest(request), platform::instance::Answer::Accepted);
}

class DatesKept : public apptest::EmptyProjectWindowTest, public ::testing::WithParamInterface<Way> {
 protected:
  void addAndWait(const Way& way, const QStringList& paths, int photosAfter) {
    way.add(app.get(), paths);
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return !app->_isImportingOrCreating() && project()->photos().size() == photosAfter; }, 60000))
        << project()->photos().size() << " photos";
  }

  void openInTheWindow(const QString& package) {
    bool read = false;
    app->openSaveFileAtURL(package, [&] { read = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return read && project() && project()->photos().size() == 6; }, 60000));
  }
};

// Six photos of March 2020 (a day apart) in a saved project; a seventh, of
// 2025, comes in the way the user brings it and the project is saved again.
// Every photo keeps its date, and the order by date is the six of 2020 and
// then the new one: in the window after the import, and in the package after
// the save.
TEST_P(DatesKept, APhotosDateAndOrderSurviveASaveAndTheNextImport) {
  const Way& way = GetParam();
  const QString folder = testenv::makeTempDir();
  QStringList shots;
  QList<DatedPhoto> expected;
  for (int i = 0; i < 6; ++i) {
    const QDateTime when(QDate(2020, 3, 1 + i), QTime(12, 0), Qt::UTC);
    shots << writeDatedPhoto(folder + QStringLiteral("/src/shot %1.png").arg(i), QColor::fromHsv(i * 40, 200, 200),
                             when);
    expected.append({QStringLiteral("shot %1.png").arg(i), when.toSecsSinceEpoch() - kReferenceDateInUnixSeconds});
  }
  addAndWait(way, shots, 6);
  ASSERT_EQ(datedPhotos(*project()), expected);

  const QString package = folder + "/Trip.vimmerly";
  platform::Error error;
  ASSERT_TRUE(project()->saveAtURL(package, &error)) << error.text().toStdString();
  openInTheWindow(package);
  ASSERT_EQ(datedPhotos(*project()), expected);

  const QDateTime later(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
  const QString added = writeDatedPhoto(folder + "/src/new.png", Qt::yellow, later);
  expected.append({QStringLiteral("new.png"), later.toSecsSinceEpoch() - kReferenceDateInUnixSeconds});
  addAndWait(way, {added}, 7);
  EXPECT_EQ(datedPhotos(*project()), expected);

  ASSERT_TRUE(project()->saveAtURL(package, &error)) << error.text().toStdString();
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  EXPECT_EQ(datedPhotos(*reopened), expected);
}

INSTANTIATE_TEST_SUITE_P(Ways, DatesKept,
                         ::testing::Values(Way{"TheImportPanel", throughTheImportPanel},
                                           Way{"FilesHandedIn", handedIn}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
