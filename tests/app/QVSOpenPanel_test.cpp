// The open and save panels: a project package is one document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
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
// Shows the panel on `folder` and types `typed` into its name field, which
// keeps the keyboard; null when the panel did not show.
QLineEdit* showAndType(QVSOpenPanel* panel, const QString& folder, const QString& typed) {
  panel->setDirectory(folder);
  panel->show();
  auto* edit = panel->findChild<QLineEdit*>("fileNameEdit");
  if (!QTest::qWaitForWindowExposed(panel, apptest::kEventWait) || !edit) return nullptr;
  edit->setFocus();
  edit->setText(typed);
  return edit;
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
    QLineEdit* edit = showAndType(panel, root, c.typed);
    ASSERT_NE(edit, nullptr);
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

// The name typed into a save panel is one name, whatever characters it
// holds: quotes are allowed in file names (the dialog on its own reads them
// as marks around several names and saves under one part, elsewhere). A
// folder typed before it that is not there is not made here (the save
// fails and says so).
TEST(SavePanel, ATypedNameIsOneNameWhateverItHolds) {
  const QString root = makeTree();
  const QString sub = root + "/Holidays";
  struct Case {
    QString typed;
    QString chosen;
  };
  for (const Case& c : {Case{"Summer \"best\" trip", root + "/Summer \"best\" trip.vimmerly"},
                        Case{"\"best\"", root + "/\"best\".vimmerly"},
                        Case{"\"a\" \"b\"", root + "/\"a\" \"b\".vimmerly"},
                        Case{"Holidays/In \"Rome\"", sub + "/In \"Rome\".vimmerly"},
                        Case{"Nowhere \"x\"/Trip", root + "/Nowhere \"x\"/Trip.vimmerly"}}) {
    SCOPED_TRACE(c.typed.toStdString());
    QVSOpenPanel* panel = QVSOpenPanel::savePanel(nullptr);
    QLineEdit* edit = showAndType(panel, root, c.typed);
    ASSERT_NE(edit, nullptr);
    bool asked = false;  // no question comes, nor a refusal
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = true;
        box->close();
      }
    });
    answer.start(20);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EVENTUALLY_EQ(panel->result(), int(QDialog::Accepted));
    EXPECT_EQ(panel->chosenPaths(), QStringList{c.chosen});
    EXPECT_FALSE(asked);
    EXPECT_FALSE(QFileInfo::exists(root + "/Nowhere \"x\""));
    delete panel;
  }
}

// Save As opens with the project's own package selected: the button saves
// over it (after asking), so it reads as the save button, not "Open".
TEST(SavePanel, AnExistingProjectSelectedKeepsTheSaveButtonsTitle) {
  const QString root = makeTree();
  QVSOpenPanel* panel = QVSOpenPanel::savePanel(nullptr);
  panel->setDirectory(root);
  auto* box = panel->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(box, nullptr);
  QPushButton* button = box->button(QDialogButtonBox::Save);
  ASSERT_NE(button, nullptr);
  const QString saveTitle = button->text();
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, apptest::kEventWait));
  // The dialog knows a folder for one once it has listed it.
  auto* model = panel->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  ASSERT_EVENTUALLY(model->rowCount(model->index(root)) >= 2);  // the package and the folder
  auto* list = panel->findChild<QListView*>("listView");
  ASSERT_NE(list, nullptr);
  const auto click = [&](const QString& name) {
    const QModelIndex index = model->index(root + "/" + name);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
  };
  // A plain folder clicked in the list is entered by the button, which says so.
  click("Holidays");
  ASSERT_EVENTUALLY((button->grab(), button->text() != saveTitle));
  button->click();
  ASSERT_EVENTUALLY_EQ(QDir(panel->directory()).absolutePath(), root + "/Holidays");
  EXPECT_NE(panel->result(), int(QDialog::Accepted));
  panel->setDirectory(root);
  ASSERT_EVENTUALLY(model->rowCount(model->index(root)) >= 2);
  // A project clicked is named in the name field, and the button saves.
  click("Trip.vimmerly");
  ASSERT_EVENTUALLY_EQ(panel->findChild<QLineEdit*>("fileNameEdit")->text(), QString("Trip.vimmerly"));
  button->grab();  // as it is drawn
  EXPECT_EQ(button->text(), saveTitle);
  QTimer::singleShot(200, [] {  // "replace it?": yes
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::Yes)->click();
  });
  button->click();
  ASSERT_EVENTUALLY_EQ(panel->result(), int(QDialog::Accepted));
  EXPECT_EQ(panel->chosenPaths(), QStringList{root + "/Trip.vimmerly"});
  delete panel;
}
