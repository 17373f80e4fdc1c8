// The count and duration line of a movie fitted to its music: the UI thread
// opens no song for it. A length not measured yet is measured off the thread
// and the line is written again when it is; a song that is a named pipe is
// unreadable at once and the line answers at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <sys/stat.h>

#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/movie_probe.h"
#include "tests/support/pipe_let_go.h"
#include "tests/support/test_environment.h"

namespace {

std::shared_ptr<QVSCurrentDocument> fittedProject(const QString& song, int photos) {
  auto doc = std::make_shared<QVSCurrentDocument>();
  for (int i = 0; i < photos; ++i) doc->photos() << std::make_shared<QVSPhoto>();
  doc->setDurationPerPhoto(0.5);
  doc->setDurationBasedOnSoundtrack(true);
  doc->soundtracks() << QVSSoundtrack::soundtrackWithURL(song, QVSSoundtrackSelectionNone);
  return doc;
}

class TitleLengths : public testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    platform::setStringEchoForTesting(true);
  }
  void TearDown() override {
    platform::setStringEchoForTesting(false);
    QVSCurrentDocument::setCurrentDocument(nullptr);
  }
};

TEST_F(TitleLengths, AFittedProjectsLengthIsMeasuredOffTheUIThreadThenShown) {
  const QString dir = testenv::makeTempDir(QStringLiteral("title"));
  const QString song = dir + QStringLiteral("/song.wav");
  ASSERT_TRUE(testenv::makeTone(song, 6.0, 440, -12));
  TalloryAppDelegate d;
  d.applicationDidFinishLaunching();
  QVSCurrentDocument::setCurrentDocument(fittedProject(song, 3));
  d._updateWindowTitle();
  // Not measured yet: the line says so rather than measuring here.
  EXPECT_EQ(d.estimationField()->text(), QStringLiteral("NumberOfPhotosMeasuring(3)"));
  const QString six = QVSTalloryCommons::soundtrackDurationStringForTimeInterval(6.0);
  QTRY_COMPARE_WITH_TIMEOUT(d.estimationField()->text(), "NumberOfPhotos(3, " + six + ")", 60000);
  // Measured once: the next line needs no measuring.
  d._updateWindowTitle();
  EXPECT_EQ(d.estimationField()->text(), "NumberOfPhotos(3, " + six + ")");
}

TEST_F(TitleLengths, APipeAsTheSongAnswersAtOnce) {
  const QString dir = testenv::makeTempDir(QStringLiteral("titlepipe"));
  const QString pipe = dir + QStringLiteral("/song.m4a");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  TalloryAppDelegate d;
  d.applicationDidFinishLaunching();
  QVSCurrentDocument::setCurrentDocument(fittedProject(pipe, 2));
  {
    testenv::PipeLetGo letGo(pipe, std::chrono::seconds(20));
    d._updateWindowTitle();
    EXPECT_FALSE(letGo.timedOut()) << "the line waited on the pipe";
  }
  // No length: each photo has the shortest time there is.
  EXPECT_EQ(d.estimationField()->text(), QStringLiteral("NumberOfPhotos<1sec(2)"));
}

}  // namespace
