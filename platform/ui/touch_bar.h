#pragma once
// The touch-bar item model: bars of identified items that a TouchBarStrip
// shows docked at the bottom of a window.
//
//   class Controller : public QObject, public platform::ui::TouchBarDelegate {
//     TouchBarItem* makeItemForIdentifier(TouchBar* bar, const QString& id) override {
//       if (id == "Quorvale.Vimmerly.mainwindow.create") {
//         auto* item = new CustomTouchBarItem(id);
//         item->setView(TouchBarButton::create(tr("Create"), {}, [this] { create(); }));
//         return item;                          // the bar takes ownership
//       }
//       return nullptr;                         // no item for that identifier
//     }
//   };
//   bar = new TouchBar(this);
//   bar->setDelegate(controller);
//   bar->setDefaultItemIdentifiers({id1, kTouchBarFlexibleSpace, id2});
//   strip->setTouchBar(bar);
//
// Every control an item shows has the item's identifier as its objectName.
// Items are made on the first request (itemForIdentifier, or a strip showing
// the bar) and kept with their bar, so their controls keep their state while
// the default items change.
//
// A PopoverTouchBarItem shows a collapsed button; when its popover is shown
// (a press on that button, or showPopover()), the strip that shows the item
// shows the item's popover bar instead, with a close button when asked, until
// dismissPopover().
//
// Return: touch-bar buttons never take keyboard shortcuts. A button given the
// Return key equivalent is only drawn as the default action; Return itself
// belongs to the window's default button.
//
// Threads: main thread only. Ownership: a bar owns the items it made or was
// given; an item owns its view (a strip only borrows it while showing it).
// Delegates are not owned and must outlive their bar or clear themselves.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>

class QSlider;
class QLabel;

namespace platform::ui {

class TouchBar;
class PopoverTouchBarItem;

// Identifiers of the spaces between items.
inline const QString kTouchBarFlexibleSpace = QStringLiteral("platform.touchbar.space.flexible");
inline const QString kTouchBarFixedSpaceSmall = QStringLiteral("platform.touchbar.space.small");
inline const QString kTouchBarFixedSpaceLarge = QStringLiteral("platform.touchbar.space.large");
bool isTouchBarSpaceIdentifier(const QString& identifier);

// Visibility priorities: when the strip is short of room, the items of the
// lowest priority are hidden first.
inline constexpr double kTouchBarPriorityLow = -1000.0;
inline constexpr double kTouchBarPriorityNormal = 0.0;
inline constexpr double kTouchBarPriorityHigh = 1000.0;

class TouchBarItem : public QObject {
  Q_OBJECT
 public:
  explicit TouchBarItem(const QString& identifier, QObject* parent = nullptr);
  ~TouchBarItem() override;

  QString identifier() const { return identifier_; }
  double visibilityPriority() const { return priority_; }
  void setVisibilityPriority(double priority) { priority_ = priority; }
  // The widget a strip shows for this item (owned by the item), or null.
  virtual QWidget* view() const { return view_; }

 signals:
  void viewChanged();

 protected:
  // Takes ownership; the previous view is deleted. Sets its objectName.
  void setOwnedView(QWidget* view);

 private:
  QString identifier_;
  double priority_ = kTouchBarPriorityNormal;
  QPointer<QWidget> view_;
};

// An item that holds one view of the caller's making.
class CustomTouchBarItem : public TouchBarItem {
  Q_OBJECT
 public:
  explicit CustomTouchBarItem(const QString& identifier, QObject* parent = nullptr);
  // Takes ownership; the view's objectName becomes the identifier.
  void setView(QWidget* view) { setOwnedView(view); }
};

// An item whose press shows another bar in its place.
class PopoverTouchBarItem : public TouchBarItem {
  Q_OBJECT
 public:
  explicit PopoverTouchBarItem(const QString& identifier, QObject* parent = nullptr);
  ~PopoverTouchBarItem() override;

  // The default collapsed representation is a button with this image and
  // label that shows the popover.
  void setCollapsedRepresentationImage(const QIcon& icon);
  void setCollapsedRepresentationLabel(const QString& label);
  // Replaces the collapsed representation (owned; objectName = identifier).
  // Such a view runs its own action; it does not show the popover by itself.
  void setCollapsedRepresentation(QWidget* view);
  QWidget* collapsedRepresentation() const { return view(); }

  // The bar shown while the popover is shown. Not owned: give it a parent
  // (this item, or the controller that made it).
  void setPopoverTouchBar(TouchBar* bar) { popoverBar_ = bar; }
  TouchBar* popoverTouchBar() const { return popoverBar_; }
  void setPressAndHoldTouchBar(TouchBar* bar) { pressAndHoldBar_ = bar; }
  TouchBar* pressAndHoldTouchBar() const { return pressAndHoldBar_; }
  void setShowsCloseButton(bool shows) { showsCloseButton_ = shows; }
  bool showsCloseButton() const { return showsCloseButton_; }

  void showPopover();
  void dismissPopover();
  bool isPopoverShown() const { return shown_; }

 signals:
  void popoverShown();
  void popoverDismissed();

 private:
  QPushButton* defaultButton();
  QPointer<TouchBar> popoverBar_;
  QPointer<TouchBar> pressAndHoldBar_;
  bool showsCloseButton_ = false;
  bool shown_ = false;
  bool customView_ = false;
};

// A slider with a label; the value is a double.
class SliderTouchBarItem : public TouchBarItem {
  Q_OBJECT
 public:
  explicit SliderTouchBarItem(const QString& identifier, QObject* parent = nullptr);

  void setLabel(const QString& label);
  QString label() const;
  void setRange(double minimum, double maximum);
  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  void setDoubleValue(double value);  // does not run the action
  double doubleValue() const { return value_; }
  // Runs when the user moves the slider.
  void setAction(std::function<void(SliderTouchBarItem*)> action) { action_ = std::move(action); }
  QSlider* slider() const { return slider_; }

 signals:
  void valueChanged(double value);

 private:
  void syncSlider();
  QSlider* slider_ = nullptr;  // inside the view
  QLabel* label_ = nullptr;    // inside the view
  double minimum_ = 0.0;
  double maximum_ = 1.0;
  double value_ = 0.0;
  std::function<void(SliderTouchBarItem*)> action_;
};

// A touch-bar button: never default, never a shortcut.
class TouchBarButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TouchBarButton(QWidget* parent = nullptr);
  // A button with a title and/or icon that runs `action` when clicked.
  static TouchBarButton* create(const QString& title, const QIcon& icon,
                                std::function<void()> action, QWidget* parent = nullptr);

  // Drawn as the default action; takes no key (see the header comment).
  void setKeyEquivalentReturn(bool on);
  bool keyEquivalentReturn() const { return returnLook_; }
  // A push-on/push-off button (checkable): drawn lit (the application's
  // highlight colour) while on, plain while off, so its state shows.
  void setOnOff(bool onOff) { setCheckable(onOff); }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

 private:
  void applyLook();
  bool returnLook_ = false;
  int tag_ = 0;
};

class TouchBarDelegate {
 public:
  virtual ~TouchBarDelegate() = default;
  // A new item for the identifier (the bar takes ownership), or null.
  virtual TouchBarItem* makeItemForIdentifier(TouchBar* bar, const QString& identifier) = 0;
};

class TouchBar : public QObject {
  Q_OBJECT
 public:
  explicit TouchBar(QObject* parent = nullptr);
  ~TouchBar() override;

  void setDelegate(TouchBarDelegate* delegate) { delegate_ = delegate; }
  TouchBarDelegate* delegate() const { return delegate_; }

  void setDefaultItemIdentifiers(const QStringList& identifiers);
  QStringList defaultItemIdentifiers() const { return defaults_; }
  // The item centred in the strip (empty: none); it is centred when it is
  // among the default items.
  void setPrincipalItemIdentifier(const QString& identifier);
  QString principalItemIdentifier() const { return principal_; }

  // Items given directly rather than made by the delegate (owned).
  void addTemplateItem(TouchBarItem* item);

  // The item for the identifier: an item made or given before, else one the
  // delegate makes now; null for spaces and unknown identifiers.
  TouchBarItem* itemForIdentifier(const QString& identifier);
  // Items made so far.
  QList<TouchBarItem*> items() const { return items_; }

 signals:
  // Default items or principal item changed: strips lay the bar out again.
  void changed();
  // A popover item of this bar showed or dismissed its popover; strips that
  // show this bar show or drop the item's popover bar.
  void itemPopoverShown(platform::ui::PopoverTouchBarItem* item);
  void itemPopoverDismissed(platform::ui::PopoverTouchBarItem* item);

 private:
  TouchBarDelegate* delegate_ = nullptr;
  QStringList defaults_;
  QString principal_;
  QList<TouchBarItem*> items_;  // owned (children)
};

}  // namespace platform::ui
