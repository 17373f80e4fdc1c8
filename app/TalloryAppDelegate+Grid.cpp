// The photo grid of the main window: its data source (the project's own photo
// list), removal and drag reordering, zoom and its persistence, tool tips,
// the context menu with its "Edit with" submenu, the preview window, and the
// selection observation that keeps the menus and the touch bar in step.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QScrollBar>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "app/QVSPhotoGridModel.h"
#include "app/QVSPhotoPreviewWindow.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/apps/application_launch.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/menu_keyboard.h"
#include "platform/ui/reader_note.h"
#include "platform/ui/image_browser_view.h"

namespace {

const QString kZoomKey = QStringLiteral("imageBrowserZoomValue");
// The tag of the context menu's "Edit with" item.
constexpr int kEditWithTag = 700;

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

// The grid keeps its zoom as a float; callers and the settings get the
// decimal that float stands for (0.2f is 0.2, not 0.20000000298).
double zoomDecimal(float zoom) {
  if (std::isnan(zoom)) return std::nan("");
  return QString::number(double(zoom), 'g', 7).toDouble();
}

// The grid's delegate, data source and dragging destination: each message
// goes to the controller's operation of the same name. The main window does
// not take the Return and Space hooks (Space opens the preview window, Return
// belongs to the window's default button).
class GridDelegate : public ImageBrowserViewWithKeyDownDelegateDelegateMethods {
 public:
  explicit GridDelegate(TalloryAppDelegate* owner) : owner_(owner) {}

  bool respondsToImageBrowserMessage(ImageBrowserMessage message) const override {
    switch (message) {
      case ImageBrowserMessage::ZoomValueChanged:
      case ImageBrowserMessage::ShowedQuickLookPanel:
      case ImageBrowserMessage::DismissedQuickLookPanel:
      case ImageBrowserMessage::RemoveItems:
      case ImageBrowserMessage::MoveItems:
      case ImageBrowserMessage::DraggingEntered:
      case ImageBrowserMessage::DraggingUpdated:
      case ImageBrowserMessage::PerformDragOperation:
        return true;
      default:
        return false;
    }
  }
  void imageBrowserViewZoomValueChanged(ImageBrowserViewWithKeyDownDelegate*) override {
    owner_->imageBrowserViewZoomValueChanged();
  }
  void imageBrowserViewShowedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate* view) override {
    owner_->imageBrowserViewShowedQuickLookPanel(view);
  }
  void imageBrowserViewDismissedQuickLookPanel(ImageBrowserViewWithKeyDownDelegate* view) override {
    owner_->imageBrowserViewDismissedQuickLookPanel(view);
  }
  void imageBrowserRemoveItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate*, const QList<int>& indexes) override {
    owner_->imageBrowserRemoveItemsAtIndexes(indexes);
  }
  bool imageBrowserMoveItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate*, const QList<int>& indexes,
                                      int destination) override {
    return owner_->imageBrowserMoveItemsAtIndexes(indexes, destination);
  }
  Qt::DropAction draggingEntered(ImageBrowserViewWithKeyDownDelegate*, QDragEnterEvent* event) override {
    return owner_->draggingEntered(event);
  }
  Qt::DropAction draggingUpdated(ImageBrowserViewWithKeyDownDelegate*, QDragMoveEvent* event) override {
    return owner_->draggingUpdated(event);
  }
  bool performDragOperation(ImageBrowserViewWithKeyDownDelegate*, QDropEvent* event) override {
    return owner_->performDragOperation(event);
  }

 private:
  TalloryAppDelegate* owner_;
};

// An application found for the "Edit with" submenu.
struct EditorApplication {
  QString desktopFile;
  QString name;
  QString iconName;
};

}  // namespace

struct TalloryAppDelegate::GridState {
  ~GridState() {
    if (view) view->setDelegate(nullptr);
    delete preview;
  }
  ImageBrowserViewWithKeyDownDelegate* view = nullptr;
  QVSPhotoGridModel* model = nullptr;
  std::unique_ptr<GridDelegate> delegate;
  QMenu* menu = nullptr;
  QMenu* editWithMenu = nullptr;
  QAction* editWithItem = nullptr;
  // Move Earlier, Move Later, Move to Start, Move to End: in the Photos menu
  // and the context menu alike.
  QList<QAction*> moveItems;
  QVSPhotoPreviewWindow* preview = nullptr;
  // Counts fillings of the editor submenus; a late answer for an older
  // filling is dropped.
  quint64 editorLookup = 0;
};

void TalloryAppDelegate::makeGridState() { grid_.reset(new GridState); }
void TalloryAppDelegate::StateDeleter::operator()(GridState* s) const { delete s; }

// ---------------------------------------------------------------------------
// Set-up

void TalloryAppDelegate::_setupGrid() {
  GridState& g = *grid_;
  auto* view = new ImageBrowserViewWithKeyDownDelegate(gridContainer_);
  view->setObjectName(QStringLiteral("browserView"));
  view->setAccessibleName(platform::localizedString(QStringLiteral("PhotoGridName")));
  g.view = view;
  g.model = new QVSPhotoGridModel(nullptr, view);
  g.model->setImageVersion(photoImageVersion());
  view->setModel(g.model);
  g.delegate = std::make_unique<GridDelegate>(this);
  view->setDelegate(g.delegate.get());
  view->setAllowsReordering(true);
  view->setAllowsDroppingOnItems(false);
  view->setCanZoom(true);
  // The photos share the window's width at every zoom.
  view->setFitsCellsToWidth(true);
  view->setCanControlQuickLookPanel(true);
  view->setBackgroundColor(darkBackgroundColor());
  view->setFrameShape(QFrame::NoFrame);
  gridContainer_->layout()->addWidget(view);
  browserView_ = view;

  g.preview = new QVSPhotoPreviewWindow(window());
  view->setPreviewPanel(g.preview);

  // The context menu.
  g.menu = new QMenu(view);
  g.menu->setObjectName(QStringLiteral("gridContextMenu"));
  auto add = [&](const char* name, const char* key, void (TalloryAppDelegate::*action)()) {
    QAction* item = g.menu->addAction(text(key));
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
  };
  add("gridSortByDate", "SortPhotosByDateMenuItem", &TalloryAppDelegate::sortPhotosByDate);
  add("gridSortByTitle", "SortPhotosByTitleMenuItem", &TalloryAppDelegate::sortPhotosByTitle);
  add("gridSortByColor", "SortPhotosByColorMenuItem", &TalloryAppDelegate::sortPhotosByColor);
  add("gridSortRandomly", "SortPhotosRandomly", &TalloryAppDelegate::sortPhotosRandomly);
  g.menu->addSeparator();
  add("gridShowSmallest", "SortPhotosShowSmallest", &TalloryAppDelegate::showSmallestPhoto);
  add("gridShowPortraits", "SortPhotosShowPortraits", &TalloryAppDelegate::showPortraits);
  add("gridShowLandscapes", "SortPhotosShowLandscapes", &TalloryAppDelegate::showLandscapes);
  g.menu->addSeparator();
  addPhotoMoveItems(g.menu);
  view->setKeyActions(g.moveItems);
  g.menu->addSeparator();
  g.editWithMenu = g.menu->addMenu(text("EditPhotoInExternalEditor"));
  g.editWithMenu->setObjectName(QStringLiteral("gridEditWithMenu"));
  g.editWithItem = g.editWithMenu->menuAction();
  g.editWithItem->setObjectName(QStringLiteral("gridEditWithMenuItem"));
  g.editWithItem->setData(kEditWithTag);
  connect(g.menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(grid_->menu); });
  connect(g.editWithMenu, &QMenu::aboutToShow, this, [this] { menuWillOpen(grid_->editWithMenu); });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    GridState& s = *grid_;
    // A right click on an unselected photo selects it first, as file managers do.
    const int index = s.view->indexOfItemAtPoint(at);
    if (index >= 0 && !s.view->selectionIndexes().contains(index)) s.view->setSelectionIndexes({index});
    s.menu->popup(s.view->viewport()->mapToGlobal(at));
  });

  connect(view, &ImageBrowserViewWithKeyDownDelegate::selectionIndexesChanged, this,
          [this] { imageBrowserSelectionDidChange(); });
  // Thumbnails of photos edited in another program: the item version changes
  // each time the application becomes active (the controller counts it);
  // the cells then read their files again.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && grid_->model) grid_->model->setImageVersion(photoImageVersion());
  });
}

// ---------------------------------------------------------------------------
// Data source

int TalloryAppDelegate::numberOfItemsInImageBrowser() const {
  const auto doc = QVSCurrentDocument::currentDocument();
  return doc ? int(doc->photos().size()) : 0;
}

QVSPhotoPtr TalloryAppDelegate::imageBrowserItemAtIndex(int index) const {
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc || index < 0 || index >= doc->photos().size()) return {};
  return doc->photos().at(index);
}

void TalloryAppDelegate::imageBrowserRemoveItemsAtIndexes(const QVSIndexSet& indexes) {
  if (_isImportingOrCreating()) {
    platform::beep();
    return;
  }
  auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) return;
  QVSIndexSet sorted;
  for (int i : indexes)
    if (i >= 0 && i < doc->photos().size()) sorted << i;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  if (sorted.isEmpty()) return;
  // What a reader is told of it, when the keyboard was in the grid: where it
  // lands, the photo that is then chosen or Import Photos….
  const bool told = grid_->view && grid_->view->hasFocus();
  const QString removedTitle = doc->photos().at(sorted.first())->title();
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) doc->photos().removeAt(*it);
  const QString left = QString::number(doc->photos().size());
  const QString note =
      sorted.size() == 1
          ? platform::localizedFormat(QStringLiteral("PhotoRemovedTold"), {removedTitle, left})
          : platform::localizedFormat(QStringLiteral("PhotosRemovedTold"), {QString::number(sorted.size()), left});
  // Said as the keyboard comes to Import Photos….
  if (told && doc->photos().isEmpty()) platform::ui::tellReaderNote(emptyImportPhotosButton_, note);

  updateDocumentEditedFromProject();
  activateOrHideInterfaceElements();  // reloads the grid; also the touch bar

  const int first = sorted.first();
  const int newIndex = first == 0 ? 0 : first - 1;
  if (!doc->photos().isEmpty()) {
    const int chosen = std::min<int>(newIndex, int(doc->photos().size()) - 1);
    setGridSelectionIndexes({chosen});
    // The chosen photo says it as the grid tells it, once the removal is
    // through.
    if (told) {
      grid_->model->setReaderNote(chosen, note);
      grid_->view->tellCurrentItem();
    }
  } else if (grid_->view) {
    grid_->view->setSelectionIndexes({});
  }
}

void TalloryAppDelegate::tellReader(const QString& note) {
  QWidget* const focus = window_->focusWidget();
  if (!focus || note.isEmpty()) return;
  ImageBrowserViewWithKeyDownDelegate* view = grid_->view;
  if (focus != view) {
    platform::ui::tellReaderNote(focus, note);
    return;
  }
  // In the grid the keyboard is on its current photo, which says it.
  const QModelIndex current = view->currentIndex();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
  if (!current.isValid() || !list) return;
  grid_->model->setReaderNote(current.row(), note);
  QAccessibleInterface* item = list->focusChild();
  if (!item) return;
  QAccessibleEvent changed(view, QAccessible::DescriptionChanged);
  changed.setChild(list->indexOfChild(item));
  QAccessible::updateAccessibility(&changed);
}

bool TalloryAppDelegate::imageBrowserMoveItemsAtIndexes(const QVSIndexSet& indexes, int toIndex) {
  if (_isImportingOrCreating()) {
    platform::beep();
    return false;
  }
  auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) return false;
  QList<QVSPhotoPtr>& photos = doc->photos();
  const int count = int(photos.size());
  const int destination = std::clamp(toIndex, 0, count);
  // The moved photos in list order.
  QVSIndexSet rows;
  for (int i : indexes)
    if (i >= 0 && i < count) rows << i;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.isEmpty()) return false;
  QList<QVSPhotoPtr> moved;
  for (int i : rows) moved << photos.at(i);
  // How many of them stand before the destination (by identity in the list).
  int before = 0;
  for (const QVSPhotoPtr& photo : moved) {
    const qsizetype at = photos.indexOf(photo);
    if (at >= 0 && at < destination) ++before;
  }
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) photos.removeAt(*it);
  const int start = std::clamp(destination - before, 0, int(photos.size()));
  for (int k = 0; k < moved.size(); ++k) photos.insert(start + k, moved.at(k));

  updateDocumentEditedFromProject();
  _updateTouchBar();
  return true;
}

void TalloryAppDelegate::addPhotoMoveItems(QMenu* menu) {
  GridState& g = *grid_;
  if (g.moveItems.isEmpty()) {
    struct Item {
      const char* name;
      const char* key;
      QKeySequence shortcut;
      PhotoMove move;
    };
    const Item items[] = {
        {"movePhotosEarlierMenuItem", "MenuItemMovePhotosEarlier", QKeySequence(Qt::ALT | Qt::Key_Left),
         PhotoMove::Earlier},
        {"movePhotosLaterMenuItem", "MenuItemMovePhotosLater", QKeySequence(Qt::ALT | Qt::Key_Right),
         PhotoMove::Later},
        {"movePhotosToStartMenuItem", "MenuItemMovePhotosToStart", QKeySequence(Qt::ALT | Qt::Key_Home),
         PhotoMove::ToStart},
        {"movePhotosToEndMenuItem", "MenuItemMovePhotosToEnd", QKeySequence(Qt::ALT | Qt::Key_End),
         PhotoMove::ToEnd},
    };
    for (const Item& item : items) {
      auto* action = new QAction(text(item.key), window_);
      action->setObjectName(QString::fromLatin1(item.name));
      action->setShortcut(item.shortcut);
      // The keys are the grid's (it takes them as it has the keyboard); the
      // menus show them.
      action->setShortcutContext(Qt::WidgetShortcut);
      action->setEnabled(false);
      const PhotoMove move = item.move;
      connect(action, &QAction::triggered, this, [this, move] { moveSelectedPhotos(move); });
      g.moveItems << action;
    }
  }
  menu->addActions(g.moveItems);
}

bool TalloryAppDelegate::moveSelectedPhotos(PhotoMove move) {
  ImageBrowserViewWithKeyDownDelegate* view = grid_->view;
  const QVSIndexSet rows = gridSelectionIndexes();
  const int count = numberOfItemsInImageBrowser();
  if (!view || rows.isEmpty() || count == 0) return false;
  // A selection that is one block already at the edge it goes to stays.
  const bool block = rows.last() - rows.first() + 1 == rows.size();
  const bool atStart = block && rows.first() == 0;
  const bool atEnd = block && rows.last() == count - 1;
  int destination = 0;
  switch (move) {
    case PhotoMove::Earlier:
      if (atStart) return false;
      destination = std::max(0, rows.first() - 1);
      break;
    case PhotoMove::Later:
      if (atEnd) return false;
      destination = std::min(count, rows.last() + 2);
      break;
    case PhotoMove::ToStart:
      if (atStart) return false;
      destination = 0;
      break;
    case PhotoMove::ToEnd:
      if (atEnd) return false;
      destination = count;
      break;
  }
  // As a drag: the busy guard, the edited mark and the touch bar are the
  // drag's own (imageBrowserMoveItemsAtIndexes); the grid selects the moved
  // photos and tells the first with its new place.
  return view->moveSelectionTo(destination);
}

// ---------------------------------------------------------------------------
// Zoom

void TalloryAppDelegate::imageBrowserViewZoomValueChanged() {
  if (!grid_->view) return;
  if (std::isnan(grid_->view->zoomValue())) grid_->view->setZoomValue(0.2f);
  _setupTooltipRects();
  platform::UserDefaults::standard().setValue(kZoomKey, zoomDecimal(grid_->view->zoomValue()));
}

void TalloryAppDelegate::increaseThumbSize() {
  ImageBrowserViewWithKeyDownDelegate* view = grid_->view;
  if (!view) return;
  if (std::isnan(view->zoomValue())) view->setZoomValue(0.2f);
  view->setCanZoom(true);
  float zoom = float(double(view->zoomValue()) + 0.1);
  if (zoom > 1.0f) zoom = 1.0f;
  view->setZoomValue(zoom);
  _setupTooltipRects();
  platform::UserDefaults::standard().setValue(kZoomKey, zoomDecimal(view->zoomValue()));
}

void TalloryAppDelegate::decreaseThumbSize() {
  ImageBrowserViewWithKeyDownDelegate* view = grid_->view;
  if (!view) return;
  if (std::isnan(view->zoomValue())) view->setZoomValue(0.2f);
  view->setCanZoom(true);
  float zoom = float(double(view->zoomValue()) - 0.1);
  if (zoom < 0.2f) zoom = 0.2f;
  view->setZoomValue(zoom);
  _setupTooltipRects();
  platform::UserDefaults::standard().setValue(kZoomKey, zoomDecimal(view->zoomValue()));
}

double TalloryAppDelegate::gridZoomValue() const { return grid_->view ? zoomDecimal(grid_->view->zoomValue()) : 0.2; }

void TalloryAppDelegate::setGridZoomValue(double zoom) {
  if (grid_->view) grid_->view->setZoomValue(float(zoom));
}

// ---------------------------------------------------------------------------
// Tool tips: the model answers each item's tool tip ("title\nW x H") when the
// pointer rests on it, from the photo that is there at that moment, so there
// are no rectangles to keep in step with the list.

void TalloryAppDelegate::_setupTooltipRects() {}

// ---------------------------------------------------------------------------
// Context menu and the "Edit with" submenus

void TalloryAppDelegate::menuWillOpen(QMenu* menu) {
  GridState& g = *grid_;
  if (!menu) return;
  if (menu == g.menu) {
    g.editWithItem->setEnabled(!gridSelectionIndexes().isEmpty());
    return;
  }
  if (menu != g.editWithMenu && menu != editPhotosMenu_) return;

  menu->clear();
  QAction* loading = menu->addAction(text("EditPhotosLoadingApps"));
  loading->setEnabled(false);
  // The selected photos as they are now; the search runs in the background.
  QList<QVSPhotoPtr> selected;
  for (int i : gridSelectionIndexes())
    if (QVSPhotoPtr photo = imageBrowserItemAtIndex(i)) selected << photo;
  if (selected.isEmpty() || selected.first()->photoURL().isEmpty()) return;

  const quint64 lookup = ++g.editorLookup;
  const QString firstPath = selected.first()->photoURL();
  QPointer<QMenu> target(menu);
  auto future = QtConcurrent::run([firstPath] {
    QList<EditorApplication> apps;
    for (const QString& desktopFile : QVSTalloryCommons::URLsOfApplicationsForOpeningFileURL(firstPath)) {
      const platform::ApplicationInfo info = platform::applicationInfo(desktopFile);
      QString name = info.name;
      if (name.isEmpty()) name = QFileInfo(desktopFile).completeBaseName();
      apps << EditorApplication{desktopFile, name, info.iconName};
    }
    return apps;
  });
  auto* watcher = new QFutureWatcher<QList<EditorApplication>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, target, lookup, selected] {
    watcher->deleteLater();
    if (!target || lookup != grid_->editorLookup) return;
    const QList<EditorApplication> apps = watcher->result();
    target->clear();
    if (apps.isEmpty()) {
      target->addAction(text("EditPhotosNoAppFound"))->setEnabled(false);
      return;
    }
    QStringList paths;
    for (const QVSPhotoPtr& photo : selected)
      if (!photo->photoURL().isEmpty()) paths << photo->photoURL();
    for (const EditorApplication& app : apps) {
      QAction* item = target->addAction(app.name);
      item->setData(app.desktopFile);
      QIcon icon = QIcon::fromTheme(app.iconName);
      if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
      item->setIcon(icon);
      const QString desktopFile = app.desktopFile;
      connect(item, &QAction::triggered, this, [desktopFile, paths] {
        platform::Error error;
        // The application gets the paths as its arguments; nothing passes
        // through a shell. A failure is only logged.
        if (!platform::launchApplicationWithFiles(desktopFile, paths, &error))
          QVS_LOG(QStringLiteral("%1 did not start: %2").arg(desktopFile, error.text()));
      });
    }
    // Open from the keyboard with nothing to highlight until now: the first
    // application is, and a reader hears it.
    if (target->isVisible() && QApplication::activePopupWidget() == target) platform::ui::highlightFirstItem(target);
  });
  watcher->setFuture(future);
}

// ---------------------------------------------------------------------------
// Selection

void TalloryAppDelegate::imageBrowserSelectionDidChange() {
  // Only what depends on the selection: the menus and the touch bar. A full
  // interface refresh would reload the grid on every click.
  const bool hasSelection = !gridSelectionIndexes().isEmpty();
  deleteMenuItem_->setEnabled(hasSelection);
  editPhotosMenuItem_->setEnabled(hasSelection);
  for (QAction* item : grid_->moveItems) item->setEnabled(hasSelection);
  // A note of what a key did goes with the photo it was said on.
  if (grid_->model) grid_->model->setReaderNote(-1, {});
  _updateTouchBar();
  emit selectionChanged();
}

void TalloryAppDelegate::reloadGrid() {
  GridState& g = *grid_;
  if (!g.view || !g.model) return;
  g.model->setImageVersion(photoImageVersion());
  // Keeps the selection (the view restores the indexes still in range).
  g.view->reloadData();
}

QVSIndexSet TalloryAppDelegate::gridSelectionIndexes() const {
  return grid_->view ? grid_->view->selectionIndexes() : QVSIndexSet();
}

void TalloryAppDelegate::setGridSelectionIndexes(const QVSIndexSet& indexes) {
  if (!grid_->view) return;
  grid_->view->setSelectionIndexes(indexes);
  if (!indexes.isEmpty()) grid_->view->scrollIndexToVisible(*std::min_element(indexes.begin(), indexes.end()));
}

QRectF TalloryAppDelegate::gridVisibleRect() const {
  if (!browserView_) return {};
  if (grid_->view) grid_->view->layoutItemsNow();
  return QRectF(browserView_->horizontalScrollBar()->value(), browserView_->verticalScrollBar()->value(),
                browserView_->viewport()->width(), browserView_->viewport()->height());
}

void TalloryAppDelegate::scrollGridRectToVisible(const QRectF& rect) {
  if (!browserView_) return;
  // A reload or zoom lays the grid out on the next turn; the scroll range
  // must be known before the position is set.
  if (grid_->view) grid_->view->layoutItemsNow();
  browserView_->horizontalScrollBar()->setValue(int(rect.x()));
  browserView_->verticalScrollBar()->setValue(int(rect.y()));
}

void TalloryAppDelegate::scrollGridToTop() {
  if (browserView_) browserView_->scrollToTop();
}

int TalloryAppDelegate::gridDropIndex() const { return grid_->view ? grid_->view->dropIndex() : -1; }
