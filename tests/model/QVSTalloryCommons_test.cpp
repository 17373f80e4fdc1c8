// Save and temporary folders with their bookmark rules, the duration text,
// image sizes with their log lines, and the applications that open a file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <unistd.h>

#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/file_names.h"
#include "platform/files/private_temp_dir.h"
#include "platform/log/log.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

const QString kKey = QStringLiteral("destinationURL");

QString videos() { return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation); }

class SaveFolder : public ::testing::Test {
 protected:
  void TearDown() override { platform::UserDefaults::standard().removeValue(kKey); }
};

TEST_F(SaveFolder, DefaultIsVimmerlyInTheVideosFolderAndIsCreated) {
  const QString expected = videos() + "/Vimmerly";
  ASSERT_TRUE(expected.startsWith(testenv::homeDir()));
  QDir(expected).removeRecursively();
  EXPECT_EQ(QVSTalloryCommons::defaultSaveDirectory(), expected);
  EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(SaveFolder, BookmarkRules) {
  auto& defaults = platform::UserDefaults::standard();
  const QString defaultFolder = QVSTalloryCommons::defaultSaveDirectory();
  const QString root = testenv::makeTempDir();

  // Missing: nothing stored.
  defaults.removeValue(kKey);
  EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), defaultFolder);

  // Not bookmark data at all.
  defaults.setValue(kKey, QByteArray("junk"));
  EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), defaultFolder);
  EXPECT_EQ(defaults.dataValue(kKey), QByteArray("junk"));

  // Fine.
  const QString chosen = root + "/Chosen";
  ASSERT_TRUE(QDir().mkpath(chosen));
  const QByteArray fine = platform::createBookmark(chosen);
  defaults.setValue(kKey, fine);
  EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), chosen);
  EXPECT_EQ(defaults.dataValue(kKey), fine);

  // Gone: the default folder, and the stored bookmark stays as it was.
  const QString gone = root + "/Gone";
  ASSERT_TRUE(QDir().mkpath(gone));
  const QByteArray goneBookmark = platform::createBookmark(gone);
  ASSERT_TRUE(QDir(gone).removeRecursively());
  defaults.setValue(kKey, goneBookmark);
  EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), defaultFolder);
  EXPECT_EQ(defaults.dataValue(kKey), goneBookmark);

  // In a project package (stored before such folders were refused): the
  // default folder, so that nothing the application makes lands in the
  // project; the stored bookmark stays as it was.
  for (const QString& inPackage : {root + "/Trip.vimmerly", root + "/Trip.vimmerly/Resources/photos",
                                   root + "/OLD.VIMMERLY/Movies"}) {
    ASSERT_TRUE(QDir().mkpath(inPackage));
    const QByteArray bookmark = platform::createBookmark(inPackage);
    defaults.setValue(kKey, bookmark);
    EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), defaultFolder) << inPackage.toStdString();
    EXPECT_EQ(defaults.dataValue(kKey), bookmark);
  }

  // Stale: another folder now stands at the path; the same path is answered
  // and a fresh bookmark replaces the stale one.
  const QString moved = root + "/Moved";
  ASSERT_TRUE(QDir().mkpath(moved));
  const QByteArray old = platform::createBookmark(moved);
  ASSERT_TRUE(QDir().rename(moved, root + "/Elsewhere"));
  ASSERT_TRUE(QDir().mkpath(moved));
  bool stale = false;
  ASSERT_EQ(platform::resolveBookmark(old, &stale), moved);
  ASSERT_TRUE(stale);
  defaults.setValue(kKey, old);
  EXPECT_EQ(QVSTalloryCommons::customSaveDirectory(), moved);
  const QByteArray repaired = defaults.dataValue(kKey);
  EXPECT_NE(repaired, old);
  EXPECT_EQ(platform::resolveBookmark(repaired, &stale), moved);
  EXPECT_FALSE(stale);
}

TEST_F(SaveFolder, TemporaryFolderLiesInTheSaveFolderElsePrivately) {
  auto& defaults = platform::UserDefaults::standard();
  const QString chosen = testenv::makeTempDir();
  defaults.setValue(kKey, platform::createBookmark(chosen));
  EXPECT_EQ(QVSTalloryCommons::temporarySaveDirectory(), chosen + "/.QVSVimmerlyTemporaryFiles");
  EXPECT_TRUE(QFileInfo(chosen + "/.QVSVimmerlyTemporaryFiles").isDir());

  // A save "folder" in which no folder can be made (a file): the private
  // per-user folder, never a fixed name in the shared /tmp.
  const QString file = testenv::makeTempDir() + "/not-a-folder";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  defaults.setValue(kKey, platform::createBookmark(file));
  const QString fallback = QVSTalloryCommons::temporarySaveDirectory();
  EXPECT_EQ(fallback, platform::privateTemporaryDirectory() + "/.QVSVimmerlyTemporaryFiles");
  EXPECT_TRUE(QFileInfo(fallback).isDir());
}

TEST(QVSTalloryCommons, DurationTextInWholeUnits) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {205, "3 minutes, 25 seconds"}, {59.6, "1 minute"},           {59.4, "59 seconds"},
      {60.5, "1 minute"},             {61.5, "1 minute, 2 seconds"}, {0, "0 seconds"},
      {1, "1 second"},                {0.4, "0 seconds"},            {3600, "60 minutes"},
      {121, "2 minutes, 1 second"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QVSTalloryCommons::soundtrackDurationStringForTimeInterval(c.seconds), c.text) << c.seconds;
}

TEST(QVSTalloryCommons, SizeOfImageAppliesOrientationAndLogsFailures) {
  const QString dir = testenv::makeTempDir();
  ASSERT_TRUE(testenv::writeJpeg(dir + "/big6.jpg", testenv::cornerMarkedImage(4000, 3000), 6, {}, 50));
  ASSERT_TRUE(testenv::writeJpeg(dir + "/small6.jpg", testenv::cornerMarkedImage(40, 30), 6));
  ASSERT_TRUE(testenv::writeJpeg(dir + "/small3.jpg", testenv::cornerMarkedImage(40, 30), 3));
  ASSERT_TRUE(testenv::writeHeic(dir + "/turned.heic", testenv::cornerMarkedImage(64, 48), 8));
  ASSERT_TRUE(testenv::cornerMarkedImage(64, 64).save(dir + "/icon.icns"));
  const QByteArray jpegHead = [&] {
    QFile f(dir + "/small6.jpg");
    f.open(QIODevice::ReadOnly);
    return f.read(20);
  }();
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("notes.txt", "not a picture");
  write("text.jpg", "not a picture either");
  write("cut.jpg", jpegHead);

  const QString unreadable = QStringLiteral("failed to calculate size for photo at url: ");
  const QString undecodable =
      QStringLiteral("file could not be read for determining dimensions, could not even load properties: ");
  const struct {
    QString path;
    QSizeF size;
    QString log;  // the text logged, "" for none
  } cases[] = {
      {dir + "/big6.jpg", {3000, 4000}, {}},
      {dir + "/small6.jpg", {30, 40}, {}},
      {dir + "/small3.jpg", {40, 30}, {}},
      {dir + "/turned.heic", {48, 64}, {}},
      {dir + "/icon.icns", {64, 64}, {}},  // header without size: decoded
      {dir + "/notes.txt", {0, 0}, {}},    // no image: silently zero
      {dir + "/missing.jpg", {0, 0}, {}},  // no file, no type
      {QString(), {0, 0}, {}},
      {dir + "/text.jpg", {0, 0}, undecodable + dir + "/text.jpg"},
      {dir + "/cut.jpg", {0, 0}, undecodable + dir + "/cut.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    platform::LogCapture capture;
    EXPECT_EQ(QVSTalloryCommons::sizeOfImageAtURL(c.path), c.size);
    if (c.log.isEmpty())
      EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join("\n").toStdString();
    else
      EXPECT_EQ(capture.texts(), QStringList{c.log});
  }

  if (::getuid() != 0) {  // root reads every file
    ASSERT_TRUE(QFile::setPermissions(dir + "/small3.jpg", QFileDevice::Permissions()));
    platform::LogCapture capture;
    EXPECT_EQ(QVSTalloryCommons::sizeOfImageAtURL(dir + "/small3.jpg"), QSizeF(0, 0));
    EXPECT_EQ(capture.texts(), QStringList{unreadable + dir + "/small3.jpg"});
  }
}

TEST(QVSTalloryCommons, ApplicationsThatOpenAFile) {
  // Desktop entries in this test's own XDG data folder, and of the system's
  // data only its type database: the applications this machine has
  // installed are not this test's business.
  const QString systemData = testenv::makeTempDir();
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), systemData + "/mime"));
  qputenv("XDG_DATA_DIRS", systemData.toUtf8());
  const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
  ASSERT_TRUE(QDir().mkpath(applications));
  const auto entry = [&](const QString& file, const QString& name, const QString& exec) {
    QFile f(applications + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %f\nMimeType=image/jpeg;\n")
                .arg(name, exec)
                .toUtf8());
  };
  entry("alpha-viewer.desktop", "Alpha", "/bin/true");
  entry("Zeta-Editor.desktop", "Zeta", "/bin/cat");
  entry("vimmerly.desktop", "Vimmerly", "/bin/true");  // ourselves
  entry("broken.desktop", "Broken", "/no/such/program");
  // What the desktop's database tool writes beside the entries.
  QFile cache(applications + "/mimeinfo.cache");
  ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
  cache.write("[MIME Cache]\nimage/jpeg=Zeta-Editor.desktop;vimmerly.desktop;broken.desktop;alpha-viewer.desktop;\n");
  cache.close();

  const QString photo = testenv::makeTempDir() + "/photo.jpg";
  ASSERT_TRUE(testenv::writeJpeg(photo, testenv::cornerMarkedImage(8, 8)));
  const QStringList apps = QVSTalloryCommons::URLsOfApplicationsForOpeningFileURL(photo);
  // Sorted by file name ignoring case: "alpha" before "Zeta".
  EXPECT_EQ(apps, (QStringList{applications + "/alpha-viewer.desktop", applications + "/Zeta-Editor.desktop"}));
  EXPECT_TRUE(QVSTalloryCommons::URLsOfApplicationsForOpeningFileURL(QString()).isEmpty());
  EXPECT_TRUE(QVSTalloryCommons::URLsOfApplicationsForOpeningFileURL(photo + ".missing").isEmpty());
}

TEST(QVSTalloryCommons, CapabilitiesExistAsOurOwnSubstitutes) {
  EXPECT_TRUE(QVSTalloryCommons::isAtLeastYosemite());
  EXPECT_TRUE(QVSTalloryCommons::supportsTouchBar());
}

// The movie's name is checked against the save folder's disk before a run:
// the free name it would get now must fit, in bytes.
TEST(QVSTalloryCommons, AMovieNameTheDiskCannotTakeIsRefusedWithItsReason) {
  const QString save = testenv::makeTempDir("save");
  const int limit = platform::maximumFileNameBytes(save);
  EXPECT_EQ(QVSTalloryCommons::movieFileNameForProject("/p/Trip.vimmerly/"), "Trip.mov");
  EXPECT_EQ(QVSTalloryCommons::movieFileNameForProject("/p/Trip.2019.vimmerly"), "Trip.2019.mov");

  const QString fits = "/p/" + QString(limit - 4, 'a') + ".vimmerly";
  platform::Error error;
  EXPECT_TRUE(QVSTalloryCommons::checkMovieFileName(save, fits, &error)) << error.text().toStdString();
  // That name is taken: the next free one, "...-2.mov", is too long.
  QFile taken(save + "/" + QString(limit - 4, 'a') + ".mov");
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  EXPECT_FALSE(QVSTalloryCommons::checkMovieFileName(save, fits, &error));
  EXPECT_EQ(error.code, ENAMETOOLONG);
  EXPECT_TRUE(error.text().contains(QString(limit - 4, 'a') + "-2.mov")) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(QString::number(limit))) << error.text().toStdString();

  // Counted in bytes: as many two-byte letters do not fit.
  const QString letters = "/p/" + QString::fromUtf8("é").repeated(limit - 4) + ".vimmerly";
  EXPECT_FALSE(QVSTalloryCommons::checkMovieFileName(save, letters, &error));
}

}  // namespace
