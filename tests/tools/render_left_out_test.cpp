// vimmerly-render names every photo the movie leaves out by its title, with
// the true reason in the user's words: a photo whose file is gone from the
// project's package is named (it reaches the service without a path), and
// a photo that does not decode is named as damaged without the decoder's
// own text. The movie holds the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QString tool() { return testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")); }

struct ToolRun {
  int status = -1;
  QString out, err;
  QString movie() const { return out.trimmed().split(QLatin1Char('\n')).last(); }
};

ToolRun render(const QStringList& args) {
  qunsetenv("VIMMERLY_VIDEO_CREATOR");
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  QByteArray out, err;
  ToolRun r;
  r.status = testenv::run(tool(), args, &out, &err, 240000);
  r.out = QString::fromUtf8(out);
  r.err = QString::fromUtf8(err);
  return r;
}

// A project of photos with the given titles, saved as a package (which
// holds copies of the photos); answers the package.
QString savedProject(const QString& media, const QStringList& titles) {
  QVSCurrentDocument document;
  for (int i = 0; i < titles.size(); ++i) {
    const QString path = QDir(media).filePath(QStringLiteral("IMG_%1.png").arg(1000 + i));
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 70, 180, 220));
    if (!image.save(path)) return {};
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(titles[i]);
    photo->setSize(QVSTalloryCommons::sizeOfImageAtURL(path));
    document.photos() << photo;
  }
  const QString package = QDir(media).filePath(QStringLiteral("Coast.vimmerly"));
  platform::Error error;
  if (!document.saveAtURL(package, &error)) return {};
  return package;
}

TEST(RenderLeftOut, APhotoWhoseFileIsGoneFromThePackageIsNamedByItsTitle) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  const QString package = savedProject(media, {"Beach at dawn", "Lighthouse", "Harbour"});
  ASSERT_FALSE(package.isEmpty());
  platform::Error error;
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(saved) << error.text().toStdString();
  const QString gone = saved->photos()[1]->photoURL();
  ASSERT_TRUE(gone.startsWith(package)) << gone.toStdString();
  ASSERT_TRUE(QFile::remove(gone));

  const ToolRun r = render({"--project", package, "--quality", "240", "--seconds-per-photo", "1", "--save-folder", save});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  std::cout << r.err.trimmed().toStdString() << "\n";
  // Named by the title the project shows, with why.
  EXPECT_TRUE(r.err.contains(platform::localizedFormat(QStringLiteral("PhotoLeftOutGone"), {"Lighthouse"})))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QLatin1String("a photo is missing"))) << r.err.toStdString();
  for (const char* shown : {"Beach at dawn", "Harbour"}) EXPECT_FALSE(r.err.contains(QLatin1String(shown)));
  const QJsonObject probed = testenv::ffprobe(r.movie(), {"-show_format"});
  EXPECT_NEAR(testenv::probeNumber(probed.value("format").toObject(), "duration"), 2.0, 0.01);
}

TEST(RenderLeftOut, APhotoThatDoesNotDecodeIsNamedAsDamagedInPlainWords) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString save = testenv::makeTempDir(QStringLiteral("save"));
  const QString package = savedProject(media, {"Dunes", "Storm", "Pier"});
  ASSERT_FALSE(package.isEmpty());
  platform::Error error;
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(saved) << error.text().toStdString();
  // Its data broken after it was added: the header reads, the picture not.
  const QString broken = saved->photos()[2]->photoURL();
  ASSERT_TRUE(testenv::writeDataDamagedPng(broken, QSize(320, 240)));

  const ToolRun r = render({"--project", package, "--quality", "240", "--seconds-per-photo", "1", "--save-folder", save});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  std::cout << r.err.trimmed().toStdString() << "\n";
  EXPECT_TRUE(r.err.contains(platform::localizedFormat(QStringLiteral("PhotoLeftOutDamaged"), {"Pier"})))
      << r.err.toStdString();
  // No library's words, and no line of its leftovers.
  for (const char* library : {"QImageReader", "libpng", "opj_", "heif_", "Unable to read"})
    EXPECT_FALSE(r.err.contains(QLatin1String(library))) << library << "\n" << r.err.toStdString();
  for (const QString& line : r.err.split(QLatin1Char('\n'))) EXPECT_NE(line.trimmed(), QStringLiteral(")"));
}

}  // namespace
