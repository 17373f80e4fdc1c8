#pragma once
// A strip across the top of a window's content that holds the window's title
// bar accessories, one full-width row each, in order.
//
//   strip = new platform::ui::AccessoryStrip(central);   // top of the layout
//   strip->addAccessory(progress);                       // strip owns it now
//   ...
//   strip->removeAccessory(progress);                    // caller owns it again
//   progress->deleteLater();
//
// firstAccessory() is what the application's busy state reads. The strip's
// height follows its accessories (0 with none, then it hides); views laid
// under it read accessoriesHeight() or follow heightChanged().
//
// Readable text: whatever background the strip is given (the window's dark
// bar, a light one, the desktop's theme), its text colours are set to the one
// of near-white and near-black that contrasts most with it (well above the
// 4.5:1 that WCAG AA asks), so accessories that draw with the inherited
// palette stay readable.
//
// Threads: main thread only. Ownership: an added accessory is a child of the
// strip until it is removed; removeAccessory hands it back unparented and
// hidden.
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace platform::ui {

class TitlebarAccessoryViewController;

class AccessoryStrip : public QWidget {
  Q_OBJECT
 public:
  explicit AccessoryStrip(QWidget* parent = nullptr);

  void addAccessory(TitlebarAccessoryViewController* accessory);
  void insertAccessory(int index, TitlebarAccessoryViewController* accessory);
  // False when it is not in the strip.
  bool removeAccessory(TitlebarAccessoryViewController* accessory);

  QList<TitlebarAccessoryViewController*> accessories() const { return accessories_; }
  TitlebarAccessoryViewController* firstAccessory() const;
  int accessoriesHeight() const;

  QSize sizeHint() const override;

  // The contrast ratio of two colours (WCAG 2: 1 to 21), and the text colour
  // the strip uses on a background.
  static double contrastRatio(const QColor& a, const QColor& b);
  static QColor readableTextColor(const QColor& background);

 signals:
  void accessoriesChanged();
  void heightChanged(int height);

 protected:
  bool event(QEvent* event) override;

 private:
  void updateHeight();
  void keepTextReadable();
  QVBoxLayout* column_;
  bool adjustingPalette_ = false;
  QList<TitlebarAccessoryViewController*> accessories_;
  int lastHeight_ = -1;
};

}  // namespace platform::ui
