// Files handed to the running application from outside (its command line, a
// second launch, a file manager's "Open With", the share helper): none is
// taken and then lost without a word.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "app/QVSFileImportSession.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportFailedWindowController.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/single_instance.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert.h"
#include "tests/app/app_waits.h"
#include "tests/support/movie_probe.h"  // before the fixture, which makes tones
#include "tests/app/main_window_fixture.h"
#include "tests/support/test_environment.h"

namespace {

using platform::instance::Answer;

class HandedIn : public apptest::EmptyProjectWindowTest {
 protected:
  platform::ui::Alert* failureAlert() const {
    for (auto* alert : app->window()->findChildren<platform::ui::Alert*>(QStringLiteral("importFailedAlert")))
      if (alert->isVisible()) return alert;
    return nullptr;
  }

  // What the list of failed imports shows: each path with its reason.
  QList<QPair<QString, QString>> listedFailures() {
    platform::ui::Alert* alert = nullptr;
    if (!apptest::waitUntil([&] { return (alert = failureAlert()) != nullptr; })) return {};
    alert->endSheet(platform::ui::Alert::kSecondButtonResponse);
    if (!apptest::waitUntil([&] { return app->importFailedWCtr() != nullptr; })) return {};
    QList<QPair<QString, QString>> listed;
    for (const auto& item : app->importFailedWCtr()->failedURLs())
      listed << qMakePair(item.value("url").toString(), item.value("reason").toString());
    app->importFailedWCtr()->doneButton()->click();
    apptest::waitUntil([&] { return app->importFailedWCtr() == nullptr; });
    return listed;
  }
};

QString writePhoto(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// A path that is not there, handed in alone or beside a photo, the way a
// second launch hands it (answered at once) and the way the share helper
// does (answered with the outcome): the photo comes in and the missing file
// is listed with the reason.
TEST_F(HandedIn, AFileThatIsNotThereIsListedWithTheReason) {
  const QString folder = testenv::makeTempDir("handed");
  const QString photo = writePhoto(folder + "/photo.png");
  const QString missing = folder + "/gone.jpg";
  struct Case {
    const char* name;
    QStringList files;
    bool reportOutcome;
    int photos;
  };
  for (const Case& c : {Case{"alone, a second launch", {missing}, false, 0},
                        Case{"with a photo, a second launch", {missing, photo}, false, 1},
                        Case{"alone, the share helper", {missing}, true, 0},
                        Case{"with a photo, the share helper", {photo, missing}, true, 1}}) {
    SCOPED_TRACE(c.name);
    QVSCurrentDocument::createEmptyDocument();
    platform::instance::Request request;
    request.files = c.files;
    request.reportOutcome = c.reportOutcome;
    if (c.reportOutcome) {
      std::optional<Answer> answer;
      app->applicationOpenRequest(request, [&](Answer a) { answer = a; });
      ASSERT_EVENTUALLY(answer.has_value());
      EXPECT_EQ(*answer, c.photos ? Answer::Accepted : Answer::NothingImported);
    } else {
      EXPECT_EQ(app->applicationOpenRequest(request), Answer::Accepted);
    }
    const auto listed = listedFailures();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].first, missing);
    EXPECT_EQ(listed[0].second, "the file does not exist");
    ASSERT_EVENTUALLY(QVSFileImportSession::running(app.get()) == nullptr);
    EXPECT_EQ(project()->photos().size(), c.photos);
  }
}

// While the quit question is open, files handed in are refused as while an
// import runs (a beep, "busy"): the question was asked before they came,
// and its Don't Save would drop them after they were reported taken.
TEST_F(HandedIn, FilesHandedInWhileTheQuitQuestionIsOpenAreRefused) {
  const QString folder = testenv::makeTempDir("quitting");
  app->_handleOpenFiles({writePhoto(folder + "/first.png")}, true, true, true);
  ASSERT_EVENTUALLY(QVSFileImportSession::running(app.get()) == nullptr);
  ASSERT_EQ(project()->photos().size(), 1);
  ASSERT_TRUE(app->isDocumentEdited());

  app->terminate();
  ASSERT_TRUE(app->hasPendingTermination());
  ASSERT_EVENTUALLY(!app->openAlertButtonKeys().isEmpty());
  // A question, not an error: it wears the caution icon.
  auto* question = app->window()->findChild<QMessageBox*>(QStringLiteral("unsavedChangesAlert"));
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->icon(), QMessageBox::Warning);
  const QString later = writePhoto(folder + "/later.png");
  platform::resetBeepCountForTesting();
  platform::instance::Request request;
  request.files = {later};
  EXPECT_EQ(app->applicationOpenRequest(request), Answer::RefusedBusy);
  request.reportOutcome = true;
  std::optional<Answer> answer;
  app->applicationOpenRequest(request, [&](Answer a) { answer = a; });
  ASSERT_EVENTUALLY(answer.has_value());
  EXPECT_EQ(*answer, Answer::RefusedBusy);
  EXPECT_EQ(app->applicationOpenFiles({later}), TalloryAppDelegate::OpenFilesAnswer::RefusedBusy);
  EXPECT_EQ(platform::beepCountForTesting(), 3);
  // Nothing was started behind the question.
  EXPECT_EQ(QVSFileImportSession::running(app.get()), nullptr);
  apptest::waitPastCallsPutOff(2.0);  // a handed-in file's step comes a second later
  EXPECT_EQ(project()->photos().size(), 1);

  // Cancel: the application stays, and takes files again.
  app->answerOpenAlert(1002);
  ASSERT_EVENTUALLY(!app->hasPendingTermination());
  request.reportOutcome = false;
  EXPECT_EQ(app->applicationOpenRequest(request), Answer::Accepted);
  ASSERT_EVENTUALLY(project()->photos().size() == 2);
}

}  // namespace
