// The tour, the About window and the preferences window.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include "app/QVSPreferencesWindowController.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "tour/QVSAboutWindow.h"
#include "tour/QVSSplashWindowController.h"

namespace {
void centre(QWidget* w) {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    w->move(screen->availableGeometry().center() - w->rect().center());
}
}  // namespace

void TalloryAppDelegate::showQuickHelp() {
  if (!splashCtr_) {
    splashCtr_ = new QVSSplashWindowController(this);
    centre(splashCtr_->window());
    splashCtr_->setDelegate(this);
  }
  QWidget* w = splashCtr_->window();
  // The tour belongs to the main window: the window manager keeps it in front
  // of it, also when the main window is raised after it (files handed over
  // with the first launch).
  if (window_ && w->windowHandle() == nullptr) w->winId();
  if (window_ && w->windowHandle()) {
    window_->winId();
    w->windowHandle()->setTransientParent(window_->windowHandle());
  }
  w->show();
  w->raise();
  w->activateWindow();
}

void TalloryAppDelegate::splashWindowClosedDown() {
  // A report never takes away a window that has been shown since.
  if (splashCtr_ && splashCtr_->window()->isVisible()) return;
  if (splashCtr_) splashCtr_->deleteLater();
  splashCtr_ = nullptr;
}

void TalloryAppDelegate::showPreferences() {
  if (!prefsCtr_) prefsCtr_ = new QVSPreferencesWindowController(this, this);
  QWidget* w = prefsCtr_->window();
  w->show();
  w->raise();
  w->activateWindow();
}

void TalloryAppDelegate::preferencesDidClose(QVSPreferencesWindowController* controller) {
  if (!controller || controller != prefsCtr_) return;
  // A report never takes away a window that has been shown since.
  if (prefsCtr_->window()->isVisible()) return;
  prefsCtr_->deleteLater();
  prefsCtr_ = nullptr;
}

void TalloryAppDelegate::showAboutWindow() {
  QVSAboutWindow::setQuickHelpHandler([] {
    if (TalloryAppDelegate* d = TalloryAppDelegate::shared()) d->showQuickHelp();
  });
  QVSAboutWindow::sharedWindow()->showAboutWindow();
}
