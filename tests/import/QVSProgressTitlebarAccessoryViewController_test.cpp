// The import progress accessory, driven in-process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "import/QVSFileTypeIcon.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animated_progress_bar.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

// Converting to ARGB32 lets a shown pixmap compare equal to an icon image whatever its stored
// format.
QImage shown(const QVSProgressTitlebarAccessoryViewController& accessory) {
  return accessory.imageView()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Icons are rendered at 32×32 in the same format as shown(), so an exact image comparison can
// match.
QImage iconImage(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

// Waits until the preview of the newest step is in place.
void waitForPreview(QVSProgressTitlebarAccessoryViewController& accessory) {
  // Preview loading runs in the background; the wait ends once no preview is pending.
  QTRY_VERIFY_WITH_TIMEOUT(!accessory.isLoadingPreview(), 20000);
}

}  // namespace

TEST(ProgressAccessory, StepsSetTheBarAtOnceAnimatedOrIndeterminate) {
  QVSProgressTitlebarAccessoryViewController accessory;
  accessory.show();
  auto* bar = accessory.progInd();

  // Not animated: the bar takes value 3 in a range of 0 to 10 at once.
  accessory.setImportingURL({}, "Importing “a.jpg”…", {}, 3, 10, false);
  EXPECT_EQ(accessory.importTextField()->text(), "Importing “a.jpg”…");
  EXPECT_FALSE(bar->isIndeterminate());
  EXPECT_DOUBLE_EQ(bar->doubleMinimum(), 0.0);
  EXPECT_DOUBLE_EQ(bar->doubleMaximum(), 10.0);
  EXPECT_DOUBLE_EQ(bar->doubleValue(), 3.0);

  // Value and maximum of -1 make the bar indeterminate even when animation is asked for.
  accessory.setImportingURL({}, "Reading dates", {}, -1, -1, true);
  EXPECT_TRUE(bar->isIndeterminate());
  EXPECT_EQ(accessory.importTextField()->text(), "Reading dates");

  accessory.setImportingURL({}, "Importing", {}, 7, 10, true);
  EXPECT_FALSE(bar->isIndeterminate());
  // With animation the value gets to 7 over time, so it is polled.
  QTRY_COMPARE(bar->doubleValue(), 7.0);  // animated, ends at the target
}

TEST(ProgressAccessory, PreviewsAreThumbnailsOrIconsOfTheFilesType) {
  const QString dir = testenv::makeTempDir();
  const QString png = dir + "/wide.png";
  // A 400×200 picture: its thumbnail must keep the 2:1 ratio and fit the image view's width.
  QImage big(400, 200, QImage::Format_RGB32);
  big.fill(Qt::green);
  ASSERT_TRUE(big.save(png));
  const QString text = dir + "/notes.txt";
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain words\n");
  }
  const QString broken = dir + "/broken.jpg";
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html>error page</html>");
  }

  QVSProgressTitlebarAccessoryViewController accessory;
  accessory.show();
  const int width = accessory.imageView()->width();

  struct Case {
    const char* name;
    QString url, imageURL;
    QImage expected;  // null: a thumbnail is expected
  };
  // The image address wins over the file; a file that is missing or unreadable as a picture falls
  // back to the icon for its extension, and a non-image file gets its type's icon.
  const std::vector<Case> cases = {
      {"nothing: the JPEG icon", {}, {}, iconImage(QVSFileTypeIcon::iconForFileExtension("jpg"))},
      {"a picture: its thumbnail", png, {}, QImage()},
      {"image address wins over the file", text, png, QImage()},
      {"no image: its type's icon", text, {}, iconImage(QVSFileTypeIcon::iconForFileType("public.plain-text"))},
      {"unreadable picture: icon of its name", broken, {}, iconImage(QVSFileTypeIcon::iconForFileExtension("jpg"))},
      {"not there yet: icon of its name", dir + "/later.png", {},
       iconImage(QVSFileTypeIcon::iconForFileExtension("png"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accessory.setImportingURL(c.url, "step", c.imageURL, 1, 2, false);
    waitForPreview(accessory);
    const QImage image = shown(accessory);
    if (c.expected.isNull()) {
      EXPECT_LE(image.width(), width);
      EXPECT_EQ(image.width(), 2 * image.height());  // the picture, scaled down
      // A green centre shows the picture itself is drawn, not an icon.
      EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::green));
    } else {
      EXPECT_EQ(image, c.expected);
    }
  }
}

TEST(ProgressAccessory, OnlyTheNewestStepsPreviewIsShown) {
  const QString dir = testenv::makeTempDir();
  QStringList files;
  for (int i = 0; i < 8; ++i) {
    QImage image(300, 300, QImage::Format_RGB32);
    // Only the last of the eight pictures is red, so a red preview proves the newest step won.
    image.fill(i == 7 ? Qt::red : Qt::blue);
    files << dir + QString("/%1.png").arg(i);
    ASSERT_TRUE(image.save(files.last()));
  }
  QVSProgressTitlebarAccessoryViewController accessory;
  // Eight steps are queued without waiting, so earlier previews may still be loading when later
  // steps arrive.
  for (int i = 0; i < files.size(); ++i) accessory.setImportingURL(files[i], "step", {}, i + 1, 8, false);
  waitForPreview(accessory);
  const QImage image = shown(accessory);
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::red));
}

TEST(ProgressAccessory, CancellingNeedsTheConfirmationInItsPopover) {
  QWidget window;
  // Parented to the window, so it is destroyed with it; the window must be exposed for the clicks
  // to land.
  auto* accessory = new QVSProgressTitlebarAccessoryViewController(&window);
  window.resize(600, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testenv::kEventWait));
  // The flag is taken before any click so it can be read after cancelling, as the import's thread
  // would.
  const auto flag = accessory->cancelFlag();

  // The cancel button opens the popover; asking again opens no second one.
  QTest::mouseClick(accessory->cancelButton(), Qt::LeftButton);
  ASSERT_NE(accessory->pop(), nullptr);
  platform::ui::Popover* first = accessory->pop();
  accessory->showCancelPopup(accessory->cancelButton());
  EXPECT_EQ(accessory->pop(), first);
  EXPECT_TRUE(first->isShown());

  // Closed any other way (a click elsewhere, Escape): only forgotten.
  first->performClose();
  EXPECT_EQ(accessory->pop(), nullptr);
  EXPECT_FALSE(accessory->cancelled());

  // closeDown closes an open popover without cancelling.
  accessory->showCancelPopup(accessory->cancelButton());
  ASSERT_NE(accessory->pop(), nullptr);
  accessory->closeDown();
  EXPECT_EQ(accessory->pop(), nullptr);
  EXPECT_FALSE(accessory->cancelled());

  // The popover's button confirms.
  accessory->showCancelPopup(accessory->cancelButton());
  ASSERT_NE(accessory->pop(), nullptr);
  // The confirm button is found as a push button inside the popover's content.
  auto* confirm = accessory->pop()->contentWidget()->findChild<QPushButton*>();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), platform::localizedString("ProgressImportCancelButtonTitle"));
  QTest::mouseClick(confirm, Qt::LeftButton);
  // Polled because the confirmation takes effect after the click is processed.
  QTRY_VERIFY(accessory->cancelled());
  EXPECT_TRUE(flag->load());  // what the import's thread reads
  EXPECT_EQ(accessory->pop(), nullptr);
}
