// The main window's touch-bar strip, driven through the real controller and
// its window: the entries and their identifiers, the popover bars and their
// buttons, the preview scrubber following the preview window, and the
// scrubber items' background thumbnails.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "app/QVSScrubberImageItemView.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerWindowController.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "platform/ui/image_browser_view.h"
#include "platform/ui/scrubber.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "tests/app/app_waits.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

using platform::ui::Scrubber;
using platform::ui::TouchBarStrip;

namespace {

// Example: id("create") gives "Quorvale.Vimmerly.mainwindow.create". Every control in the strip is
// looked up by this full form, so the tests can pass short names.
QString id(const QString& name) { return QStringLiteral("Quorvale.Vimmerly.mainwindow.") + name; }

// Writes a solid-colour JPEG called name.jpg into dir, 120x90 by default, and returns its path. A
// failed write is only a non-fatal EXPECT failure, so the path is returned either way.
QString writePhoto(const QString& dir, const QString& name, const QColor& color, QSize size = {120, 90}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  const QString path = dir + "/" + name + ".jpg";
  EXPECT_TRUE(testenv::writeJpeg(path, image));
  return path;
}

// Each photo gets its own file, and its title is its index. Its hue is (i * 36) % 360, so photo 3
// gets 108 and the ten photos of a 10-photo project get ten different hues, which gives the colour
// sort something to reorder.
QVSCurrentDocumentPtr projectOf(int count) {
  auto doc = std::make_shared<QVSCurrentDocument>();
  const QString dir = testenv::makeTempDir();
  for (int i = 0; i < count; ++i) {
    auto photo = std::make_shared<QVSPhoto>();
    const QString path = writePhoto(dir, QString::number(i), QColor::fromHsv((i * 36) % 360, 200, 200));
    photo->setPhotoURL(path);
    photo->setTitle(QString::number(i));
    photo->setSize(QSizeF(120, 90));
    photo->setFileSize(QFileInfo(path).size());
    doc->photos().append(photo);
  }
  doc->updateOriginalDocument();
  return doc;
}

// A real delegate launched with its main window shown at 1280x720. The defaults are registered and
// "showSplash" is set to false before applicationDidFinishLaunching runs, so launching already
// sees the splash turned off.
struct App {
  App() {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    d = std::make_unique<TalloryAppDelegate>();
    d->applicationDidFinishLaunching();
    d->window()->resize(1280, 720);
    d->window()->show();
  }
  // The destructor body runs before the member d is destroyed, so the window is hidden while the
  // delegate still exists. The null check covers a delegate whose window is already gone.
  ~App() {
    if (d->window()) d->window()->hide();
  }
  // Makes doc the current document first, then refreshes the visible elements and the edited
  // state, which the next two calls take from that document.
  void show(const QVSCurrentDocumentPtr& doc) {
    QVSCurrentDocument::setCurrentDocument(doc);
    d->activateOrHideInterfaceElements();
    d->updateDocumentEditedFromProject();
  }
  TouchBarStrip* strip() const { return d->touchBarStrip(); }
  ImageBrowserViewWithKeyDownDelegate* grid() const {
    return qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(d->browserView());
  }
  // Returns null when the strip does not currently show that identifier, for example a popover
  // child while the popover is closed.
  QWidget* control(const QString& name) const { return strip()->controlForIdentifier(id(name)); }
  // An ASSERT inside a void helper returns only from this helper, not from the calling test, so a
  // missing button is reported and the test goes on.
  void click(const QString& name) const {
    auto* b = qobject_cast<QAbstractButton*>(control(name));
    ASSERT_NE(b, nullptr) << name.toStdString();
    b->click();
  }
  // Null while the preview is closed, because qobject_cast of a null control gives null; the
  // preview tests poll this until the scrubber appears.
  Scrubber* scrubber() const { return qobject_cast<Scrubber*>(control(QStringLiteral("quicklook.scrubber"))); }
  std::unique_ptr<TalloryAppDelegate> d;
};

// Keeps the order of names, so the result can be compared directly with shownIdentifiers(), whose
// order matters.
QStringList ids(std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) out << id(QString::fromLatin1(n));
  return out;
}

}  // namespace

// Each control's objectName must equal its full identifier. Opening a popover must replace the
// strip with exactly its children, in order, and dismissing it must bring back the main list.
TEST(TouchBarStrip, MainBarAndPopoverBarsShowTheirControlsInOrderNamedByIdentifier) {
  App app;
  app.show(projectOf(3));
  ASSERT_NE(app.strip(), nullptr);
  ASSERT_NE(app.strip()->touchBar(), nullptr);

  const QStringList mainIds =
      ids({"importpop", "sortpop", "showphotos", "quicklook", "soundtrack", "video", "create"});
  EXPECT_EQ(app.strip()->shownIdentifiers(), mainIds);
  for (const QString& i : mainIds) {
    QWidget* c = app.strip()->controlForIdentifier(i);
    ASSERT_NE(c, nullptr) << i.toStdString();
    EXPECT_EQ(c->objectName(), i);
  }
  // A second setup keeps the same bar.
  auto* bar = app.strip()->touchBar();
  // bar was saved before this second setup, so the comparison shows the same object was kept
  // rather than rebuilt.
  app.d->_setupTouchBar();
  EXPECT_EQ(app.strip()->touchBar(), bar);

  struct Case {
    const char* popover;
    QStringList children;
  };
  const Case cases[] = {
      {"importpop", ids({"importpop.disk", "importpop.flickr", "importpop.instagram"})},
      {"sortpop", ids({"sortpop.date", "sortpop.title", "sortpop.color", "sortpop.random"})},
      {"showphotos", ids({"showphotos.smallest", "showphotos.portrait", "showphotos.landscape"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.popover);
    app.click(QString::fromLatin1(c.popover));
    EXPECT_EQ(app.strip()->shownIdentifiers(), c.children);
    for (const QString& i : c.children) {
      QWidget* w = app.strip()->controlForIdentifier(i);
      ASSERT_NE(w, nullptr) << i.toStdString();
      EXPECT_EQ(w->objectName(), i);
      EXPECT_FALSE(qobject_cast<QPushButton*>(w)->text().isEmpty()) << i.toStdString();
    }
    // The popover item is looked up on the main bar saved above, not on whatever the strip shows
    // now, since the popover's children have replaced the main entries.
    auto* item = qobject_cast<platform::ui::PopoverTouchBarItem*>(bar->itemForIdentifier(id(c.popover)));
    ASSERT_NE(item, nullptr);
    item->dismissPopover();
    EXPECT_EQ(app.strip()->shownIdentifiers(), mainIds);
  }
}

TEST(TouchBarStrip, ImportButtonsCloseTheirPopoverAndOpenTheImportPanelOnTheirSource) {
  struct Case {
    const char* button;
    unsigned source;
  };
  const Case cases[] = {
      {"importpop.flickr", QVSImportContainerWindowController::Flickr},
      {"importpop.instagram", QVSImportContainerWindowController::Instagram},
  };
  // Each case builds a fresh App, so the import controller and its source selection start new for
  // every button.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    App app;
    app.show(projectOf(2));
    app.click(QStringLiteral("importpop"));
    app.click(QString::fromLatin1(c.button));
    ASSERT_NE(app.d->importCtr(), nullptr);
    EXPECT_EQ(app.d->importCtr()->currentSourceSelection(), c.source);
    EXPECT_TRUE(app.strip()->shownIdentifiers().contains(id("importpop")));  // popover closed
    // The import window is hidden before the App goes out of scope at the end of the iteration.
    if (app.d->importCtr()->window()) app.d->importCtr()->window()->hide();
  }
}

TEST(TouchBarStrip, SoundtrackVideoAndCreateItemsPressTheWindowsButtons) {
  App app;
  app.show(projectOf(2));
  const char* names[] = {"soundtrack", "video", "create"};
  // The "video" item is checked against the settings button. The three arrays pair up by index
  // with names.
  QPushButton* targets[] = {app.d->soundtrackButton(), app.d->settingsButton(), app.d->createButton()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_NE(targets[i], nullptr);
    int clicks = 0;
    // Observe the press without running the real command.
    targets[i]->disconnect(SIGNAL(clicked(bool)));
    QObject::connect(targets[i], &QPushButton::clicked, [&] { ++clicks; });
    app.click(QString::fromLatin1(names[i]));
    EXPECT_EQ(clicks, 1);
  }
}

TEST(TouchBarStrip, PreviewScrubberFollowsTheGridAndItsTapsSelectPhotos) {
  App app;
  app.show(projectOf(10));
  ASSERT_NE(app.grid(), nullptr);

  // Opening the preview with photos 3 and 5 selected keeps 3 alone, in the
  // scrubber too, and the scrubber takes the strip.
  app.grid()->setSelectionIndexes({3, 5});
  app.click(QStringLiteral("quicklook"));
  // The scrubber is polled rather than read at once, because it is only shown in the strip once
  // the preview opens.
  ASSERT_TRUE(apptest::waitUntil([&] { return app.scrubber() != nullptr; }));
  Scrubber* s = app.scrubber();
  EXPECT_EQ(app.grid()->selectionIndexes(), (QList<int>{3}));
  EXPECT_EQ(s->selectedIndex(), 3);
  EXPECT_EQ(s->numberOfItems(), 10);
  EXPECT_EQ(app.strip()->shownIdentifiers(), ids({"quicklook.close", "quicklook.scrubber"}));
  // Each scrubber item is laid out as a 30x30 square.
  EXPECT_EQ(s->itemRect(3).size(), QSize(30, 30));

  // A tap on item 7 selects photo 7 alone; the scrubber selects it again.
  s->scrollItemToCenter(7);
  ASSERT_TRUE(apptest::waitUntil(
      [&] { return !s->isAnimatingScroll() && s->viewport()->rect().contains(s->visibleItemRect(7).center()); }));
  const QPoint at = s->visibleItemRect(7).center();
  QTest::mouseClick(s->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(app.grid()->selectionIndexes(), (QList<int>{7}));
  EXPECT_TRUE(apptest::waitUntil([&] { return s->selectedIndex() == 7; }));

  // A stale index (beyond the photos) changes nothing.
  app.d->scrubberDidSelectItemAtIndex(s, 10);
  app.d->scrubberDidSelectItemAtIndex(s, -1);
  EXPECT_EQ(app.grid()->selectionIndexes(), (QList<int>{7}));

  // The thumbnails arrive and are the photos' own.
  auto* item = qobject_cast<QVSScrubberImageItemView*>(s->itemViewAtIndex(7));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(apptest::waitUntil([&] { return !item->image().isNull(); }));
  // The photos are 120x90, but the thumbnail's longer side must be at most 60.
  EXPECT_LE(std::max(item->image().width(), item->image().height()), 60);

  // Closing the preview drops the scrubber (and its items) and empties the
  // cache.
  const QString url = item->photoURL();
  app.click(QStringLiteral("quicklook.close"));
  // "create" reappearing shows that the main entries have replaced the preview's close button and
  // scrubber.
  EXPECT_TRUE(apptest::waitUntil([&] { return app.strip()->shownIdentifiers().contains(id("create")); }));
  EXPECT_TRUE(QVSScrubberImageItemView::cachedThumbnail(url).isNull());
}

// After a drag reorder or a sort the scrubber shows the photos in their new
// order, so a tap selects the photo its thumbnail shows; and it follows the
// last selected photo.
TEST(TouchBarStrip, PreviewScrubberFollowsReordersSortsAndTheLastSelectedPhoto) {
  App app;
  auto doc = projectOf(10);
  app.show(doc);
  app.grid()->setSelectionIndexes({0});
  app.click(QStringLiteral("quicklook"));
  ASSERT_TRUE(apptest::waitUntil([&] { return app.scrubber() != nullptr; }));
  Scrubber* s = app.scrubber();
  // Gives the URL of the scrubber's item view at i, or an empty string when there is no view at
  // that index, which then never matches a photo URL.
  auto shows = [&](int i) {
    auto* item = qobject_cast<QVSScrubberImageItemView*>(s->itemViewAtIndex(i));
    return item ? item->photoURL() : QString();
  };
  // In step means the item count equals the photo count and every position shows the document's
  // photo at that same position.
  auto inStep = [&] {
    if (s->numberOfItems() != doc->photos().size()) return false;
    for (int i = 0; i < doc->photos().size(); ++i)
      if (shows(i) != doc->photos()[i]->photoURL()) return false;
    return true;
  };
  ASSERT_TRUE(inStep());

  // With photos 2 and 5 selected the scrubber marks 5, the later one. An empty selection gives -1.
  app.grid()->setSelectionIndexes({2, 5});
  EXPECT_EQ(s->selectedIndex(), 5) << "the scrubber follows the last selected photo";
  app.grid()->setSelectionIndexes({});
  EXPECT_EQ(s->selectedIndex(), -1);

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"drag reorder", [&] { ASSERT_TRUE(app.d->imageBrowserMoveItemsAtIndexes({0, 1}, 6)); }},
      {"shuffle", [&] { app.d->sortPhotosRandomly(); }},
      {"sort by title", [&] { app.d->sortPhotosByTitle(); }},
      {"sort by colour", [&] {
         app.d->sortPhotosByColor();
         // The colour sort is waited for until _isImporting() turns false; checking earlier could
         // still find the old order.
         ASSERT_TRUE(apptest::waitUntil([&] { return !app.d->_isImporting(); }));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    EXPECT_TRUE(inStep()) << "the scrubber still shows the old order";
    // A tap selects the photo the tapped thumbnail shows.
    const QString tapped = shows(3);
    app.d->scrubberDidSelectItemAtIndex(s, 3);
    ASSERT_EQ(app.grid()->selectionIndexes(), (QList<int>{3}));
    EXPECT_EQ(doc->photos()[3]->photoURL(), tapped);
  }
}

// With no photos the preview hooks are called directly. The scrubber still appears but marks
// nothing, a tap at 0 is ignored, and dismissing returns the strip to the main entries.
TEST(TouchBarStrip, PreviewHooksOnAnEmptyProjectSelectNothing) {
  App app;
  app.show(projectOf(0));
  app.d->imageBrowserViewShowedQuickLookPanel(app.grid());
  Scrubber* s = app.scrubber();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->selectedIndex(), -1);
  EXPECT_TRUE(app.grid()->selectionIndexes().isEmpty());
  app.d->scrubberDidSelectItemAtIndex(s, 0);
  EXPECT_TRUE(app.grid()->selectionIndexes().isEmpty());
  app.d->imageBrowserViewDismissedQuickLookPanel(app.grid());
  EXPECT_EQ(s->selectedIndex(), -1);
  EXPECT_TRUE(app.strip()->shownIdentifiers().contains(id("create")));
}

TEST(TouchBarStrip, AReusedScrubberItemShowsOnlyItsCurrentPhoto) {
  const QString dir = testenv::makeTempDir();
  const QString red = writePhoto(dir, "red", Qt::red, {400, 300});
  const QString blue = writePhoto(dir, "blue", Qt::blue, {300, 400});
  const QString broken = dir + "/broken.jpg";
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
  }

  // The four ways the item can change while the red photo's load is still queued. The cases cover
  // a different readable photo, clearing, destroying and an unreadable file.
  enum class Then { ReuseForBlue, Clear, Destroy, ReuseForBroken };
  struct Case {
    const char* name;
    Then then;
    QColor expected;  // invalid: no image
  };
  const Case cases[] = {
      {"reused for another photo", Then::ReuseForBlue, Qt::blue},
      {"reused and cleared", Then::Clear, QColor()},
      {"destroyed", Then::Destroy, QColor()},
      {"reused for an unreadable file", Then::ReuseForBroken, QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVSScrubberImageItemView::emptyCaches();
    QThreadPool* queue = QVSScrubberImageItemView::operationQueue();
    // Hold every worker so the first photo's operation waits behind the reuse.
    QSemaphore gate;
    const int workers = queue->maxThreadCount();
    // Every worker blocks on the semaphore, which starts with no permits, so the thread pool is
    // full and any thumbnail work queued afterwards waits until release.
    for (int i = 0; i < workers; ++i) queue->start([&gate] { gate.acquire(); });

    auto* item = new QVSScrubberImageItemView;
    QPointer<QVSScrubberImageItemView> guard(item);
    // prepareForReuse comes before the first photo too, mirroring how a reused item is set up.
    item->prepareForReuse();
    item->setPhotoURL(red);
    item->update();
    switch (c.then) {
      case Then::ReuseForBlue:
      case Then::ReuseForBroken:
        item->prepareForReuse();
        item->setPhotoURL(c.then == Then::ReuseForBlue ? blue : broken);
        item->update();
        break;
      case Then::Clear:
        item->prepareForReuse();
        break;
      case Then::Destroy:
        delete item;
        break;
    }
    // One permit per blocked task frees all workers. waitForDone then lets the queued thumbnail
    // work run, and the event loop is run twice before anything is checked.
    gate.release(workers);
    queue->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    // This is checked in every case, including Destroy, before the guard check skips the rest.
    EXPECT_TRUE(QVSScrubberImageItemView::cachedThumbnail(red).isNull());  // thrown away, not cached
    // Only in the Destroy case is the guard null here, and nothing further is checked for it.
    if (!guard) continue;
    const QImage shown = item->image();
    if (c.expected.isValid()) {
      ASSERT_FALSE(shown.isNull());
      EXPECT_LE(std::max(shown.width(), shown.height()), 60);
      const QColor mid = shown.pixelColor(shown.width() / 2, shown.height() / 2);
      // The centre pixel must be close to the expected colour in red and blue. For pure blue, a
      // centre of (5, 0, 250) gives 5 + 5 = 10, well under 60, which leaves room for JPEG noise.
      EXPECT_LT(std::abs(mid.red() - c.expected.red()) + std::abs(mid.blue() - c.expected.blue()), 60);
      // A second item for the same photo is served from the cache at once.
      QVSScrubberImageItemView again;
      again.setPhotoURL(item->photoURL());
      again.update();
      EXPECT_FALSE(again.image().isNull());
    } else {
      EXPECT_TRUE(shown.isNull());
    }
    delete item;
  }
}
