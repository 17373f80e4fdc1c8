// Opening a project some of whose records this version cannot read, on the
// real controller: the user is told how many, and Save loses none of them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/archive/keyed_archive.h"
#include "platform/defaults/user_defaults.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/support/test_environment.h"

namespace {

// A package of `count` photos, saved by this code.
QString writePackage(const QString& folder, int count) {
  // The package is built by this code's own save, so every record starts readable;
  // markNewerVersion then makes some of them unreadable.
  const QString package = folder + "/Trip.vimmerly";
  QVSCurrentDocument doc;
  for (int i = 0; i < count; ++i) {
    const QString path = folder + QStringLiteral("/src/photo%1.png").arg(i);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(64, 48, QImage::Format_RGB32);
    // Each photo gets its own hue, stepping 37 degrees: photo 2 is hue 74, photo 7 is hue 259, so
    // the eight PNG files differ.
    image.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
    EXPECT_TRUE(image.save(path, "PNG"));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(QFileInfo(path).fileName());
    photo->setSize(QSizeF(64, 48));
    doc.photos() << photo;
  }
  platform::Error error;
  EXPECT_TRUE(doc.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

// Marks the photo records at `indexes` as written by a newer version.
void markNewerVersion(const QString& package, const QList<int>& indexes) {
  QFile file(package + "/Info.plist");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Info.plist is an archive whose "photos" entry is an array of archived data, one blob per photo
  // record, so each record needs a second unarchive below.
  auto root = platform::unarchivedValue(file.readAll(), platform::ArchiveAllowedClasses::plainValues());
  file.close();
  ASSERT_TRUE(root && root->dictionary());
  platform::ArchiveDictionary record = *root->dictionary();
  platform::ArchiveArray photos = *record.value("photos").array();
  for (int i : indexes) {
    // Only the marked record's fields change: it is unarchived, given version "1.1" and archived
    // back into the same slot, keeping the array's order and length.
    auto item = platform::unarchivedValue(*photos[i].data(), platform::ArchiveAllowedClasses::plainValues());
    platform::ArchiveDictionary fields = *item->dictionary();
    fields.insert("version", "1.1");
    photos[i] = platform::archivedData(fields);
  }
  record.insert("photos", photos);
  // Truncate drops the old bytes, so a shorter rewritten archive leaves no stale tail.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(platform::archivedData(record));
}

// Returns the first visible box with that object name, or null, so a hidden box left from earlier
// is skipped.
QMessageBox* visibleBox(TalloryAppDelegate* d, const QString& name) {
  for (auto* box : d->window()->findChildren<QMessageBox*>(name))
    if (box->isVisible()) return box;
  return nullptr;
}

}  // namespace

TEST(SaveFailureShell, OpeningSaysHowManyRecordsWereNotReadAndSaveKeepsTheirFiles) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  // Removing the restoration file makes the launch start from no saved window state.
  QFile::remove(TalloryAppDelegate::restorationStateFile());
  const QString package = writePackage(testenv::makeTempDir(), 8);
  // Records 2 and 5 of the 8 become unreadable, so 6 photos should show and the alert should count
  // 2.
  markNewerVersion(package, {2, 5});
  // The folder list is taken before opening: eight folders, including those of the two unread
  // records, for comparison after the save.
  const QStringList folders = QDir(package + "/Resources/photos").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 8);

  auto d = std::make_unique<TalloryAppDelegate>();
  d->window()->resize(460, 360);
  d->window()->show();
  d->applicationDidFinishLaunching();
  d->openSaveFileAtURL(package);
  ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 6);
  QMessageBox* box = nullptr;
  ASSERT_EVENTUALLY((box = visibleBox(d.get(), QStringLiteral("unreadRecordsAlert"))) != nullptr);
  EXPECT_EQ(box->text(), platform::localizedFormat(QStringLiteral("OpenProjectUnreadRecords"), {"Trip"}));
  EXPECT_EQ(box->informativeText(),
            platform::localizedFormat(QStringLiteral("OpenProjectUnreadRecordsMsg"), {"2", "0"}));
  box->close();
  // Opening with unread records does not count as an edit.
  EXPECT_FALSE(d->isDocumentEdited());

  // Save without an edit keeps every photo folder, and the project reopens
  // with the same two records unread.
  d->save();
  ASSERT_EVENTUALLY(!d->isSaving());
  EXPECT_EQ(QDir(package + "/Resources/photos").entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);
  auto reread = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->photos().size(), 6);
  EXPECT_EQ(reread->unreadPhotoCount(), 2);
  // Clearing the current document keeps it from reaching later tests.
  QVSCurrentDocument::setCurrentDocument(nullptr);
}
