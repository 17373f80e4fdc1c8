// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens on the accessibility bus as a
// screen reader does (focus events with the description a reader speaks
// after the name, and descriptions told of the control with the keyboard):
//   - Order… in the soundtrack popover: the list takes the keyboard on the
//     shown song, Down chooses the next, Alt+Down moves it and tells its new
//     place, Escape is Done and the keyboard is back on Order…, heard; the
//     order stays;
//   - the popover tells the song it shows as it opens and at each Next
//     (title, artist, length); Edit and Remove name it;
//   - the import panel, opened from Import Photos…'s menu; its Flickr
//     source without a key: the keyboard on the
//     source, which says why, never on the disabled Sign In…; Escape closes
//     the panel; Instagram says its message the same way;
//   - Flickr without a connection: each press of Sign In… is one thing
//     heard where the keyboard is: the error;
//   - a signed-in Flickr account without a connection: the error is heard
//     on Try Again, and each press of it is one thing heard there, the
//     error again (never the source in between);
//   - the Failed Imports list: Tab goes in, each item is heard with why it
//     failed, Tab goes out to Done; no doubled full stop.
// Each journey runs under Qt's own theme and under GTK 3's, light and dark
// (skipped, saying why, without Qt's GTK 3 platform theme). Each key is
// pressed once and what it leads to waited for. The script is
// reader_keys_journey.sh beside this file; its screenshots, the events a
// reader got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS when set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTcpServer>

#include "app/QVSVideoSettingsViewController.h"
#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"
#include "tests/support/journey.h"
#include "tests/support/test_environment.h"

namespace {

using readerjourney::sourceFile;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
QString format(const char* key, const QStringList& args) {
  return platform::localizedFormat(QString::fromLatin1(key), args);
}

using readerjourney::kGtkDark;
using readerjourney::kGtkLight;
using readerjourney::kQtTheme;
using readerjourney::themeTag;

struct Fixture {
  testenv::Journey journey;
  QString app, folder, shots, home, script, theme;
  QString why;  // why it cannot run ("" when it can)

  Fixture(const char* name, const char* gtkTheme) : theme(themeTag(gtkTheme)) {
    why = readerjourney::cannotRun(journey, gtkTheme);
    if (!why.isEmpty()) return;
    // Another build of the application may be named (to see the journeys
    // on it): VIMMERLY_READER_KEYS_APP.
    app = qEnvironmentVariable("VIMMERLY_READER_KEYS_APP", testenv::binaryPath(QStringLiteral("app/vimmerly")));
    folder = testenv::makeTempDir(QString::fromLatin1(name) + QLatin1Char('-') + theme);
    shots = folder + QStringLiteral("/shots");
    home = folder + QStringLiteral("/home");
    QDir().mkpath(shots);
    QFile file(sourceFile("tests/app/reader_keys_journey.sh"));
    if (file.open(QIODevice::ReadOnly)) script = QString::fromUtf8(file.readAll());
    readerjourney::useHomeWithoutTour(journey, home);
    readerjourney::useTheme(journey, gtkTheme);
  }
  QStringList photos(int count) const {
    QStringList files;
    for (int i = 0; i < count; ++i) {
      QImage image(320, 240, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(40 + 90 * i, 170, 210));
      files << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i + 1);
      if (!image.save(files.last(), "JPEG")) return {};
    }
    return files;
  }
  // A song with a title and an artist in its tags, `seconds` long.
  QString song(const QString& file, const QString& title, const QString& artist, int seconds) const {
    const QString path = folder + QLatin1Char('/') + file;
    const int status = testenv::run(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-ac"),
         QStringLiteral("2"), QStringLiteral("-metadata"), QStringLiteral("title=") + title,
         QStringLiteral("-metadata"), QStringLiteral("artist=") + artist, QStringLiteral("-y"), path});
    return status == 0 ? path : QString();
  }
  // Alpha by Ann, Bravo by Bob and Charlie by Cat, 4, 5 and 6 seconds long;
  // fewer when one could not be made.
  QStringList threeSongs() const {
    QStringList songs{song("a.wav", "Alpha", "Ann", 4), song("b.wav", "Bravo", "Bob", 5),
                      song("c.wav", "Charlie", "Cat", 6)};
    songs.removeAll(QString());
    return songs;
  }
  // A keyring for the Flickr source; with a key for it, pointed at `base`.
  bool flickrAt(const QString& flickrBase = {}) {
    journey.keyring = true;
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    if (!flickrBase.isEmpty()) {
      settings.setValue("qvsflickrAPIBase", flickrBase);
      settings.setValue("qvsflickrWebBase", flickrBase);
      settings.setValue("qvsflickrAPIKey", "key");
      settings.setValue("qvsflickrSharedSecret", "secret");
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
  }
  // An account signed in earlier: its record in the settings, as the source
  // keeps it; its token's secret goes into the journey's keyring from the
  // script (kSignedInAccount, kSignedInSecret). False when it could not be
  // written.
  bool signedIn() {
    auto user = std::make_shared<QVSflickrUser>();
    user->setUserID(QString::fromLatin1(kSignedInAccount));
    user->setUsername(QStringLiteral("ann"));
    const QByteArray archive = user->archivedData();
    if (archive.isEmpty()) return false;
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.setValue(QVSflickr::kAuthorizationsKey,
                      QVariantMap{{user->userID(), QVariantMap{{QStringLiteral("key"), QStringLiteral("token")},
                                                               {QStringLiteral("user"), archive},
                                                               {QStringLiteral("privileges"),
                                                                qulonglong(QVSflickrPrivilegesRead)}}}});
    settings.sync();
    return settings.status() == QSettings::NoError;
  }
  static constexpr const char* kSignedInAccount = "12345678@N00";
  static constexpr const char* kSignedInSecret = "token-secret";
  // Import Photos…, the access key of its menu's item, the panel's title.
  static QStringList panelFrom(const char* item) {
    const QString name = text(item);
    const qsizetype at = name.indexOf(QLatin1Char('&'));
    return {text("EmptyImportPhotosButton"), at >= 0 ? name.mid(at + 1, 1).toLower() : QString(),
            text("ImportPanelTitle")};
  }
  int run(const QString& part, const QStringList& args) {
    const testenv::JourneyRun result = journey.run(
        script, QStringList{part, app, shots, sourceFile("tests/app/keyboard_journey_atspi.py"),
                            sourceFile("scripts/atspi-events.py")} +
                    args);
    testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log")}, "VIMMERLY_JOURNEY_SHOTS",
                       QStringLiteral("reader-keys-%1-%2").arg(part, theme));
    report = result.report();
    return result.code;
  }
  std::string report;
};

class ReaderKeysJourney : public ::testing::TestWithParam<const char*> {};

#define SKIP_UNLESS_RUNNABLE(f)                                                  \
  if (!(f).why.isEmpty()) GTEST_SKIP() << (f).why.toStdString();                 \
  ASSERT_TRUE(QFileInfo((f).app).isExecutable()) << (f).app.toStdString();       \
  ASSERT_FALSE((f).script.isEmpty())

TEST_P(ReaderKeysJourney, SongsArePutInOrderFromTheKeyboardAndEachMoveIsHeard) {
  Fixture f("reader-keys-order", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList songs = f.threeSongs(), photos = f.photos(2);
  ASSERT_EQ(songs.size(), 3);
  ASSERT_EQ(photos.size(), 2);
  EXPECT_EQ(f.run(QStringLiteral("order"), QStringList{text("SoundtrackButton"), text("SoundtrackPopoverOrderButton"),
                                                       text("SoundtrackReorderPlace"), QStringLiteral("Alpha,Bravo,Charlie")} +
                                               songs + photos),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, ThePopoverTellsTheSongItShowsAndEditAndRemoveNameIt) {
  Fixture f("reader-keys-songs", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList songs = f.threeSongs(), photos = f.photos(2);
  ASSERT_EQ(songs.size(), 3);
  ASSERT_EQ(photos.size(), 2);
  // The length as a pattern: its format is the popover's own.
  auto songSaid = [](const char* title, const char* artist) {
    return format("SoundtrackSongWithArtist", {QString::fromLatin1(title), QString::fromLatin1(artist), QStringLiteral("[0-9]*")});
  };
  const QStringList showing{
      format("SoundtrackPopoverShowing", {"1", "3", songSaid("Alpha", "Ann")}),
      format("SoundtrackPopoverShowing", {"2", "3", songSaid("Bravo", "Bob")}),
      format("SoundtrackPopoverShowing", {"3", "3", songSaid("Charlie", "Cat")})};
  EXPECT_EQ(f.run(QStringLiteral("songs"),
                  QStringList{text("SoundtrackButton"), text("SoundtrackPopoverNextTooltip"),
                              text("SoundtrackPopoverEditButton"), text("SoundtrackPopoverDeleteButton"),
                              showing.join(QLatin1Char('\n')),
                              format("SoundtrackPopoverEditSongDescription", {songSaid("Charlie", "Cat")}),
                              format("SoundtrackPopoverRemoveSongDescription", {songSaid("Charlie", "Cat")})} +
                      photos + songs),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, FlickrWithoutAKeySaysWhyWhereTheKeyboardIsAndEscapeClosesThePanel) {
  Fixture f("reader-keys-flickr-no-key", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.flickrAt());
  EXPECT_EQ(f.run(QStringLiteral("flickr-no-key"), Fixture::panelFrom("MenuItemImportFlickr") +
                                                       QStringList{text("ImportPanelFlickr"), text("FlickrAuthButton"),
                                                                   text("FlickrNotConfigured")}),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, InstagramSaysItsMessageWhereTheKeyboardIs) {
  Fixture f("reader-keys-instagram", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  EXPECT_EQ(f.run(QStringLiteral("instagram"), Fixture::panelFrom("MenuItemImportInstagram") +
                                                   QStringList{text("ImportPanelInstagram"), text("InstagramNotConfigured")}),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, FlickrWithoutAConnectionIsOneThingHeardForEachPress) {
  Fixture f("reader-keys-flickr-offline", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  // A port nobody listens on: every call is refused at once.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  server.close();
  ASSERT_TRUE(f.flickrAt(base));
  EXPECT_EQ(f.run(QStringLiteral("flickr-offline"),
                  Fixture::panelFrom("MenuItemImportFlickr") +
                      QStringList{text("ImportPanelFlickr"), text("FlickrAuthButton"), text("FlickrAuthMessage"),
                                  format("FlickrProblemSaid", {text("FlickrErrorTitle"), "*"})}),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, FlickrSignedInWithoutAConnectionIsOneThingHeardForEachTryAgain) {
  Fixture f("reader-keys-try-again", GetParam());  // short: the keyring's socket is below it
  SKIP_UNLESS_RUNNABLE(f);
  // The script puts the token into the keyring with libsecret's Python binding.
  if (testenv::run(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Secret', '1')")}) != 0)
    GTEST_SKIP() << "gir1.2-secret-1 is not installed (scripts/deps/secrets.txt)";
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
  server.close();
  ASSERT_TRUE(f.flickrAt(base));
  ASSERT_TRUE(f.signedIn());
  EXPECT_EQ(f.run(QStringLiteral("flickr-try-again"),
                  Fixture::panelFrom("MenuItemImportFlickr") +
                      QStringList{text("ImportPanelFlickr"), text("FlickrErrorButton"),
                                  format("FlickrProblemSaid", {text("FlickrErrorTitle"), "*"}),
                                  QString::fromLatin1(Fixture::kSignedInAccount),
                                  QString::fromLatin1(Fixture::kSignedInSecret)}),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, EachFailedImportIsHeardWithItsReasonAndTabLeavesTheList) {
  Fixture f("reader-keys-failed", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(1);
  ASSERT_EQ(photos.size(), 1);
  // An Ogg file the import cannot take, and a picture that is not one.
  const QString song = f.folder + QStringLiteral("/song.ogg");
  const QString broken = f.folder + QStringLiteral("/broken.jpg");
  QFile ogg(song), jpg(broken);
  ASSERT_TRUE(ogg.open(QIODevice::WriteOnly) && jpg.open(QIODevice::WriteOnly));
  ogg.write(QByteArray("OggS\0\2", 6) + QByteArray(200, '\0'));
  jpg.write(QByteArray(300, 'x'));
  ogg.close();
  jpg.close();
  // Each row: the item's name and its reason, which is not empty.
  const QString rows = format("ImportFailedRowFormat", {"song.ogg", "?*"}) + QLatin1Char('\n') +
                       format("ImportFailedRowFormat", {"broken.jpg", "?*"});
  EXPECT_EQ(f.run(QStringLiteral("failed"), QStringList{text("ImportErrorFailedShowButton"), text("ImportFailedWindowTitle"),
                                                        text("ImportFailedWindowDoneButton"), rows} +
                                                photos + QStringList{song, broken}),
            0)
      << f.report;
}

// The access key of a menu or item text ("&Edit": "e").
QString accessKey(const char* key) {
  const QString name = text(key);
  const qsizetype at = name.indexOf(QLatin1Char('&'));
  return at >= 0 ? name.mid(at + 1, 1).toLower() : QString();
}

TEST_P(ReaderKeysJourney, PhotosArePutInOrderFromTheKeyboardEachMoveHeardAndTheRecordKeepsIt) {
  Fixture f("reader-keys-photo-order", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(3);
  ASSERT_EQ(photos.size(), 3);
  EXPECT_EQ(f.run(QStringLiteral("photo-order"), QStringList{text("PhotoGridPlace"), text("SavePanelTitle"),
                                                             f.folder + QStringLiteral("/Trip.vimmerly")} +
                                                     photos),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, PhotosRemovedAreToldAsWhatWentAndHowManyAreLeft) {
  Fixture f("reader-keys-removals", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(3);
  ASSERT_EQ(photos.size(), 3);
  EXPECT_EQ(f.run(QStringLiteral("removals"), QStringList{text("EmptyImportPhotosButton"), text("PhotoRemovedTold"),
                                                          text("PhotosRemovedTold")} +
                                                  photos),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, SongsRemovedAreToldAsTheSongThatWentAndHowManyWent) {
  Fixture f("reader-keys-song-removals", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList songs = f.threeSongs(), photos = f.photos(2);
  ASSERT_EQ(songs.size(), 3);
  ASSERT_EQ(photos.size(), 2);
  EXPECT_EQ(f.run(QStringLiteral("song-removals"),
                  QStringList{text("SoundtrackButton"), text("SoundtrackPopoverDeleteButton"), text("SongRemovedTold"),
                              text("SongsRemovedTold"),
                              accessKey("MenuEdit") + QLatin1Char(' ') + accessKey("MenuItemRemoveAllSoundtracks"),
                              QStringLiteral("Alpha,Bravo,Charlie")} +
                      songs + photos),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, LeftFromALinkOfTheTourLeavesTheKeyboardOnTheTourHeardWithThePageBefore) {
  Fixture f("reader-keys-tour", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  // A first launch: the tour comes up.
  {
    QSettings settings(f.home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.remove(QStringLiteral("showSplash"));
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }
  EXPECT_EQ(f.run(QStringLiteral("tour"),
                  QStringList{text("TourWindowTitle"), QStringLiteral("*") + text("TourPage4Tag") + QStringLiteral("*"),
                              text("TourPage4Twitter"), text("TourPage3Header") + QStringLiteral("*")}),
            0)
      << f.report;
}

TEST_P(ReaderKeysJourney, EachQualityIsHeardOnceWithItsOwnHint) {
  Fixture f("reader-keys-quality", GetParam());
  SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(2);
  ASSERT_EQ(photos.size(), 2);
  const QStringList labels = QVSVideoSettingsViewController::qualityLabels();
  const QList<int>& tags = QVSVideoSettingsViewController::qualityTags();
  QStringList choices;
  for (int i = 1; i <= 3; ++i)
    choices << labels[i] + QLatin1Char('\t') + text(QStringLiteral("qualityText%1").arg(tags[i]).toLatin1().constData());
  EXPECT_EQ(f.run(QStringLiteral("quality"),
                  QStringList{text("SettingsButton"), labels[0], choices.join(QLatin1Char('\n'))} + photos),
            0)
      << f.report;
}

INSTANTIATE_TEST_SUITE_P(Themes, ReaderKeysJourney, ::testing::Values(kQtTheme, kGtkLight, kGtkDark),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const QString tag = themeTag(info.param);
                           return std::string(tag == QLatin1String("qt")         ? "QtTheme"
                                              : tag == QLatin1String("gtk-dark") ? "GtkDark"
                                                                                 : "GtkLight");
                         });

}  // namespace
