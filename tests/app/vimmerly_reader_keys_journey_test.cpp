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

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTcpServer>

#include "app/QVSVideoSettingsViewController.h"
#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"
#include "tests/support/test_environment.h"

namespace {

using readerjourney::accessKey;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
QString format(const char* key, const QStringList& args) {
  return platform::localizedFormat(QString::fromLatin1(key), args);
}

struct Fixture : readerjourney::Fixture {
  Fixture(const char* name, const char* gtkTheme)
      : readerjourney::Fixture(name, gtkTheme, "VIMMERLY_READER_KEYS_APP", "tests/app/reader_keys_journey.sh") {}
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
  // Alpha by Ann, Bravo by Bob and Charlie by Cat, 4, 5 and 6 seconds long,
  // into `songs`, and `count` photos into `pictures`; the test stops when one
  // could not be made.
  void makeSongsAndPhotos(int count) {
    songs = QStringList{song("a.wav", "Alpha", "Ann", 4), song("b.wav", "Bravo", "Bob", 5),
                        song("c.wav", "Charlie", "Cat", 6)};
    songs.removeAll(QString());
    ASSERT_EQ(songs.size(), 3);
    pictures = photos(count);
    ASSERT_EQ(pictures.size(), count);
  }
  QStringList songs, pictures;
  // A keyring for the Flickr source; with a key for it, pointed at `base`.
  bool flickrAt(const QString& flickrBase = {}) {
    journey.keyring = true;
    QSettings settings(settingsFile(), QSettings::IniFormat);
    if (!flickrBase.isEmpty()) {
      settings.setValue("qvsflickrAPIBase", flickrBase);
      settings.setValue("qvsflickrWebBase", flickrBase);
      settings.setValue("qvsflickrAPIKey", "key");
      settings.setValue("qvsflickrSharedSecret", "secret");
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
  }
  // The same, pointed at a port nobody listens on: every call is refused at
  // once.
  bool flickrOffline() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return false;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    server.close();
    return flickrAt(base);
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
    QSettings settings(settingsFile(), QSettings::IniFormat);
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
    return {text("EmptyImportPhotosButton"), accessKey(text(item)), text("ImportPanelTitle")};
  }
};

class ReaderKeysJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderKeysJourney, SongsArePutInOrderFromTheKeyboardAndEachMoveIsHeard) {
  Fixture f("reader-keys-order", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_NO_FATAL_FAILURE(f.makeSongsAndPhotos(2));
  EXPECT_TRUE(f.passes(QStringLiteral("order"),
                       QStringList{text("SoundtrackButton"), text("SoundtrackPopoverOrderButton"),
                                   text("SoundtrackReorderPlace"), QStringLiteral("Alpha,Bravo,Charlie")} +
                           f.songs + f.pictures));
}

TEST_P(ReaderKeysJourney, ThePopoverTellsTheSongItShowsAndEditAndRemoveNameIt) {
  Fixture f("reader-keys-songs", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_NO_FATAL_FAILURE(f.makeSongsAndPhotos(2));
  // The length as a pattern: its format is the popover's own.
  auto songSaid = [](const char* title, const char* artist) {
    return format("SoundtrackSongWithArtist", {QString::fromLatin1(title), QString::fromLatin1(artist), QStringLiteral("[0-9]*")});
  };
  const QStringList showing{
      format("SoundtrackPopoverShowing", {"1", "3", songSaid("Alpha", "Ann")}),
      format("SoundtrackPopoverShowing", {"2", "3", songSaid("Bravo", "Bob")}),
      format("SoundtrackPopoverShowing", {"3", "3", songSaid("Charlie", "Cat")})};
  EXPECT_TRUE(f.passes(QStringLiteral("songs"),
                       QStringList{text("SoundtrackButton"), text("SoundtrackPopoverNextTooltip"),
                                   text("SoundtrackPopoverEditButton"), text("SoundtrackPopoverDeleteButton"),
                                   showing.join(QLatin1Char('\n')),
                                   format("SoundtrackPopoverEditSongDescription", {songSaid("Charlie", "Cat")}),
                                   format("SoundtrackPopoverRemoveSongDescription", {songSaid("Charlie", "Cat")})} +
                           f.pictures + f.songs));
}

TEST_P(ReaderKeysJourney, FlickrWithoutAKeySaysWhyWhereTheKeyboardIsAndEscapeClosesThePanel) {
  Fixture f("reader-keys-flickr-no-key", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.flickrAt());
  EXPECT_TRUE(f.passes(QStringLiteral("flickr-no-key"),
                       Fixture::panelFrom("MenuItemImportFlickr") +
                           QStringList{text("ImportPanelFlickr"), text("FlickrAuthButton"),
                                       text("FlickrNotConfigured")}));
}

TEST_P(ReaderKeysJourney, InstagramSaysItsMessageWhereTheKeyboardIs) {
  Fixture f("reader-keys-instagram", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  EXPECT_TRUE(f.passes(QStringLiteral("instagram"),
                       Fixture::panelFrom("MenuItemImportInstagram") +
                           QStringList{text("ImportPanelInstagram"), text("InstagramNotConfigured")}));
}

TEST_P(ReaderKeysJourney, FlickrWithoutAConnectionIsOneThingHeardForEachPress) {
  Fixture f("reader-keys-flickr-offline", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_TRUE(f.flickrOffline());
  EXPECT_TRUE(f.passes(QStringLiteral("flickr-offline"),
                       Fixture::panelFrom("MenuItemImportFlickr") +
                           QStringList{text("ImportPanelFlickr"), text("FlickrAuthButton"), text("FlickrAuthMessage"),
                                       format("FlickrProblemSaid", {text("FlickrErrorTitle"), "*"})}));
}

TEST_P(ReaderKeysJourney, FlickrSignedInWithoutAConnectionIsOneThingHeardForEachTryAgain) {
  Fixture f("reader-keys-try-again", GetParam());  // short: the keyring's socket is below it
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  // The script puts the token into the keyring with libsecret's Python binding.
  if (testenv::run(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Secret', '1')")}) != 0)
    GTEST_SKIP() << "gir1.2-secret-1 is not installed (scripts/deps/secrets.txt)";
  ASSERT_TRUE(f.flickrOffline());
  ASSERT_TRUE(f.signedIn());
  EXPECT_TRUE(f.passes(QStringLiteral("flickr-try-again"),
                       Fixture::panelFrom("MenuItemImportFlickr") +
                           QStringList{text("ImportPanelFlickr"), text("FlickrErrorButton"),
                                       format("FlickrProblemSaid", {text("FlickrErrorTitle"), "*"}),
                                       QString::fromLatin1(Fixture::kSignedInAccount),
                                       QString::fromLatin1(Fixture::kSignedInSecret)}));
}

TEST_P(ReaderKeysJourney, EachFailedImportIsHeardWithItsReasonAndTabLeavesTheList) {
  Fixture f("reader-keys-failed", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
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
  EXPECT_TRUE(f.passes(QStringLiteral("failed"), QStringList{text("ImportErrorFailedShowButton"),
                                                             text("ImportFailedWindowTitle"),
                                                             text("ImportFailedWindowDoneButton"), rows} +
                                                     photos + QStringList{song, broken}));
}

TEST_P(ReaderKeysJourney, PhotosArePutInOrderFromTheKeyboardEachMoveHeardAndTheRecordKeepsIt) {
  Fixture f("reader-keys-photo-order", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(3);
  ASSERT_EQ(photos.size(), 3);
  EXPECT_TRUE(f.passes(QStringLiteral("photo-order"),
                       QStringList{text("PhotoGridPlace"), text("SavePanelTitle"),
                                   f.folder + QStringLiteral("/Trip.vimmerly")} +
                           photos));
}

TEST_P(ReaderKeysJourney, PhotosRemovedAreToldAsWhatWentAndHowManyAreLeft) {
  Fixture f("reader-keys-removals", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(3);
  ASSERT_EQ(photos.size(), 3);
  EXPECT_TRUE(f.passes(QStringLiteral("removals"),
                       QStringList{text("EmptyImportPhotosButton"), text("PhotoRemovedTold"),
                                   text("PhotosRemovedTold")} +
                           photos));
}

TEST_P(ReaderKeysJourney, SongsRemovedAreToldAsTheSongThatWentAndHowManyWent) {
  Fixture f("reader-keys-song-removals", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  ASSERT_NO_FATAL_FAILURE(f.makeSongsAndPhotos(2));
  EXPECT_TRUE(f.passes(QStringLiteral("song-removals"),
                       QStringList{text("SoundtrackButton"), text("SoundtrackPopoverDeleteButton"),
                                   text("SongRemovedTold"), text("SongsRemovedTold"),
                                   accessKey(text("MenuEdit")) + QLatin1Char(' ') +
                                       accessKey(text("MenuItemRemoveAllSoundtracks")),
                                   QStringLiteral("Alpha,Bravo,Charlie")} +
                           f.songs + f.pictures));
}

TEST_P(ReaderKeysJourney, LeftFromALinkOfTheTourLeavesTheKeyboardOnTheTourHeardWithThePageBefore) {
  Fixture f("reader-keys-tour", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  // A first launch: the tour comes up.
  ASSERT_TRUE(f.firstLaunch());
  EXPECT_TRUE(f.passes(QStringLiteral("tour"),
                       QStringList{text("TourWindowTitle"),
                                   QStringLiteral("*") + text("TourPage4Tag") + QStringLiteral("*"),
                                   text("TourPage4Twitter"), text("TourPage3Header") + QStringLiteral("*")}));
}

TEST_P(ReaderKeysJourney, EachQualityIsHeardOnceWithItsOwnHint) {
  Fixture f("reader-keys-quality", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  const QStringList photos = f.photos(2);
  ASSERT_EQ(photos.size(), 2);
  const QStringList labels = QVSVideoSettingsViewController::qualityLabels();
  const QList<int>& tags = QVSVideoSettingsViewController::qualityTags();
  QStringList choices;
  for (int i = 1; i <= 3; ++i)
    choices << labels[i] + QLatin1Char('\t') + text(QStringLiteral("qualityText%1").arg(tags[i]).toLatin1().constData());
  EXPECT_TRUE(f.passes(QStringLiteral("quality"),
                       QStringList{text("SettingsButton"), labels[0], choices.join(QLatin1Char('\n'))} + photos));
}

INSTANTIATE_TEST_SUITE_P(Themes, ReaderKeysJourney, readerjourney::themes(), readerjourney::themeTestName);

}  // namespace
