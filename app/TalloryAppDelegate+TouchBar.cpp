// The touch-bar strip at the bottom of the main window and its scrubber.
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "app/QVSScrubberImageItemView.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_view.h"
#include "platform/ui/scrubber.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"

using platform::ui::CustomTouchBarItem;
using platform::ui::PopoverTouchBarItem;
using platform::ui::Scrubber;
using platform::ui::TouchBar;
using platform::ui::TouchBarButton;
using platform::ui::TouchBarItem;

namespace {

// Every bar item identifier is this prefix followed by a short name; makeItemForIdentifier and
// popoverItem compare against ident() of the same name, so both sides must use the same spelling.
const QString kPrefix = QStringLiteral("Quorvale.Vimmerly.mainwindow.");
QString ident(const char* name) { return kPrefix + QString::fromLatin1(name); }

// The side of a scrubber item, pixels.
constexpr int kScrubberItemSide = 30;

// Uses the desktop theme's icon when the theme has one, and otherwise the current style's standard
// pixmap, so an item is never left without an icon.
QIcon themed(const char* name, QStyle::StandardPixmap fallback) {
  const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
  if (!icon.isNull()) return icon;
  return qApp->style()->standardIcon(fallback);
}

// Keeps a strip button enabled exactly while the window's button it stands
// for is (the strip's Create and the window's Create are one command).
class EnabledFollower : public QObject {
 public:
  // The follower is the QObject parent, so this object is deleted with the strip button. It copies
  // the source's state once now, because the filter only sees later EnabledChange events.
  EnabledFollower(QWidget* source, QWidget* follower) : QObject(follower), source_(source), follower_(follower) {
    follower->setEnabled(source->isEnabled());
    source->installEventFilter(this);
  }
  // Both widgets are held by QPointer, so a source already destroyed is skipped here rather than
  // dereferenced.
  ~EnabledFollower() override {
    if (source_) source_->removeEventFilter(this);
  }

 protected:
  // Returning false lets every event, including EnabledChange, go on to the source as usual; the
  // filter only observes.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == source_ && event->type() == QEvent::EnabledChange && follower_)
      follower_->setEnabled(source_->isEnabled());
    return false;
  }

 private:
  QPointer<QWidget> source_;
  QPointer<QWidget> follower_;
};

}  // namespace

// The controller's touch-bar roles (bar delegate, scrubber data source and
// delegate) and what it keeps of the main bar.
struct TalloryAppDelegate::TouchBarState : platform::ui::TouchBarDelegate,
                                           platform::ui::ScrubberDataSource,
                                           platform::ui::ScrubberDelegate {
  // owner is the controller that made this state through makeTouchBarState; the callbacks below
  // forward to it.
  explicit TouchBarState(TalloryAppDelegate* owner) : owner(owner) {}

  TouchBarItem* makeItemForIdentifier(TouchBar* bar, const QString& identifier) override;
  // Forwarded so that the scrubber's item count and the index checks in
  // scrubberDidSelectItemAtIndex and followGridSelection use one count: the current document's
  // photos.
  int numberOfItemsForScrubber(Scrubber* scrubber) override {
    return owner->numberOfItemsForScrubber(scrubber);
  }
  QWidget* scrubberViewForItemAtIndex(Scrubber* scrubber, int index) override;
  // Every scrubber item gets the same square size, whatever its index.
  QSize scrubberSizeForItemAtIndex(Scrubber*, int) override { return {kScrubberItemSide, kScrubberItemSide}; }
  void scrubberDidSelectItemAtIndex(Scrubber* scrubber, int index) override {
    owner->scrubberDidSelectItemAtIndex(scrubber, index);
  }

  // The tag is the only thing the tbbrowse, tbSort and tbShow handlers read from the sender to
  // choose a command, so it must match their switch cases. The connection's context is the
  // controller, so clicks stop reaching it once the controller is destroyed.
  TouchBarButton* button(const QString& title, const QIcon& icon, int tag, void (TalloryAppDelegate::*action)(QObject*)) {
    auto* b = TouchBarButton::create(title, icon, {});
    b->setTag(tag);
    // The button may outlive this state (a new strip state is made while the
    // old strip's buttons still stand): reach the controller directly.
    TalloryAppDelegate* controller = owner;
    QObject::connect(b, &QPushButton::clicked, controller,
                     [controller, b, action] { (controller->*action)(b); });
    return b;
  }
  CustomTouchBarItem* custom(const QString& identifier, QWidget* view) {
    auto* item = new CustomTouchBarItem(identifier);
    item->setView(view);
    return item;
  }
  TouchBar* childBar(QObject* parent, const QStringList& identifiers) {
    auto* bar = new TouchBar(parent);
    bar->setDelegate(this);
    bar->setDefaultItemIdentifiers(identifiers);
    return bar;
  }
  // Answers null until _setupTouchBar has made the main bar, or when the identifier's item is not
  // a popover. Callers treat null as nothing to show or dismiss.
  PopoverTouchBarItem* popoverItem(const char* name) {
    if (!mainBar) return nullptr;
    return qobject_cast<PopoverTouchBarItem*>(mainBar->itemForIdentifier(ident(name)));
  }
  // The scrubber of the preview item (made with it).
  Scrubber* previewScrubber() {
    // scrubber is assigned only in makeItemForIdentifier's quicklook.scrubber branch. Asking the
    // preview popover's bar for that item is the way here to reach that branch. The return value
    // is not kept; the member is read afterwards and stays null if the item was never made.
    if (!scrubber) {
      if (auto* item = popoverItem("quicklook"); item && item->popoverTouchBar())
        item->popoverTouchBar()->itemForIdentifier(ident("quicklook.scrubber"));
    }
    return scrubber;
  }

  TalloryAppDelegate* owner;
  // Both are QPointers, so a bar or scrubber destroyed elsewhere reads as null rather than
  // dangling.
  QPointer<TouchBar> mainBar;
  QPointer<Scrubber> scrubber;
  // The photos the scrubber was last read with, in its order (not owned).
  QList<std::weak_ptr<QVSPhoto>> scrubberPhotos;
};

// touchBar_ is made once in the constructor and reset in the destructor, before the widgets it
// points into are deleted.
void TalloryAppDelegate::makeTouchBarState() { touchBar_.reset(new TouchBarState(this)); }
void TalloryAppDelegate::StateDeleter::operator()(TouchBarState* s) const { delete s; }

namespace {

// Selects an index in the scrubber; index 0 is reached through 1, so the
// selection is announced even when 0 was selected already.
void selectInScrubber(Scrubber* scrubber, int index, bool animated = false) {
  if (!scrubber) return;
  // With a target of 0 the selection first moves to 1 and then back to 0, so the second call is a
  // real change. For any other index only one call is made.
  if (index == 0) scrubber->setSelectedIndex(1, animated);
  scrubber->setSelectedIndex(index, animated);
}

// A button that shows only an icon says what it is: the same name for
// screen readers and as its tooltip.
void nameIconOnly(QWidget* button, const char* key) {
  // The localized text is looked up by key; the same string serves as the accessible name and the
  // tooltip.
  const QString name = platform::localizedString(QString::fromLatin1(key));
  button->setAccessibleName(name);
  button->setToolTip(name);
}

}  // namespace

// Called by each bar whose delegate is this state, for each default identifier. Popover
// identifiers get a child bar whose identifiers come back through this same method. An identifier
// that no branch knows gets null.
TouchBarItem* TalloryAppDelegate::TouchBarState::makeItemForIdentifier(TouchBar* bar, const QString& id) {
  auto tr = [](const char* key) { return platform::localizedString(QString::fromLatin1(key)); };
  if (id == ident("importpop")) {
    auto* item = new PopoverTouchBarItem(id);
    item->setCollapsedRepresentationImage(themed("document-import", QStyle::SP_DialogOpenButton));
    nameIconOnly(item->collapsedRepresentation(), "StripImportButton");
    auto* popBar = childBar(item, {ident("importpop.disk"), ident("importpop.flickr"), ident("importpop.instagram")});
    item->setPopoverTouchBar(popBar);
    // The same child bar serves both the tapped popover and the press-and-hold one, so both show
    // the three import sources.
    item->setPressAndHoldTouchBar(popBar);
    item->setShowsCloseButton(true);
    return item;
  }
  if (id == ident("sortpop")) {
    auto* item = new PopoverTouchBarItem(id);
    item->setCollapsedRepresentationImage(themed("view-sort-ascending", QStyle::SP_ArrowDown));
    nameIconOnly(item->collapsedRepresentation(), "StripSortButton");
    item->setPopoverTouchBar(childBar(item, {ident("sortpop.date"), ident("sortpop.title"), ident("sortpop.color"),
                                             ident("sortpop.random")}));
    item->setShowsCloseButton(true);
    return item;
  }
  if (id == ident("showphotos")) {
    auto* item = new PopoverTouchBarItem(id);
    item->setCollapsedRepresentationImage(themed("edit-find", QStyle::SP_FileDialogContentsView));
    nameIconOnly(item->collapsedRepresentation(), "StripSelectButton");
    item->setPopoverTouchBar(
        childBar(item, {ident("showphotos.smallest"), ident("showphotos.portrait"), ident("showphotos.landscape")}));
    item->setShowsCloseButton(true);
    return item;
  }
  if (id == ident("quicklook")) {
    auto* item = new PopoverTouchBarItem(id);
    // The collapsed representation is itself a button wired to tbToggleQuickLook, so tapping it
    // toggles the grid's preview panel. When the panel opens, imageBrowserViewShowedQuickLookPanel
    // shows this popover.
    auto* b = button(QString(), themed("view-preview", QStyle::SP_FileDialogInfoView), 0,
                     &TalloryAppDelegate::tbToggleQuickLook);
    nameIconOnly(b, "StripPreviewButton");
    item->setCollapsedRepresentation(b);
    item->setPopoverTouchBar(childBar(item, {ident("quicklook.close"), ident("quicklook.scrubber")}));
    item->setShowsCloseButton(false);
    return item;
  }
  if (id == ident("soundtrack") || id == ident("video")) {
    const bool music = id == ident("soundtrack");
    auto* item = new PopoverTouchBarItem(id);
    TalloryAppDelegate* o = owner;
    auto* b = TouchBarButton::create(
        QString(),
        music ? themed("audio-x-generic", QStyle::SP_MediaVolume) : themed("preferences-system", QStyle::SP_FileDialogDetailedView),
        [o, music] {
          // Clicking the window's own button runs the same popover path as the bottom bar. If the
          // controller has no such button, the tap does nothing.
          if (QPushButton* target = music ? o->soundtrackButton() : o->settingsButton()) target->click();
        });
    nameIconOnly(b, music ? "StripSoundtrackButton" : "StripSettingsButton");
    item->setCollapsedRepresentation(b);
    item->setShowsCloseButton(false);
    return item;
  }
  if (id == ident("create")) {
    TalloryAppDelegate* o = owner;
    auto* b = TouchBarButton::create(tr("mainTouchBarCreateButtonTitle"), {}, [o] {
      if (QPushButton* target = o->createButton()) target->click();
    });
    // Return in the bar presses Create. The enabled state is mirrored from the window's Create
    // button only when that button exists; otherwise the strip button keeps its default state.
    b->setKeyEquivalentReturn(true);
    if (QPushButton* target = o->createButton()) new EnabledFollower(target, b);
    return custom(id, b);
  }
  struct Entry {
    const char* name;
    const char* title;
    int tag;
    void (TalloryAppDelegate::*action)(QObject*);
    const char* icon;
  };
  // Each entry's tag is its case in the handler named by action. For example, sortpop.color has
  // tag 2, and tbSort's case 2 sorts by color. Only the Flickr and Instagram entries carry an
  // icon.
  static const Entry entries[] = {
      {"importpop.disk", "mainTouchBarImportFromDisk", 0, &TalloryAppDelegate::tbbrowse, nullptr},
      {"importpop.flickr", "mainTouchBarImportFromFlickr", 1, &TalloryAppDelegate::tbbrowse, "applications-internet"},
      {"importpop.instagram", "mainTouchBarImportFromInstagram", 2, &TalloryAppDelegate::tbbrowse, "camera-photo"},
      {"sortpop.date", "mainTouchBarSortByDate", 0, &TalloryAppDelegate::tbSort, nullptr},
      {"sortpop.title", "mainTouchBarSortByTitle", 1, &TalloryAppDelegate::tbSort, nullptr},
      {"sortpop.color", "mainTouchBarSortByColor", 2, &TalloryAppDelegate::tbSort, nullptr},
      {"sortpop.random", "mainTouchBarSortRandomly", 3, &TalloryAppDelegate::tbSort, nullptr},
      {"showphotos.smallest", "mainTouchBarShowSmallest", 0, &TalloryAppDelegate::tbShow, nullptr},
      {"showphotos.portrait", "mainTouchBarShowPortrait", 1, &TalloryAppDelegate::tbShow, nullptr},
      {"showphotos.landscape", "mainTouchBarShowLandscape", 2, &TalloryAppDelegate::tbShow, nullptr},
  };
  // A linear search over the ten entries, rebuilding each identifier for the comparison; the first
  // match wins.
  for (const Entry& e : entries) {
    if (id != ident(e.name)) continue;
    QIcon icon;
    // The network-drive pixmap is the fallback for both entry icons, and only entries with an icon
    // get the 20-pixel icon size.
    if (e.icon) icon = themed(e.icon, QStyle::SP_DriveNetIcon);
    auto* b = button(tr(e.title), icon, e.tag, e.action);
    if (e.icon) b->setIconSize(QSize(20, 20));
    return custom(id, b);
  }
  if (id == ident("quicklook.close")) {
    auto* b = button(QString(), themed("go-previous", QStyle::SP_ArrowBack), 0, &TalloryAppDelegate::tbToggleQuickLook);
    nameIconOnly(b, "StripClosePreviewButton");
    return custom(id, b);
  }
  if (id == ident("quicklook.scrubber")) {
    // The scrubber reads its count, views and sizes from this state and reports selections back to
    // it. Storing it in scrubber is what lets previewScrubber and _updateTouchBar find it later.
    auto* s = new Scrubber;
    s->setMode(Scrubber::Mode::Free);
    s->setShowsSelectionOutline(true);
    s->setShowsAdditionalContentIndicators(true);
    s->setContinuous(false);
    s->setItemAlignment(Scrubber::Alignment::Center);
    s->setDataSource(this);
    s->setDelegate(this);
    s->setAccessibleName(tr("StripPreviewScrubberName"));
    scrubber = s;
    return custom(id, s);
  }
  (void)bar;
  return nullptr;
}

// A new item view is made on each call. The photo URL is set only when a document exists, the
// index is in range and the photo pointer is non-null; otherwise the view is left without a photo.
QWidget* TalloryAppDelegate::TouchBarState::scrubberViewForItemAtIndex(Scrubber*, int index) {
  auto* view = new QVSScrubberImageItemView;
  view->setObjectName(QStringLiteral("image"));
  view->prepareForReuse();
  const auto doc = QVSCurrentDocument::currentDocument();
  if (doc && index >= 0 && index < doc->photos().size() && doc->photos()[index])
    view->setPhotoURL(doc->photos()[index]->photoURL());
  view->update();
  return view;
}

void TalloryAppDelegate::_setupTouchBar() {
  // Without touch-bar support or without the window's strip, nothing is built. popoverItem then
  // keeps answering null, and the preview and dismissal handlers return at once.
  if (!QVSTalloryCommons::supportsTouchBar() || !touchBarStrip_) return;
  auto& s = *touchBar_;
  // The main bar is made once and parented to the controller; later calls only hand the same bar
  // to the strip again.
  if (!s.mainBar) {
    auto* bar = new TouchBar(this);
    bar->setObjectName(QStringLiteral("mainTouchBar"));
    bar->setDelegate(&s);
    bar->setDefaultItemIdentifiers({ident("importpop"), ident("sortpop"), ident("showphotos"),
                                    platform::ui::kTouchBarFlexibleSpace, ident("quicklook"),
                                    platform::ui::kTouchBarFlexibleSpace, ident("soundtrack"), ident("video"),
                                    platform::ui::kTouchBarFixedSpaceLarge, ident("create")});
    s.mainBar = bar;
  }
  touchBarStrip_->setTouchBar(s.mainBar);
}

void TalloryAppDelegate::tbbrowse(QObject* sender) {
  // The popover is dismissed before the sender is checked, so even a sender that is not a bar
  // button closes it. Tags outside the cases do nothing.
  if (auto* item = touchBar_->popoverItem("importpop")) item->dismissPopover();
  auto* b = qobject_cast<TouchBarButton*>(sender);
  if (!b) return;
  switch (b->tag()) {
    case 0: browseDisk(); break;
    case 1: browseFlickr(); break;
    case 2: browseInstagram(); break;
    default: break;
  }
}

void TalloryAppDelegate::tbSort(QObject* sender) {
  if (auto* item = touchBar_->popoverItem("sortpop")) item->dismissPopover();
  auto* b = qobject_cast<TouchBarButton*>(sender);
  if (!b) return;
  switch (b->tag()) {
    case 0: sortPhotosByDate(); break;
    case 1: sortPhotosByTitle(); break;
    case 2: sortPhotosByColor(); break;
    case 3: sortPhotosRandomly(); break;
    default: break;
  }
}

void TalloryAppDelegate::tbShow(QObject* sender) {
  if (auto* item = touchBar_->popoverItem("showphotos")) item->dismissPopover();
  auto* b = qobject_cast<TouchBarButton*>(sender);
  if (!b) return;
  switch (b->tag()) {
    case 0: showSmallestPhoto(); break;
    case 1: showPortraits(); break;
    case 2: showLandscapes(); break;
    default: break;
  }
}

void TalloryAppDelegate::tbToggleQuickLook(QObject*) {
  // The preview panel belongs to the grid, so the grid takes the keyboard before the toggle.
  // Visibility is read before the toggle: only when the panel was hidden, and so is now opening,
  // is the main window activated again.
  auto* grid = qobject_cast<ImageBrowserViewWithKeyDownDelegate*>(browserView_);
  if (!grid) return;
  grid->setFocus(Qt::OtherFocusReason);
  const bool wasVisible = grid->isQuickLookPanelVisible();
  grid->toggleQuickLookPanel();
  if (!wasVisible) {
    if (QWidget* main = grid->window()) main->activateWindow();
  }
}

int TalloryAppDelegate::numberOfItemsForScrubber(QObject*) const {
  const auto doc = QVSCurrentDocument::currentDocument();
  // With no current document the count is 0, which makes every index check below fail.
  return doc ? int(doc->photos().size()) : 0;
}

void TalloryAppDelegate::scrubberDidSelectItemAtIndex(QObject* sender, int index) {
  auto* scrubber = qobject_cast<Scrubber*>(sender);
  // The scrubber may still show an older photo list.
  if (index < 0 || index >= numberOfItemsForScrubber(scrubber)) return;
  setGridSelectionIndexes({index});
  if (!scrubber) return;
  scrubber->reloadData();
  scrubber->scrollItemToCenter(index, true);
  QPointer<Scrubber> guard(scrubber);
  // After 10 ms the selection is set again, first animated and then not, so that it lands on the
  // picked item. The timer's context is the scrubber, and the guard and count are checked again
  // when it fires, because the scrubber or the list may be gone by then.
  QTimer::singleShot(10, scrubber, [this, guard, index] {
    if (!guard || index >= numberOfItemsForScrubber(guard)) return;
    selectInScrubber(guard, index, true);
    selectInScrubber(guard, index, false);
  });
}

namespace {

// The grid's selection becomes its first index (or the first photo when
// nothing is selected and the project has photos); the scrubber follows.
// Answers the index now selected, -1 for none.
int followGridSelection(TalloryAppDelegate* owner, Scrubber* scrubber) {
  // For example, a selection of {5, 7} with 10 photos leaves index 5 and a grid selection of {5}.
  // A selection of {12} with 10 photos falls back to index 0. With 0 photos the result is -1 and
  // the scrubber is cleared.
  const QVSIndexSet selection = owner->gridSelectionIndexes();
  const int count = owner->numberOfItemsForScrubber(scrubber);
  int index = -1;
  if (!selection.isEmpty() && selection.first() < count) {
    index = selection.first();
  } else if (count > 0) {
    index = 0;
  }
  if (index >= 0) {
    owner->setGridSelectionIndexes({index});
    if (scrubber) {
      scrubber->reloadData();
      selectInScrubber(scrubber, index);
    }
  } else if (scrubber) {
    scrubber->reloadData();
    scrubber->setSelectedIndex(-1);
  }
  return index;
}

}  // namespace

void TalloryAppDelegate::imageBrowserViewShowedQuickLookPanel(QObject*) {
  // Returns when there is no main bar, since then there is neither a popover nor a scrubber to
  // update.
  if (!QVSTalloryCommons::supportsTouchBar() || !touchBar_->mainBar) return;
  PopoverTouchBarItem* item = touchBar_->popoverItem("quicklook");
  Scrubber* scrubber = touchBar_->previewScrubber();
  // The selection is settled before the popover shows, and the scroll comes after, when the
  // scrubber is on screen.
  const int index = followGridSelection(this, scrubber);
  if (item) item->showPopover();
  if (scrubber && index >= 0) scrubber->scrollItemToCenter(index);
}

void TalloryAppDelegate::imageBrowserViewDismissedQuickLookPanel(QObject*) {
  if (!QVSTalloryCommons::supportsTouchBar() || !touchBar_->mainBar) return;
  PopoverTouchBarItem* item = touchBar_->popoverItem("quicklook");
  Scrubber* scrubber = touchBar_->previewScrubber();
  followGridSelection(this, scrubber);
  // The scrubber is centred on the selection while it is still shown, then the popover goes and
  // the thumbnail caches are emptied.
  if (scrubber && scrubber->selectedIndex() != -1) scrubber->scrollItemToCenter(scrubber->selectedIndex());
  if (item) item->dismissPopover();
  QVSScrubberImageItemView::emptyCaches();
}

void TalloryAppDelegate::_updateTouchBar() {
  // The scrubber follows the photo list and the grid's selection.
  Scrubber* scrubber = touchBar_ ? touchBar_->scrubber.data() : nullptr;
  // Nothing to do until the preview scrubber has been made.
  if (!scrubber) return;
  const auto doc = QVSCurrentDocument::currentDocument();
  const QList<QVSPhotoPtr> photos = doc ? doc->photos() : QList<QVSPhotoPtr>();
  const int count = int(photos.size());
  // Read again whenever the order differs from what it shows (a removal, a
  // drag reorder, a sort, another project): a thumbnail must pick the photo
  // it shows.
  QList<std::weak_ptr<QVSPhoto>>& shown = touchBar_->scrubberPhotos;
  // A photo that was freed makes lock() answer null, which differs from the live pointer. For
  // example, a shown list of [A, B, C] against photos [A, C] fails on the count, and [A, B]
  // against [B, A] fails at index 0. Either way the scrubber reloads.
  bool same = scrubber->numberOfItems() == count && shown.size() == count;
  for (int i = 0; same && i < count; ++i) same = shown[i].lock() == photos[i];
  if (!same) {
    shown.clear();
    for (const QVSPhotoPtr& photo : photos) shown << photo;
    scrubber->reloadData();
  }
  // It follows the last selected photo; none selected, none in the scrubber.
  const QVSIndexSet selection = gridSelectionIndexes();
  // The scrubber follows the last selected index: a selection of {2, 4} selects 4. A last index
  // beyond the list returns early and leaves the scrubber's selection as it was.
  const int last = selection.isEmpty() ? -1 : selection.last();
  if (last >= count) return;
  // After a reload the selection is set again even when the index is unchanged.
  if (scrubber->selectedIndex() != last || !same) {
    scrubber->setSelectedIndex(last);
    if (last >= 0) scrubber->scrollItemToCenter(last, true);
  }
}
