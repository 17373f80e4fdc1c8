// The built application under Xvfb and a window manager, used with the
// keyboard alone while a program listens on the accessibility bus as a
// screen reader does:
//   - the result window, after a movie is made: the keyboard on Play, heard
//     saying what it does; the time played and the time remaining read as
//     their times, and again after Right; Space plays, and a reader is told
//     the button is Pause, saying so; at the movie's end it is told Play
//     again, the keyboard staying on it;
//   - the import panel's Flickr source: Tab round the panel reaches its
//     albums once, as the combo box that chooses them, never as a nameless
//     place of the strip at its foot.
// Each journey runs under Qt's own theme and under GTK 3's, light and dark
// (skipped, saying why, without Qt's GTK 3 platform theme). Each key is
// pressed once and what it leads to waited for. The script is
// reader_share_journey.sh beside this file; its screenshots, the events a
// reader got and the logs are kept in $VIMMERLY_JOURNEY_SHOTS when set.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "platform/strings/localized_strings.h"
#include "tests/app/reader_journey.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

struct Fixture : readerjourney::Fixture {
  Fixture(const char* name, const char* gtkTheme)
      : readerjourney::Fixture(name, gtkTheme, "VIMMERLY_READER_SHARE_APP", "tests/app/reader_share_journey.sh") {
    // The preview plays without a sound device.
    journey.environment.insert(QStringLiteral("VIMMERLY_AUDIO_OUTPUT"), QStringLiteral("silent"));
    // The label reader, after the tree reader and the listener.
    readers << readerjourney::sourceFile("tests/app/reader_share_atspi.py");
  }
};

class ReaderShareJourney : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderShareJourney, TheResultWindowsPlayButtonSaysWhatItDoesNowAndItsTimesAreRead) {
  Fixture f("reader-share-result", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  // 64 small photos: the shortest movie made without a question about its
  // length.
  const QStringList photos = f.photos(64, QSize(160, 120));
  ASSERT_EQ(photos.size(), 64);
  EXPECT_TRUE(f.passes(QStringLiteral("result"),
                       QStringList{text("ShareWindowTitle"), text("ShareWindowPlayButton"),
                                   text("ShareWindowPauseButton"), text("ShareWindowPlayButtonDescription"),
                                   text("ShareWindowPauseButtonDescription"), text("ShareWindowElapsedTime"),
                                   text("ShareWindowRemainingTime")} +
                           photos));
}

TEST_P(ReaderShareJourney, TabReachesTheImportPanelsAlbumsOnceAsAComboBox) {
  Fixture f("reader-share-albums", GetParam());
  READER_JOURNEY_SKIP_UNLESS_RUNNABLE(f);
  // Flickr without a key: the source says so, and the panel is whole.
  f.journey.keyring = true;
  const QString key = readerjourney::accessKey(text("MenuItemImportFlickr"));
  ASSERT_FALSE(key.isEmpty());
  EXPECT_TRUE(f.passes(QStringLiteral("albums"), QStringList{text("EmptyImportPhotosButton"), key,
                                                             text("ImportPanelTitle"),
                                                             text("FlickrAlbumsPopupMenuTitle"),
                                                             text("FlickrNotConfigured")}));
}

INSTANTIATE_TEST_SUITE_P(Themes, ReaderShareJourney, readerjourney::themes(), readerjourney::themeTestName);

}  // namespace
