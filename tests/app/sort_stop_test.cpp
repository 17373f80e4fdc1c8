// The colour sort's Stop while the photos wait for decode memory held by
// others (the grid drawing large photos): the sort ends and its strip goes
// while that memory is still held, the order unchanged.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <memory>

#include "app/TalloryAppDelegate.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/image/image_source.h"
#include "tests/app/app_waits.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

TEST(ColourSortStop, TheStripGoesWhileThePhotosWaitForDecodeMemory) {
  auto doc = std::make_shared<QVSCurrentDocument>();
  const QString dir = testenv::makeTempDir();
  const QStringList titles{"a", "b", "c", "d"};
  for (const QString& title : titles) {
    const QString path = dir + "/" + title + ".jpg";
    ASSERT_TRUE(testenv::writeJpeg(path, testenv::cornerMarkedImage(120, 90)));
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setTitle(title);
    photo->setSize(QSizeF(120, 90));
    photo->setFileSize(QFileInfo(path).size());
    doc->photos().append(photo);
  }
  doc->updateOriginalDocument();

  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  auto app = std::make_unique<TalloryAppDelegate>();
  app->applicationDidFinishLaunching();
  QVSCurrentDocument::setCurrentDocument(doc);
  app->activateOrHideInterfaceElements();
  app->updateDocumentEditedFromProject();
  // Whatever the grid decodes for its thumbnails is drawn before the memory
  // is taken away.
  testenv::waitUntil([] { return platform::imageDecodeMemory().held() == 0; });

  platform::MemoryBudget& budget = platform::imageDecodeMemory();
  auto holder = std::make_unique<platform::MemoryReservation>(budget, budget.total() - budget.held());
  ASSERT_TRUE(holder->ok());
  app->sortPhotosByColor();
  ASSERT_NE(app->importProgViewCtr(), nullptr);
  ASSERT_TRUE(apptest::waitUntil([&] { return budget.waiting() > 0; }, 30000)) << "a photo waits for memory";
  app->importProgViewCtr()->popupCancelCreation();
  const bool gone = apptest::waitUntil([&] { return app->importProgViewCtr() == nullptr; }, 10000);
  EXPECT_TRUE(holder->ok()) << "the memory is still held";
  holder.reset();  // lets a sort that did not stop end, so the test ends
  ASSERT_TRUE(gone || apptest::waitUntil([&] { return app->importProgViewCtr() == nullptr; }, 60000));
  EXPECT_TRUE(gone) << "the strip went while the memory was still held";
  EXPECT_FALSE(app->_isImportingOrCreating());
  QStringList order;
  for (const auto& p : doc->photos()) order << p->title();
  EXPECT_EQ(order, titles);
  EXPECT_FALSE(app->isDocumentEdited());
}
