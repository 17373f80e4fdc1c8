// Opening a project whose media cannot be reached, on the real controller:
// a photo's or a song's file in the package that is a link leading nowhere
// (a drive not mounted) is kept, shown, and asked about at the next save;
// a package whose "Resources" folder is a link elsewhere says why it shows
// no photos.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/strings/localized_strings.h"
#include "tests/app/app_waits.h"
#include "tests/app/missing_media_save.h"
#include "tests/app/save_test_fixture.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

using savetest::drawnPhoto;
using savetest::visibleBox;

constexpr double kAfterAlertStep = 0.51;

// Trip.vimmerly in folder: three photos and a song.
QString writePackage(const QString& folder) { return savetest::writeTrip(folder, {"a.png", "b.png", "c.png"}, "song.wav"); }

// The package's files, links shown with where they lead.
const auto listingOf = fixtures::linkListing;

using KeptMediaTest = savetest::SaveTest;

}  // namespace

// b.png's file and the song's file in the package are links to files on a
// drive that is not mounted. Open shows all three photos and the song;
// an edit and Ctrl+S name both as missing and write nothing; Cancel keeps
// the links; Remove and Save takes them out of the project, and only then
// are the links removed.
TEST_F(KeptMediaTest, MediaWhoseFilesAreLinksLeadingNowhereAreKeptAndAskedAbout) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder);
  QString photoLink, songLink;
  {
    const auto saved = QVSCurrentDocument::initWithContentsOfURL(package);
    ASSERT_TRUE(saved);
    photoLink = saved->photos()[1]->photoURL();
    songLink = saved->soundtracks()[0]->soundtrackURL();
  }
  for (const QString& link : {photoLink, songLink}) {
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(folder + "/unmounted drive/" + QFileInfo(link).fileName(), link));
  }
  const QStringList listedBefore = listingOf(package);

  auto d = launched();
  d->openSaveFileAtURL(package);
  ASSERT_EVENTUALLY_EQ(d->numberOfItemsInImageBrowser(), 3);
  const auto doc = QVSCurrentDocument::currentDocument();
  ASSERT_EQ(doc->soundtracks().size(), 1);
  EXPECT_EQ(doc->photos()[1]->photoURL(), photoLink);
  EXPECT_FALSE(visibleBox(d.get(), QStringLiteral("skippedMediaAlert")));
  addPhoto(d.get(), folder + "/new.png");

  QMessageBox* alert = nullptr;
  ASSERT_NO_FATAL_FAILURE(savetest::saveAsksAboutMissingMedia(d.get(), package, QStringLiteral("“b.png”, “song.wav”"), &alert));

  d->answerOpenAlert(1001);  // Cancel
  ASSERT_EVENTUALLY(d->openAlertButtonKeys().isEmpty());
  ASSERT_TRUE(apptest::waitPastCallsPutOff(kAfterAlertStep));
  EXPECT_TRUE(d->isDocumentEdited());
  EXPECT_EQ(listingOf(package), listedBefore);

  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), savetest::mediaMissingKeys());
  d->answerOpenAlert(1000);  // Remove and Save
  ASSERT_EVENTUALLY(!d->isSaving() && !d->isDocumentEdited());
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 3);
  EXPECT_FALSE(QFileInfo(photoLink).isSymLink());
  EXPECT_FALSE(QFileInfo(songLink).isSymLink());
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package);
  ASSERT_TRUE(saved);
  QStringList titles;
  for (const QVSPhotoPtr& photo : saved->photos()) titles << photo->title();
  EXPECT_EQ(titles, (QStringList{"a.png", "c.png", "new.png"}));
  EXPECT_TRUE(saved->soundtracks().isEmpty());
}

// The package's "Resources" folder was moved elsewhere and a link left in
// its place: the project opens without them, and an alert says how many
// photos and songs were left out and why.
TEST_F(KeptMediaTest, APackageWhoseResourcesIsALinkSaysWhyItShowsNoPhotos) {
  const QString folder = testenv::makeTempDir();
  const QString package = writePackage(folder);
  const QString elsewhere = folder + "/Moved Resources";
  ASSERT_TRUE(QDir().rename(package + "/Resources", elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, package + "/Resources"));

  auto d = launched();
  d->openSaveFileAtURL(package);
  QMessageBox* alert = nullptr;
  ASSERT_EVENTUALLY((alert = visibleBox(d.get(), QStringLiteral("skippedMediaAlert"))) != nullptr);
  EXPECT_EQ(d->numberOfItemsInImageBrowser(), 0);
  EXPECT_EQ(alert->text(), platform::localizedFormat(QStringLiteral("OpenProjectSkippedMedia"), {"Trip"}));
  EXPECT_EQ(alert->informativeText(),
            platform::localizedFormat(QStringLiteral("OpenProjectSkippedMediaLinkedMsg"),
                                      {"3", "1", "Resources", elsewhere}));
  alert->close();
}
