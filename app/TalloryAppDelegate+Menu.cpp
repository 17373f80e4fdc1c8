// The main menu, built in code. Every item's objectName names it; tests and
// the touch bar find items by it.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/menu_keyboard.h"
#include "platform/ui/modal_keyboard.h"

namespace {
QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
// How long the main window's controls are held back from a reader while a
// window a menu's command opens comes up.
constexpr int kWindowAwaitedMs = 3000;
}  // namespace

void TalloryAppDelegate::buildMainMenu() {
  QMenuBar* bar = window_->menuBar();
  // Menus opened from the keyboard stay open, and the bar gives the keyboard
  // back when it is left with no title (platform/ui/menu_keyboard.h).
  platform::ui::installMenuKeyboard(bar);
  auto add = [this](QMenu* menu, const char* name, const char* key, const QKeySequence& shortcut,
                    std::function<void()> fn) {
    QAction* a = menu->addAction(text(key));
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    connect(a, &QAction::triggered, this, [fn] { fn(); });
    return a;
  };
  // A command that opens a window of its own: the keyboard's one move is
  // from the item to that window, not through the grid.
  auto opensWindow = [this](void (TalloryAppDelegate::*show)()) {
    return [this, show] {
      platform::ui::dialogFollows(window_, kWindowAwaitedMs);
      (this->*show)();
    };
  };

  QMenu* file = bar->addMenu(text("MenuFile"));
  file->setObjectName(QStringLiteral("fileMenu"));
  add(file, "newMenuItem", "MenuItemNew", QKeySequence::New, [this] { newProject(); });
  add(file, "openMenuItem", "MenuItemOpen", QKeySequence::Open, [this] { openProject(); });
  file->addSeparator();
  importMenu_ = file->addMenu(text("MenuImport"));
  importMenu_->setObjectName(QStringLiteral("importMenu"));
  QAction* importDisk = add(importMenu_, "importDiskMenuItem", "MenuItemImportDisk",
                           QKeySequence(Qt::CTRL | Qt::Key_I), [this] { browseDisk(); });
  // "+" (either plus key) picks photos, as the tour says.
  importDisk->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_I), QKeySequence(Qt::Key_Plus),
                            QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
  add(importMenu_, "importFlickrMenuItem", "MenuItemImportFlickr", {}, [this] { browseFlickr(); });
  add(importMenu_, "importInstagramMenuItem", "MenuItemImportInstagram", {},
      [this] { browseInstagram(); });
  file->addSeparator();
  add(file, "saveMenuItem", "MenuItemSave", QKeySequence::Save, [this] { save(); });
  add(file, "saveAsMenuItem", "MenuItemSaveAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
      [this] { saveAs(); });
  file->addSeparator();
  add(file, "closeMenuItem", "MenuItemClose", QKeySequence(Qt::CTRL | Qt::Key_W),
      [this] { window_->close(); });
  add(file, "quitMenuItem", "MenuItemQuit", QKeySequence(Qt::CTRL | Qt::Key_Q),
      [this] { terminate(); });

  QMenu* edit = bar->addMenu(text("MenuEdit"));
  edit->setObjectName(QStringLiteral("editMenu"));
  deleteMenuItem_ = add(edit, "deleteMenuItem", "MenuItemDelete", QKeySequence(Qt::Key_Backspace),
                        [this] { deleteSelection(); });
  deleteMenuItem_->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)});
  // Also the popover's delete button with Alt held; window managers take
  // Alt+click, so this is the way to it.
  QAction* removeAll = add(edit, "removeAllSoundtracksMenuItem", "MenuItemRemoveAllSoundtracks", {},
                           [this] { removeAllSoundtracks(); });
  connect(edit, &QMenu::aboutToShow, this, [removeAll] {
    const auto doc = QVSCurrentDocument::currentDocument();
    removeAll->setEnabled(doc && !doc->soundtracks().isEmpty());
  });
  edit->addSeparator();
  add(edit, "preferencesMenuItem", "MenuItemPreferences", QKeySequence(Qt::CTRL | Qt::Key_Comma),
      opensWindow(&TalloryAppDelegate::showPreferences));

  QMenu* photos = bar->addMenu(text("MenuPhotos"));
  photos->setObjectName(QStringLiteral("photosMenu"));
  sortMenuItem_ = add(photos, "sortMenuItem", "MenuItemSortByDate", {}, [this] { sortPhotosByDate(); });
  sortTitleMenuItem_ =
      add(photos, "sortTitleMenuItem", "MenuItemSortByTitle", {}, [this] { sortPhotosByTitle(); });
  sortColorMenuItem_ =
      add(photos, "sortColorMenuItem", "MenuItemSortByColor", {}, [this] { sortPhotosByColor(); });
  sortRandomlyMenuItem_ = add(photos, "sortRandomlyMenuItem", "MenuItemSortRandomly", {},
                              [this] { sortPhotosRandomly(); });
  photos->addSeparator();
  showSmallestMenuItem_ = add(photos, "showSmallestMenuItem", "MenuItemShowSmallest", {},
                              [this] { showSmallestPhoto(); });
  showPortraitsMenuItem_ = add(photos, "showPortraitsMenuItem", "MenuItemShowPortraits", {},
                               [this] { showPortraits(); });
  showLandscapesMenuItem_ = add(photos, "showLandscapesMenuItem", "MenuItemShowLandscapes", {},
                                [this] { showLandscapes(); });
  photos->addSeparator();
  addPhotoMoveItems(photos);
  photos->addSeparator();
  editPhotosMenu_ = photos->addMenu(text("MenuItemEditPhotos"));
  editPhotosMenu_->setObjectName(QStringLiteral("editPhotosMenu"));
  editPhotosMenuItem_ = editPhotosMenu_->menuAction();
  editPhotosMenuItem_->setObjectName(QStringLiteral("editPhotosMenuItem"));
  connect(editPhotosMenu_, &QMenu::aboutToShow, this, [this] { menuWillOpen(editPhotosMenu_); });

  QMenu* view = bar->addMenu(text("MenuView"));
  view->setObjectName(QStringLiteral("viewMenu"));
  increaseMenuItem_ = add(view, "increaseMenuItem", "MenuItemZoomIn", QKeySequence::ZoomIn,
                          [this] { increaseThumbSize(); });
  // Ctrl+= too: "+" needs Shift on most keyboards, and users press Ctrl+=.
  QList<QKeySequence> zoomIn = QKeySequence::keyBindings(QKeySequence::ZoomIn);
  zoomIn << QKeySequence(Qt::CTRL | Qt::Key_Equal);
  increaseMenuItem_->setShortcuts(zoomIn);
  decreaseMenuItem_ = add(view, "decreaseMenuItem", "MenuItemZoomOut", QKeySequence::ZoomOut,
                          [this] { decreaseThumbSize(); });
  view->addSeparator();
  fsMenuItem_ = view->addAction(text("MenuItemEnterFullScreen"));
  fsMenuItem_->setObjectName(QStringLiteral("fsMenuItem"));
  fsMenuItem_->setShortcuts({QKeySequence(Qt::Key_F11), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F)});
  fsMenuItem_->setData(0);  // the tag: 0 windowed, 1 full screen
  connect(fsMenuItem_, &QAction::triggered, this, [this] { toggleFullscreen(fsMenuItem_); });

  QMenu* help = bar->addMenu(text("MenuHelp"));
  help->setObjectName(QStringLiteral("helpMenu"));
  add(help, "quickTourMenuItem", "MenuItemQuickTour", QKeySequence::HelpContents,
      opensWindow(&TalloryAppDelegate::showQuickHelp));
  add(help, "aboutMenuItem", "MenuItemAbout", {}, opensWindow(&TalloryAppDelegate::showAboutWindow));
}
