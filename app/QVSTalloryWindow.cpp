#include "app/QVSTalloryWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/TalloryAppDelegate.h"
#include "platform/ui/accessory_strip.h"
#include "platform/ui/alert.h"
#include "platform/ui/focus_ring.h"
#include "platform/ui/modal_keyboard.h"
#include "platform/ui/screen_tab_order.h"
#include "platform/ui/titlebar_accessory_view_controller.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "platform/ui/window_accessibility.h"

QVSTalloryWindow::QVSTalloryWindow(TalloryAppDelegate* controller, QWidget* parent)
    : QMainWindow(parent), controller_(controller) {
  setObjectName(QStringLiteral("vimmerlyMainWindow"));
  setAcceptDrops(true);
  // The application's keyboard conventions, for every window it opens: the
  // visible focus mark, and dialogs that take the keyboard and give it back.
  platform::ui::installFocusRing();
  platform::ui::installModalKeyboard();
  // Its own windows and popovers are windows for screen readers too.
  platform::ui::installWindowAccessibility();
  // Message boxes show their whole texts (long file names wrap, long texts scroll).
  platform::ui::installWholeAlertTexts();
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("mainWindowContentView"));
  central->setAutoFillBackground(true);
  QPalette pal = central->palette();
  pal.setColor(QPalette::Window, TalloryAppDelegate::darkBackgroundColor());
  central->setPalette(pal);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  accessoryStrip_ = new platform::ui::AccessoryStrip(central);
  accessoryStrip_->setObjectName(QStringLiteral("titlebarAccessoryStrip"));
  column->addWidget(accessoryStrip_);

  auto* content = new QWidget(central);
  contentLayout_ = new QVBoxLayout(content);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(content, 1);
  setCentralWidget(central);

  touchBarStrip_ = platform::ui::TouchBarStrip::dockAtBottom(this);
  touchBarStrip_->setObjectName(QStringLiteral("touchBarStrip"));
  // A new name waiting to be told is told before the keyboard moves: the
  // control that takes it is heard in the window as it is now called.
  tellNameBeforeFocus_ = connect(qApp, &QApplication::focusChanged, this, [this] {
    if (renamePending_) tellName();
  });
}

// The keyboard moves as the window's controls go, after this part of it is
// gone: nothing is told then.
QVSTalloryWindow::~QVSTalloryWindow() { disconnect(tellNameBeforeFocus_); }

void QVSTalloryWindow::setMainContent(QWidget* content) { contentLayout_->addWidget(content); }

void QVSTalloryWindow::addTitlebarAccessoryViewController(
    platform::ui::TitlebarAccessoryViewController* accessory) {
  accessoryStrip_->addAccessory(accessory);
}

void QVSTalloryWindow::insertTitlebarAccessoryViewController(
    platform::ui::TitlebarAccessoryViewController* accessory, int index) {
  accessoryStrip_->insertAccessory(index, accessory);
}

void QVSTalloryWindow::removeTitlebarAccessoryViewController(
    platform::ui::TitlebarAccessoryViewController* accessory) {
  accessoryStrip_->removeAccessory(accessory);
}

QList<platform::ui::TitlebarAccessoryViewController*>
QVSTalloryWindow::titlebarAccessoryViewControllers() const {
  return accessoryStrip_->accessories();
}

platform::ui::TitlebarAccessoryViewController* QVSTalloryWindow::firstTitlebarAccessoryViewController()
    const {
  return accessoryStrip_->firstAccessory();
}

int QVSTalloryWindow::titlebarAccessoryHeight() const { return accessoryStrip_->accessoriesHeight(); }

void QVSTalloryWindow::_setToolbarDark(bool dark) {
  QPalette pal = accessoryStrip_->palette();
  pal.setColor(QPalette::Window, dark ? TalloryAppDelegate::darkBackgroundColor() : QColor(236, 236, 236));
  accessoryStrip_->setAutoFillBackground(true);
  accessoryStrip_->setPalette(pal);
}

void QVSTalloryWindow::closeWithoutAsking() {
  closingWithoutAsking_ = true;
  close();
}

bool QVSTalloryWindow::focusNextPrevChild(bool next) {
  return platform::ui::focusNextInScreenOrder(this, next) || QMainWindow::focusNextPrevChild(next);
}

void QVSTalloryWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    for (platform::ui::TitlebarAccessoryViewController* accessory : titlebarAccessoryViewControllers()) {
      if (accessory->cancelOperation()) {
        event->accept();
        return;
      }
    }
  }
  QMainWindow::keyPressEvent(event);
}

void QVSTalloryWindow::closeEvent(QCloseEvent* event) {
  if (closingWithoutAsking_ || !controller_) {
    event->accept();
    return;
  }
  if (controller_->windowShouldClose()) {
    // The last window: closing it ends the application (through the quit path,
    // which may still refuse).
    event->ignore();
    controller_->terminate();
  } else {
    event->ignore();
  }
}

void QVSTalloryWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The window's name for a reader is its title with the edited mark (the
  // project's name, "Trip*"): Qt tells neither change, so a reader would go
  // on calling the window by the name it had when it first read it.
  if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ModifiedChange) {
    // Told once the change is done, on the next turn of the event loop: a
    // save sets the title with the edited mark still on and takes the mark
    // off a moment later, which is one new name ("Trip"), not two.
    if (!renamePending_) {
      renamePending_ = true;
      QTimer::singleShot(0, this, [this] {
        if (renamePending_) tellName();
      });
    }
    return;
  }
  if (event->type() != QEvent::WindowStateChange || !controller_) return;
  const bool fs = isFullScreen();
  if (fs == wasFullScreen_) return;
  wasFullScreen_ = fs;
  if (fs)
    controller_->windowDidEnterFullScreen();
  else
    controller_->windowDidExitFullScreen();
}

void QVSTalloryWindow::tellName() {
  renamePending_ = false;
  // Told once per change: the edited mark is set again after every edit.
  QString name = windowTitle();
  name.replace(QStringLiteral("[*]"), isWindowModified() ? QStringLiteral("*") : QString());
  if (name == toldName_) return;
  toldName_ = name;
  QAccessibleEvent renamed(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&renamed);
}

void QVSTalloryWindow::dragEnterEvent(QDragEnterEvent* event) {
  const Qt::DropAction action = controller_ ? controller_->draggingEntered(event) : Qt::IgnoreAction;
  if (action == Qt::IgnoreAction) {
    event->ignore();
  } else {
    event->setDropAction(action);
    event->accept();
  }
}

void QVSTalloryWindow::dragMoveEvent(QDragMoveEvent* event) {
  const Qt::DropAction action = controller_ ? controller_->draggingUpdated(event) : Qt::IgnoreAction;
  if (action == Qt::IgnoreAction) {
    event->ignore();
  } else {
    event->setDropAction(action);
    event->accept();
  }
}

void QVSTalloryWindow::dropEvent(QDropEvent* event) {
  if (controller_ && controller_->performDragOperation(event))
    event->acceptProposedAction();
  else
    event->ignore();
}
