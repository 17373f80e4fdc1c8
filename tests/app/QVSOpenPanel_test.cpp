// The open and save panels: a project package is one document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/QVSOpenPanel.h"
#include "tests/app/app_waits.h"
#include "tests/support/test_environment.h"

namespace {
QString makeTree() {
  const QString root = testenv::makeTempDir();
  QDir().mkpath(root + "/Trip.vimmerly/Resources");
  QFile info(root + "/Trip.vimmerly/Info.plist");
  EXPECT_TRUE(info.open(QIODevice::WriteOnly));
  info.close();
  QDir().mkpath(root + "/Holidays");
  QImage(8, 8, QImage::Format_RGB32).save(root + "/a.png");
  QImage(8, 8, QImage::Format_RGB32).save(root + "/Holidays/b.png");
  return root;
}
}  // namespace

TEST(OpenPanel, PackageIsChosenAndPlainFolderIsEntered) {
  const QString root = makeTree();
  struct Case {
    QVSOpenPanel::Kinds kinds;
    bool multiple;
    QStringList pick;
    QStringList chosen;  // empty: not accepted
  };
  const QString pkg = root + "/Trip.vimmerly", folder = root + "/Holidays", photo = root + "/a.png";
  const QVSOpenPanel::Kinds all = QVSOpenPanel::Projects | QVSOpenPanel::Images | QVSOpenPanel::Folders;
  for (const Case& c : {Case{QVSOpenPanel::Projects, false, {pkg}, {pkg}},
                        Case{QVSOpenPanel::Projects, false, {folder}, {}},
                        Case{all, true, {pkg, folder, photo}, {pkg, folder, photo}},
                        Case{QVSOpenPanel::Images, true, {pkg, photo}, {photo}}}) {
    SCOPED_TRACE(c.pick.join(",").toStdString());
    QVSOpenPanel* panel = QVSOpenPanel::openPanel(nullptr);
    panel->setAllowedKinds(c.kinds);
    panel->setImagePatterns({"*.png"});
    panel->setAllowsMultipleSelection(c.multiple);
    panel->show();
    panel->chooseForTesting(c.pick);
    if (c.chosen.isEmpty()) {
      EXPECT_EQ(panel->result(), QDialog::Rejected);
      EXPECT_TRUE(panel->isVisible());
      ASSERT_EVENTUALLY_EQ(QDir(panel->directory()).absolutePath(), folder);  // entered the folder
    } else {
      EXPECT_EQ(panel->result(), QDialog::Accepted);
      QStringList got = panel->chosenPaths(), want = c.chosen;
      got.sort();
      want.sort();
      EXPECT_EQ(got, want);
    }
    delete panel;
  }
}

// Double-clicking a package (the dialog enters it) chooses it instead.
TEST(OpenPanel, EnteringAPackageChoosesIt) {
  const QString root = makeTree();
  QVSOpenPanel* panel = QVSOpenPanel::openPanel(nullptr);
  panel->show();
  panel->setDirectory(root + "/Trip.vimmerly");
  emit panel->directoryEntered(root + "/Trip.vimmerly");
  ASSERT_EVENTUALLY_EQ(panel->result(), int(QDialog::Accepted));
  EXPECT_EQ(panel->chosenPaths(), QStringList{root + "/Trip.vimmerly"});
  delete panel;
}

TEST(SavePanel, NameGetsTheExtensionAndAPlainFileIsNotReplaced) {
  const QString root = makeTree();
  QVSOpenPanel* panel = QVSOpenPanel::savePanel(nullptr);
  panel->show();
  panel->chooseForTesting({root + "/New Trip"});
  EXPECT_EQ(panel->chosenPaths(), QStringList{root + "/New Trip.vimmerly"});
  delete panel;

  QFile plain(root + "/Taken.vimmerly");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  panel = QVSOpenPanel::savePanel(nullptr);
  panel->show();
  // The refusal is a modal message: answer it as soon as it shows.
  QTimer::singleShot(200, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  panel->chooseForTesting({root + "/Taken.vimmerly"});
  EXPECT_TRUE(panel->chosenPaths().isEmpty());
  EXPECT_NE(panel->result(), int(QDialog::Accepted));
  delete panel;
}

// Return in the name field on a typed folder enters it, in every kind of
// panel, also where folders may be chosen (the import panel): typing a home
// folder and Return must never import everything under it. A typed package
// is still chosen, and a typed photo still imported.
TEST(OpenPanel, ReturnOnATypedFolderEntersItAndChoosesNothing) {
  const QString root = makeTree();
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", root.toUtf8());  // "~" is the test's tree
  struct RestoreHome {
    QByteArray value;
    ~RestoreHome() { qputenv("HOME", value); }
  } restore{home};
  const QString folder = root + "/Holidays";
  const QVSOpenPanel::Kinds import = QVSOpenPanel::Images | QVSOpenPanel::Audio | QVSOpenPanel::Folders;
  struct Case {
    QVSOpenPanel::Kinds kinds;
    QString typed;
    QString entered;  // empty: accepted with `chosen`
    QString chosen;
  };
  for (const Case& c : {Case{import, folder, folder, {}}, Case{import, "Holidays", folder, {}},
                        Case{import, "~/Holidays", folder, {}}, Case{import, "~", root, {}},
                        Case{QVSOpenPanel::Images, folder, folder, {}},
                        Case{QVSOpenPanel::Projects, root + "/Trip.vimmerly", {}, root + "/Trip.vimmerly"},
                        Case{import, "a.png", {}, root + "/a.png"}}) {
    SCOPED_TRACE(c.typed.toStdString());
    QVSOpenPanel* panel = QVSOpenPanel::openPanel(nullptr);
    panel->setAllowedKinds(c.kinds);
    panel->setImagePatterns({"*.png"});
    panel->setAllowsMultipleSelection(true);
    panel->setDirectory(root);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, apptest::kEventWait));
    auto* edit = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(c.typed);
    QTest::keyClick(edit, Qt::Key_Return);
    if (!c.entered.isEmpty()) {
      EXPECT_TRUE(panel->isVisible());
      EXPECT_NE(panel->result(), QDialog::Accepted);
      EXPECT_TRUE(panel->chosenPaths().isEmpty());
      ASSERT_EVENTUALLY_EQ(QDir(panel->directory()).absolutePath(), c.entered);
      EXPECT_TRUE(edit->text().isEmpty());
    } else {
      ASSERT_EVENTUALLY_EQ(panel->result(), int(QDialog::Accepted));
      EXPECT_EQ(panel->chosenPaths(), QStringList{c.chosen});
    }
    delete panel;
  }
}
