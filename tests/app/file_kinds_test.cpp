// What the choosers and the import say about file types is true: a filter's
// name says what it holds (a project only where *.vimmerly is among its
// patterns), the chooser's button keeps its title whatever is selected, and
// the import's failure message says whether anything else came in.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/QVSOpenPanel.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/create_support.h"
#include "tests/app/main_window_fixture.h"

namespace {

using namespace createtest;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

class FileKinds : public apptest::MainWindowTest {
 protected:
  // The chooser, once it shows; null when it never did.
  QVSOpenPanel* importPanel() {
    QVSOpenPanel* panel = nullptr;
    const bool shown = apptest::waitUntil([&] {
      panel = app->window()->findChild<QVSOpenPanel*>(QStringLiteral("importPanel"));
      return panel && panel->isVisible();
    });
    return shown ? panel : nullptr;
  }
};

TEST_F(FileKinds, EachChooserNamesWhatItsFilterHolds) {
  struct Case {
    const char* name;
    void (TalloryAppDelegate::*open)();
    const char* label;
  };
  const Case cases[] = {
      {"import", &TalloryAppDelegate::browseDisk, "PhotosAndMusicFileKind"},
      {"photos", &TalloryAppDelegate::browsePhotos, "PhotosFileKind"},
      {"music", &TalloryAppDelegate::browseSoundtrack, "MusicFileKind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (app.get()->*c.open)();
    QVSOpenPanel* panel = importPanel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->nameFilters().size(), 1);
    const QString filter = panel->nameFilters().first();
    const QString label = filter.section(QStringLiteral(" ("), 0, 0);
    EXPECT_EQ(label, text(c.label));
    // Each thing the name speaks of is in the filter, and nothing else.
    const QString patterns = filter.section(QStringLiteral(" ("), 1);
    EXPECT_EQ(label.contains(QStringLiteral("Project")), patterns.contains(QStringLiteral("*.vimmerly"))) << filter.toStdString();
    EXPECT_EQ(label.contains(QStringLiteral("Music")), patterns.contains(QStringLiteral("*.mp3"))) << filter.toStdString();
    EXPECT_EQ(label.contains(QStringLiteral("Photos")), patterns.contains(QStringLiteral("*.jpg"))) << filter.toStdString();
    panel->reject();
    ASSERT_TRUE(apptest::waitUntil([&] { return !app->window()->findChild<QVSOpenPanel*>(QStringLiteral("importPanel")); }));
  }
  // The names of every combination, and the one with projects in it.
  EXPECT_EQ(QVSOpenPanel::filterLabel(QVSOpenPanel::Projects), text("ProjectFileKind"));
  EXPECT_EQ(QVSOpenPanel::filterLabel(QVSOpenPanel::Images | QVSOpenPanel::Audio | QVSOpenPanel::Projects),
            text("SupportedFilesKind"));
  EXPECT_EQ(QVSOpenPanel::filterLabel(QVSOpenPanel::Audio | QVSOpenPanel::Folders), text("MusicFileKind"));
}

TEST_F(FileKinds, TheImportButtonKeepsItsTitleOnAFolder) {
  const QString root = testenv::makeTempDir(QStringLiteral("choose"));
  ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Holiday")));
  app->browseDisk();
  QVSOpenPanel* panel = importPanel();
  ASSERT_TRUE(panel);
  QPushButton* button = panel->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
  ASSERT_TRUE(button);
  const QString title = text("MediaImportImportButton");
  // The button may carry a mnemonic marker (Alt+I); the title is what it says.
  const auto shown = [&] { return QString(button->text()).remove(QLatin1Char('&')); };
  EXPECT_EQ(shown(), title);
  panel->setDirectory(root);
  panel->selectFile(root + QStringLiteral("/Holiday"));
  ASSERT_TRUE(apptest::waitUntil([&] { return panel->selectedFiles().contains(root + QStringLiteral("/Holiday")); }));
  QApplication::processEvents();
  button->repaint();
  EXPECT_EQ(shown(), title);
  panel->reject();
}

TEST_F(FileKinds, TheFailureMessageSaysWhetherAnythingElseWasImported) {
  const QString dir = testenv::makeTempDir(QStringLiteral("media"));
  // An Ogg file the import cannot take, made here.
  QFile ogg(dir + QStringLiteral("/song.ogg"));
  ASSERT_TRUE(ogg.open(QIODevice::WriteOnly));
  ogg.write(QByteArray("OggS\0\2", 6) + QByteArray(200, '\0'));
  ogg.close();
  QImage photo(64, 48, QImage::Format_RGB32);
  photo.fill(Qt::darkCyan);
  ASSERT_TRUE(photo.save(dir + QStringLiteral("/photo.png")));
  struct Case {
    const char* name;
    QStringList files;
    const char* message;
  };
  const Case cases[] = {
      {"the Ogg file alone", {dir + "/song.ogg"}, "ImportErrorFailedNothingImportedMsg"},
      {"with a photo", {dir + "/song.ogg", dir + "/photo.png"}, "ImportErrorFailedMsg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->_handleOpenFiles(c.files, true, true, true);
    platform::ui::Alert* alert = waitForAlert(*app, 120000);
    ASSERT_TRUE(alert);
    QStringList shown;
    for (QLabel* label : alert->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(text(c.message))) << shown.join(" | ").toStdString();
    alert->endSheet(platform::ui::Alert::kFirstButtonResponse);
    ASSERT_TRUE(apptest::waitUntil([&] { return !openAlert(*app); }));
    ASSERT_TRUE(testenv::waitUntil([&] { return !app->_isImportingOrCreating(); }, 120000));
  }
}

}  // namespace
