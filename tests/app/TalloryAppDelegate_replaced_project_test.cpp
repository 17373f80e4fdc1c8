// A new or an opened project takes the place of the one the popovers show:
// they close, an edit in progress with them, and the next soundtrack popover
// lists the new project's songs, never the old ones.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "platform/runloop/run_loop.h"
#include "platform/ui/popover.h"
#include "soundtrack/QVSSoundtrackViewController.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/app/main_window_fixture.h"

namespace {

using namespace createtest;

class ReplacedProject : public apptest::MainWindowTest {
 protected:
  static QString song(int seconds) {
    const QString path = testenv::makeTempDir(QStringLiteral("sound")) + QStringLiteral("/song%1.wav").arg(seconds);
    EXPECT_TRUE(testenv::makeTone(path, seconds, 440, -12));
    return path;
  }
  // A saved project of one photo and one song of `seconds`.
  static QString package(int seconds) {
    const QString folder = testenv::makeTempDir(QStringLiteral("package"));
    QVSCurrentDocument doc;
    doc.soundtracks() << QVSSoundtrack::soundtrackWithURL(song(seconds), QVSSoundtrackSelectionNone);
    platform::Error error;
    EXPECT_TRUE(doc.saveAtURL(folder + "/Other.vimmerly", &error)) << error.text().toStdString();
    return folder + "/Other.vimmerly";
  }
};

TEST_F(ReplacedProject, TheOldProjectsPopoversCloseAndTheNextShowsTheNewSongs) {
  struct Case {
    const char* name;
    bool open;     // an opened project, else a new one
    bool editing;  // the soundtrack editor was open on an old song
  };
  const Case cases[] = {
      {"new", false, false}, {"new while editing", false, true}, {"open", true, false}, {"open while editing", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const QString other = k.open ? package(3) : QString();
    auto old = makeProject(2, 1.0, {song(4), song(5)});
    old->updateOriginalDocument();
    app->soundtrackViewEditedSoundtracks(nullptr);
    ASSERT_FALSE(app->isDocumentEdited());
    QVSSoundtrackViewController::setCurrentSoundtrackIndex(1);
    QVSSoundtrackViewController* content = openSoundtrackPopover();
    ASSERT_TRUE(content);
    ASSERT_EQ(content->currentSoundtrack(), old->soundtracks().at(1));
    if (k.editing) {
      ASSERT_TRUE(content->editSoundtrack());
      ASSERT_TRUE(content->isEditing());
    }
    app->showVideoSettingsPopover(app->settingsButton());
    QPointer<QWidget> soundtrackPopover(app->soundtrackPopover());
    QPointer<QWidget> settingsPopover(app->vsettingsPopover());
    ASSERT_TRUE(soundtrackPopover && settingsPopover);

    if (k.open) {
      app->openSaveFileAtURL(other);  // read off the main thread
      ASSERT_TRUE(apptest::waitUntil([&] { return QVSCurrentDocument::currentDocument() != old; }));
    } else {
      app->newProject();
    }
    const auto replaced = QVSCurrentDocument::currentDocument();
    ASSERT_NE(replaced, old);

    EXPECT_EQ(app->soundtrackViewController(), nullptr);
    EXPECT_EQ(app->soundtrackPopover(), nullptr);
    EXPECT_EQ(app->vsettingsPopover(), nullptr);
    ASSERT_TRUE(apptest::waitUntil([&] { return soundtrackPopover.isNull() && settingsPopover.isNull(); }))
        << "the old project's popovers stayed";

    // The next popover is the new project's, from its first song.
    QVSSoundtrackViewController* again = openSoundtrackPopover();
    ASSERT_TRUE(again);
    if (k.open) {
      ASSERT_EQ(replaced->soundtracks().size(), 1);
      EXPECT_EQ(again->currentSoundtrack(), replaced->soundtracks().first());
      EXPECT_FALSE(again->isShowingNoSoundtrackView());
    } else {
      EXPECT_EQ(again->currentSoundtrack(), nullptr);
      EXPECT_TRUE(again->isShowingNoSoundtrackView());
    }
    app->popoverDidClose(app->soundtrackPopover());
  }
}

}  // namespace
