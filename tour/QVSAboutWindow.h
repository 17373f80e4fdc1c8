#pragma once
// The About window: one per process. Name, version, copyright, credits, the
// acknowledgements file when it is installed, the support mail and web links,
// a menu of the maker's channels (Quick Tour first) and the window's strip.
//
// Links open through the desktop's default handlers. Tests may replace the
// opener (setUrlOpener) and the folders searched for the acknowledgements
// file (setResourceDirectories).
//
// Threads: main thread only. Ownership: the one controller is made on first
// use and deleted as the application object starts to go (a post routine),
// while widgets can still be torn down; it owns its window.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/ui/touch_bar.h"

class QWidget;
class QLabel;
#include <QMenu>
class QPushButton;
class QTextBrowser;
class QScreen;

namespace platform::ui {
class TouchBar;
}

class QVSAboutWindow : public QObject, public platform::ui::TouchBarDelegate {
  Q_OBJECT

 public:
  static QVSAboutWindow* sharedWindow();
  // Brings the window to the front and makes it key.
  void showAboutWindow();
  QWidget* window();
  // What the window's "Quick Tour" item does (the application shows the tour).
  static void setQuickHelpHandler(std::function<void()> handler);

  // How links are opened; the default is the desktop's handler. Returns
  // whether the address was handed on.
  using UrlOpener = std::function<bool(const QUrl&)>;
  static void setUrlOpener(UrlOpener opener);
  // Folders searched, in order, for the acknowledgements file. An empty list
  // restores the installed and build-tree folders.
  static void setResourceDirectories(const QStringList& dirs);
  // The acknowledgements file, or an empty text when none is installed.
  static QString acknowledgementsPath();

  // Opens an address through the opener in use (the desktop's by default).
  static void openExternalUrl(const QUrl& url);
  // The maker's channels, also linked from the tour.
  static QUrl twitterUrl();
  static QUrl facebookUrl();
  static QUrl blogUrl();

  // The support mail link for an application name.
  static QUrl supportMailUrl(const QString& appName);
  // Where the window stands on a screen's visible area: centred across,
  // three quarters of the free height above the bottom.
  static QPoint centeredOrigin(const QRect& visibleArea, const QSize& windowSize);
  void centerOnScreen(QScreen* screen);

  // Actions.
  void supportMail();
  void website();
  void supportTwitter();
  void facebook();
  void privacyPolicy();
  void openAcknowledgementsFile();
  void showSocialMenu(QWidget* sender);

  // The window's strip bar and its items.
  platform::ui::TouchBar* makeTouchBar();
  platform::ui::TouchBarItem* makeItemForIdentifier(platform::ui::TouchBar* bar,
                                                    const QString& identifier) override;

  // Parts of the window, for the application and tests.
  QLabel* appNameField() const { return appNameField_; }
  QLabel* versionInfoField() const { return versionInfoField_; }
  QLabel* copyrightField() const { return copyrightField_; }
  QTextBrowser* infoDetailView() const { return infoDetailView_; }
  QPushButton* acknowledgementButton() const { return acknowledgementButton_; }
  QPushButton* moreButton() const { return moreButton_; }
  bool hasAcknowledgementButton() const { return hasAcknowledgementButton_; }
  QMenu* socialMenu() const { return socialMenu_; }

 private:
  QVSAboutWindow();
  ~QVSAboutWindow() override;
  static void releaseSharedWindow();
  void build();
  void openTwitterHandle(const QString& handle);
  void openUrl(const QUrl& url);
  void buildSocialMenu();

  QPointer<QWidget> window_;
  QLabel* appNameField_ = nullptr;
  QLabel* versionInfoField_ = nullptr;
  QLabel* copyrightField_ = nullptr;
  QTextBrowser* infoDetailView_ = nullptr;
  QPushButton* acknowledgementButton_ = nullptr;
  QPushButton* moreButton_ = nullptr;
  QPointer<QMenu> socialMenu_;
  QPointer<platform::ui::TouchBar> touchBar_;
  bool hasAcknowledgementButton_ = false;
};
