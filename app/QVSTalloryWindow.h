#pragma once
// The main window. Its content is a column: the accessory strip (what stands
// in for title-bar accessories: the import and creation progress), the
// content the controller puts in, and the touch-bar strip docked at the bottom.
//
// It asks its controller before it closes, tells it about full screen, and
// hands every drag over it to the controller. Screen readers hear its new
// name each time its title or its edited mark changes.
#include <QList>
#include <QMainWindow>

class QVBoxLayout;
class TalloryAppDelegate;
namespace platform::ui {
class AccessoryStrip;
class TitlebarAccessoryViewController;
class TouchBarStrip;
}  // namespace platform::ui

class QVSTalloryWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit QVSTalloryWindow(TalloryAppDelegate* controller, QWidget* parent = nullptr);
  ~QVSTalloryWindow() override;

  // The area between the accessory strip and the touch-bar strip.
  void setMainContent(QWidget* content);
  platform::ui::TouchBarStrip* touchBarStrip() const { return touchBarStrip_; }

  // Title-bar accessories, in order; the first decides the busy state. An
  // added accessory belongs to the strip until it is removed (then it is
  // handed back hidden and unparented: the caller deletes it).
  platform::ui::AccessoryStrip* accessoryStrip() const { return accessoryStrip_; }
  void addTitlebarAccessoryViewController(platform::ui::TitlebarAccessoryViewController* accessory);
  void insertTitlebarAccessoryViewController(platform::ui::TitlebarAccessoryViewController* accessory,
                                             int index);
  void removeTitlebarAccessoryViewController(platform::ui::TitlebarAccessoryViewController* accessory);
  QList<platform::ui::TitlebarAccessoryViewController*> titlebarAccessoryViewControllers() const;
  platform::ui::TitlebarAccessoryViewController* firstTitlebarAccessoryViewController() const;
  // The strip's height; the grid's top inset follows it.
  int titlebarAccessoryHeight() const;

  // The dark look of the accessory strip; the desktop draws the real title bar.
  void _setToolbarDark(bool dark);

  // Closes without asking the controller (the application is ending).
  void closeWithoutAsking();

 protected:
  // Tab in screen order: the accessories at the top, the content, the
  // bottom bar from left to right.
  bool focusNextPrevChild(bool next) override;
  // Escape that nothing took goes to the accessories, first to last (a
  // running movie is asked to stop).
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TalloryAppDelegate* controller_;
  platform::ui::AccessoryStrip* accessoryStrip_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  platform::ui::TouchBarStrip* touchBarStrip_ = nullptr;
  bool closingWithoutAsking_ = false;
  bool wasFullScreen_ = false;
  // Tells screen readers the window's name (the title with its edited
  // mark) when it differs from the one they were last told.
  void tellName();
  // The name screen readers were last told (the title with its edited mark).
  QString toldName_;
  // A change of title or edited mark waits to be told.
  bool renamePending_ = false;
  QMetaObject::Connection tellNameBeforeFocus_;
};
