#pragma once
// The first-run tour: four pages that slide in 0.4 s, the arrow areas at
// either side, and the arrow keys (which first step through a page's own
// detail views). Closing the window tells the delegate, a quarter of a
// second later, that the tour ended; the tour's pages run no stage after the
// window has closed.
//
// A screen reader hears each page as it shows: the window's accessible
// description is the page's text (set when the page comes in and when a
// page shows another detail view), and a change of it is one event.
#include <QObject>
#include <QPointer>

#include "tour/QVSKeyDownWindow.h"

class QWidget;
#include <QToolButton>
class QVSSplashWindowDelegate;
#include "tour/QVSSplashKeyDownViewController.h"

class QVSSplashWindowController : public QObject, public QVSKeyDownWindowDelegate {
  Q_OBJECT

 public:
  explicit QVSSplashWindowController(QObject* parent = nullptr);
  ~QVSSplashWindowController() override;

  void setDelegate(QVSSplashWindowDelegate* delegate) { delegate_ = delegate; }
  QVSSplashWindowDelegate* delegate() const { return delegate_; }
  // The tour window, made on first access.
  QWidget* window();

  void goRight();
  void goLeft();
  void windowWantsToMoveRight(QVSKeyDownWindow* window) override;
  void windowWantsToMoveLeft(QVSKeyDownWindow* window) override;

  QVSSplashKeyDownViewController* currentViewController() const { return current_; }
  // 1 to 4.
  int currentPage() const;
  bool isAnimating() const { return isAnimating_; }
  QWidget* containerView() const { return containerView_; }
  QWidget* goLeftContainerView() const { return goLeft_; }
  QWidget* goRightContainerView() const { return goRight_; }
  // Whether an arrow area is shown (or on its way in).
  bool isLeftArrowShown() const { return leftShown_; }
  bool isRightArrowShown() const { return rightShown_; }

 private:
  void windowDidLoad();
  void windowClosed();
  void windowShown();
  void transitToViewController(QVSSplashKeyDownViewController* page, bool animateLeft);
  void fadeArrow(QToolButton* area, bool& shownFlag, bool show);
  // The window's description becomes the page's text (when it changed).
  void describePage(QVSSplashKeyDownViewController* page);

  QVSSplashWindowDelegate* delegate_ = nullptr;  // not owned
  QPointer<QVSKeyDownWindow> window_;
  QWidget* containerView_ = nullptr;
  QToolButton* goLeft_ = nullptr;
  QToolButton* goRight_ = nullptr;
  QPointer<QVSSplashKeyDownViewController> current_;
  // The page whose text the window's description is.
  QPointer<QVSSplashKeyDownViewController> describedPage_;
  bool isAnimating_ = false;
  bool leftShown_ = false;
  bool rightShown_ = true;
  bool appeared_ = false;
};
