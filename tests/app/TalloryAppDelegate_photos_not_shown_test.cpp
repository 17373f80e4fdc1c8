// A movie made with the real rendering service from a project one of whose
// photos cannot be decoded: the movie is shown, and a sheet on its window
// names the photo it leaves out. A movie of photos that all decode shows no
// such sheet. JPEGs whose data ends early (copies broken off mid-transfer)
// are named and left out as a damaged PNG is.
#include <QPointer>

#include "app/QVSShareWindowController.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/support/drawn_photos.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/movie_probe.h"

namespace {

using namespace createtest;

platform::ui::Alert* sheetOn(QWidget* window) {
  if (!window) return nullptr;
  for (auto* alert : window->findChildren<platform::ui::Alert*>())
    if (alert->isVisible()) return alert;
  return nullptr;
}

class PhotosNotShown : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue("showSplash", false);
    platform::UserDefaults::standard().setValue("showNoSoundtrackWarning", false);
    useService(realService());
    d = std::make_unique<TalloryAppDelegate>();
    d->window()->show();
  }
  void TearDown() override {
    if (d) EXPECT_TRUE(apptest::waitUntil([&] { return !d->_isCreating(); }));
  }
  // Makes the movie and checks it lasts `seconds`: its window, or null (the
  // failure said) when the run gave none.
  QPointer<QVSShareWindowController> makeMovie(double seconds) {
    d->createVideo();
    if (!apptest::waitUntil([&] { return !d->_isCreating(); }, 120000)) {
      ADD_FAILURE() << "the run did not end";
      return nullptr;
    }
    QPointer<QVSShareWindowController> result = d->shareCtr();
    if (!result) {
      ADD_FAILURE() << "no movie window";
      return nullptr;
    }
    const QJsonObject probed = testenv::ffprobe(result->videoURL());
    EXPECT_NEAR(testenv::probeNumber(probed.value("format").toObject(), "duration"), seconds, 0.05);
    return result;
  }
  // A PNG's signature and then nothing a decoder can read, over the file.
  static bool damage(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x')) == 308;
  }
  std::unique_ptr<TalloryAppDelegate> d;
};

TEST_F(PhotosNotShown, TheMoviesWindowNamesThePhotosLeftOut) {
  struct Case {
    const char* name;
    QList<int> damaged;  // photos whose files are broken after they were added
  };
  for (const Case& c : {Case{"one damaged", {3}}, Case{"two damaged", {1, 6}}, Case{"none damaged", {}}}) {
    SCOPED_TRACE(c.name);
    auto document = makeProject(8, 1.0);
    QStringList names;
    for (int i : c.damaged) {
      const QString path = document->photos().at(i)->photoURL();
      ASSERT_TRUE(damage(path));
      names << QFileInfo(path).fileName();
    }
    // The movie holds the photos that decode.
    QPointer<QVSShareWindowController> result = makeMovie(8.0 - c.damaged.size());
    ASSERT_TRUE(result);

    platform::ui::Alert* sheet = nullptr;
    if (c.damaged.isEmpty()) {
      EXPECT_FALSE(sheetOn(result));
      EXPECT_FALSE(sheetOn(d->window()));
      continue;
    }
    ASSERT_TRUE(apptest::waitUntil([&] { return (sheet = sheetOn(result)) != nullptr; }));
    EXPECT_EQ(sheet->objectName(), "AlertPhotosNotShownTitle");
    EXPECT_EQ(sheet->messageText(), platform::localizedString("AlertPhotosNotShownTitle"));
    for (const QString& name : names) EXPECT_TRUE(sheet->informativeText().contains(name)) << name.toStdString();
    for (int i = 0; i < 8; ++i)
      if (!c.damaged.contains(i))
        EXPECT_FALSE(sheet->informativeText().contains(QStringLiteral("photo%1.png").arg(i)));
    sheet->endSheet(platform::ui::Alert::kFirstButtonResponse);
  }
}

// A photo whose file is gone by Create (moved or deleted after it was added)
// is named by the title the project shows, as gone; a damaged one beside it
// as damaged. Neither by a path the user never saw, and not in one lump.
TEST_F(PhotosNotShown, EachPhotoLeftOutIsNamedByItsTitleWithWhy) {
  auto document = makeProject(6, 1.0);
  QVSPhotoPtr gone = document->photos().at(2);
  gone->setTitle(QStringLiteral("Lighthouse at dusk"));
  ASSERT_TRUE(QFile::remove(gone->photoURL()));
  QVSPhotoPtr damaged = document->photos().at(4);
  damaged->setTitle(QStringLiteral("Harbour"));
  ASSERT_TRUE(damage(damaged->photoURL()));
  QPointer<QVSShareWindowController> result = makeMovie(4.0);
  ASSERT_TRUE(result);
  platform::ui::Alert* sheet = nullptr;
  ASSERT_TRUE(apptest::waitUntil([&] { return (sheet = sheetOn(result)) != nullptr; }));
  const QString text = sheet->informativeText();
  std::cout << text.toStdString() << "\n";
  EXPECT_TRUE(text.contains(platform::localizedFormat(QStringLiteral("PhotoLeftOutGone"), {"Lighthouse at dusk"})))
      << text.toStdString();
  EXPECT_TRUE(text.contains(platform::localizedFormat(QStringLiteral("PhotoLeftOutDamaged"), {"Harbour"})))
      << text.toStdString();
  // The gone one first: movie order.
  EXPECT_LT(text.indexOf(QLatin1String("Lighthouse at dusk")), text.indexOf(QLatin1String("Harbour")));
  sheet->endSheet(platform::ui::Alert::kFirstButtonResponse);
}

TEST_F(PhotosNotShown, JpegsCutShortAreNamedAsDamagedAndLeftOut) {
  auto document = makeProject(6, 1.0);
  const QString dir = testenv::makeTempDir(QStringLiteral("cut"));
  const QString whole = dir + QStringLiteral("/whole.jpg");
  ASSERT_TRUE(testenv::writeJpegOfKind(whole, testenv::drawnPhoto({640, 480}), testenv::JpegKind::Chroma420));
  const qint64 size = QFileInfo(whole).size();
  const struct {
    int index;
    QString name;
    qint64 bytes;
  } cuts[] = {{1, QStringLiteral("cut-at-40.jpg"), size * 2 / 5}, {4, QStringLiteral("cut-at-2000.jpg"), 2000}};
  for (const auto& cut : cuts) {
    // A photo added whole whose file was then replaced by a broken copy.
    const QString path = dir + QLatin1Char('/') + cut.name;
    ASSERT_TRUE(testenv::writeCutCopy(whole, path, cut.bytes));
    QVSPhotoPtr photo = document->photos().at(cut.index);
    photo->setPhotoURL(path);
    photo->setTitle(cut.name);
    photo->setSize(QSizeF(640, 480));
    photo->setFileSize(cut.bytes);
  }
  QPointer<QVSShareWindowController> result = makeMovie(4.0);
  ASSERT_TRUE(result);
  platform::ui::Alert* sheet = nullptr;
  ASSERT_TRUE(apptest::waitUntil([&] { return (sheet = sheetOn(result)) != nullptr; }));
  EXPECT_EQ(sheet->objectName(), "AlertPhotosNotShownTitle");
  for (const auto& cut : cuts) EXPECT_TRUE(sheet->informativeText().contains(cut.name)) << cut.name.toStdString();
  EXPECT_TRUE(sheet->informativeText().contains(QLatin1String("damaged"))) << sheet->informativeText().toStdString();
  sheet->endSheet(platform::ui::Alert::kFirstButtonResponse);
}

}  // namespace
