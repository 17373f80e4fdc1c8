// Save As onto a half-saved package (a save of it was cut off: its mark is
// there, its record is not) whose claim file is a named pipe. The save ends
// within its time and the pipe is never waited on: before, asking whether a
// running process claimed the package opened the pipe and waited for a
// writer for ever ("Writing the project…", no Stop, Quit ignored).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <sys/stat.h>

#include "app/QVSOpenPanel.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "platform/files/folder_claim.h"
#include "tests/app/app_waits.h"
#include "tests/app/save_test_fixture.h"
#include "tests/support/pipe_let_go.h"
#include "tests/support/test_environment.h"

namespace {

using savetest::drawnPhoto;

class SaveClaimPipeTest : public savetest::SaveTest {};

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

TEST_F(SaveClaimPipeTest, SaveAsOntoAHalfSavedPackageWhoseClaimFileIsAPipeEnds) {
  struct Case {
    const char* what;
    QByteArray machineLine;
    bool thisMachines;
  };
  for (const Case& c : {Case{"this machine's half-saved package", QVSProjectPackage::machineMarkLine(), true},
                        Case{"another machine's half-saved package", "#machine another machine\n", false}}) {
    SCOPED_TRACE(c.what);
    const QString folder = testenv::makeTempDir();
    const QString package = folder + "/Saved.vimmerly";
    const QString copy = "Resources/photos/0D7E3F6A-1B2C-4D5E-8F90-A1B2C3D4E5F7/copy.png";
    ASSERT_TRUE(writeFile(package + "/" + copy, "a copy the cut-off save made"));
    ASSERT_TRUE(writeFile(package + "/" + QVSProjectPackage::kUnfinishedMark,
                          "A save of this project did not finish.\n" + c.machineLine + copy.toUtf8() + '\n'));
    const QString claim = package + "/" + platform::kFolderClaimFileName;
    ASSERT_EQ(::mkfifo(QFile::encodeName(claim).constData(), 0600), 0);

    auto d = launched();
    auto doc = std::make_shared<QVSCurrentDocument>();
    doc->photos() << drawnPhoto(folder + "/first.png", Qt::red);
    QVSCurrentDocument::setCurrentDocument(doc);
    d->reloadGrid();
    d->updateDocumentEditedFromProject();
    // A save caught in the pipe is let go after this long, and fails the test.
    testenv::PipeLetGo letGo(claim, std::chrono::seconds(60));
    d->saveAs();
    QVSOpenPanel* panel = nullptr;
    ASSERT_TRUE(apptest::waitUntil([&] { return (panel = qobject_cast<QVSOpenPanel*>(d->openPanel())) != nullptr; }));
    // "Replace it?": Yes, as soon as it is asked.
    QTimer yes;
    QObject::connect(&yes, &QTimer::timeout, [&yes] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        yes.stop();
        box->button(QMessageBox::Yes)->click();
      }
    });
    yes.start(20);
    panel->chooseForTesting({folder + "/Saved"});
    ASSERT_TRUE(apptest::waitUntil([&] { return d->isSaving(); }));
    ASSERT_TRUE(apptest::waitUntil([&] { return !d->isSaving(); }, 120000)) << "the save did not end";
    EXPECT_FALSE(letGo.timedOut()) << "the save waited on the claim file's pipe";
    if (c.thisMachines) {
      // This machine's leftover: taken away, and the project saved there.
      EXPECT_TRUE(QFileInfo::exists(package + "/Info.plist"));
      EXPECT_FALSE(d->isDocumentEdited());
      EXPECT_FALSE(QFileInfo::exists(package + "/" + copy));
    } else {
      // Another machine's leftover is not this one's to take away: what it
      // wrote stays, its claim file as it was.
      EXPECT_TRUE(QFileInfo::exists(package + "/" + copy));
      struct stat info {};
      EXPECT_EQ(::lstat(QFile::encodeName(claim).constData(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
  }
}
