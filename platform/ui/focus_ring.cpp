#include "platform/ui/focus_ring.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTextCharFormat>
#include <QWidget>
#include <algorithm>

#include "platform/ui/accessory_strip.h"

namespace platform::ui {

namespace {

constexpr int kWidth = 2;   // the ring's line
constexpr int kOutset = 3;  // from the widget's edge to the ring's outer edge
constexpr double kMinimumContrast = 3.0;

// Paints the ring; its geometry is the ring's outer rectangle.
class RingOverlay : public QWidget {
 public:
  explicit RingOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("platform.focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  QColor color;
  bool sampling = false;  // paints nothing while the background is sampled

 protected:
  void paintEvent(QPaintEvent*) override {
    if (sampling || !color.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, kWidth));
    p.setBrush(Qt::NoBrush);
    const double half = kWidth / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
  }
};

// True when `inner` is the only widget of `outer` that takes the keyboard.
bool onlyFocusablePart(QWidget* outer, QWidget* inner) {
  for (QWidget* w : outer->findChildren<QWidget*>())
    if (w != inner && !inner->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(outer)) return false;
  return true;
}

// The widget whose outline the ring follows: a compound widget (a spin box,
// an editable list box) rather than its inner field, but not a group of
// buttons that forwards its focus to one of them.
QWidget* ringWidgetFor(QWidget* focus) {
  QWidget* w = focus;
  while (w && !w->isWindow() && w->parentWidget() && w->parentWidget()->focusProxy() == w &&
         onlyFocusablePart(w->parentWidget(), w))
    w = w->parentWidget();
  return w;
}

bool isPlainKey(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return false;  // a modifier alone is often the start of a click
    default:
      return true;
  }
}

class FocusRing : public QObject {
 public:
  explicit FocusRing(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this] { follow(); });
  }
  QWidget* target() const { return overlay_ && overlay_->isVisible() ? target_.data() : nullptr; }
  bool keyboardInUse() const { return keyboard_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (!keyboard_ && isPlainKey(static_cast<QKeyEvent*>(event))) {
          keyboard_ = true;
          // After the key has done its work (it may move the focus).
          QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TabletPress:
      case QEvent::TouchBegin:
        if (keyboard_) {
          keyboard_ = false;
          follow();
        }
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
      case QEvent::ParentChange:
        if (watched == target_.data() || (target_ && watched == target_->parentWidget())) {
          if (!pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(this, [this] { pending_ = false; follow(); }, Qt::QueuedConnection);
          }
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void retarget(QWidget* w) { target_ = w; }

  void hideRing() {
    if (overlay_) overlay_->hide();
  }

  void follow() {
    QWidget* focus = QApplication::focusWidget();
    // A view draws the mark of its current item while the keyboard is in use.
    if (auto* view = qobject_cast<QAbstractItemView*>(focus)) view->viewport()->update();
    QWidget* w = keyboard_ ? ringWidgetFor(focus) : nullptr;
    const bool usable = w && !w->isWindow() && w->parentWidget() && w->isVisible() &&
                        w->window()->windowType() != Qt::Popup && w->window()->windowType() != Qt::ToolTip;
    retarget(usable ? w : nullptr);
    if (!usable) return hideRing();
    QWidget* parent = w->parentWidget();
    if (!overlay_ || overlay_->parentWidget() != parent) {
      delete overlay_.data();
      overlay_ = new RingOverlay(parent);
    }
    const QRect outer = w->geometry().adjusted(-kOutset, -kOutset, kOutset, kOutset).intersected(parent->rect());
    if (outer.width() < 2 * kWidth + 1 || outer.height() < 2 * kWidth + 1) return hideRing();
    overlay_->setGeometry(outer);
    overlay_->color = colorFor(parent, outer, w->palette().color(QPalette::Highlight));
    overlay_->raise();
    overlay_->show();
    overlay_->update();
  }

  // The pixels the ring will cover, as its window shows them now: drawn from
  // the window, not from the parent alone, whose own background may be
  // another than what shows through it (a window that paints its colour
  // itself under widgets that paint none).
  QColor colorFor(QWidget* parent, const QRect& outer, const QColor& preferred) {
    QWidget* window = parent->window();
    const QPoint offset = parent->mapTo(window, QPoint(0, 0));
    overlay_->sampling = true;
    QList<QColor> covered;
    const QRect bands[] = {
        QRect(outer.left(), outer.top(), outer.width(), kWidth),
        QRect(outer.left(), outer.bottom() - kWidth + 1, outer.width(), kWidth),
        QRect(outer.left(), outer.top() + kWidth, kWidth, outer.height() - 2 * kWidth),
        QRect(outer.right() - kWidth + 1, outer.top() + kWidth, kWidth, outer.height() - 2 * kWidth),
    };
    for (const QRect& band : bands) {
      if (band.isEmpty()) continue;
      const QImage image = window->grab(band.translated(offset)).toImage();
      // Every other pixel is plenty to know the surroundings.
      for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) covered << image.pixelColor(x, y);
    }
    overlay_->sampling = false;
    return focusRingColor(covered, preferred);
  }

  bool keyboard_ = false;
  bool pending_ = false;
  QPointer<QWidget> target_;
  QPointer<RingOverlay> overlay_;
};

QPointer<FocusRing>& instance() {
  static QPointer<FocusRing> ring;
  return ring;
}

// The contrast that nearly all (nine in ten) covered pixels reach.
double nearlyAllContrast(const QList<QColor>& covered, const QColor& ring) {
  if (covered.isEmpty()) return 21.0;
  QList<double> ratios;
  ratios.reserve(covered.size());
  for (const QColor& c : covered) ratios << AccessoryStrip::contrastRatio(ring, c);
  std::sort(ratios.begin(), ratios.end());
  return ratios[int(ratios.size() / 10)];
}

}  // namespace

namespace {

// The style of a text view whose focused link shows the kit's mark.
class LinkMarkStyle : public QProxyStyle {
 public:
  explicit LinkMarkStyle(const QColor& background) : background_(background) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint != SH_TextControl_FocusIndicatorTextCharFormat || !option)
      return QProxyStyle::styleHint(hint, option, widget, answer);
    if (auto* variant = qstyleoption_cast<QStyleHintReturnVariant*>(answer)) {
      const QColor color = focusRingColor({background_}, option->palette.color(QPalette::Highlight));
      QTextCharFormat format;
      format.setProperty(QTextFormat::OutlinePen, QPen(color, kWidth, Qt::SolidLine));
      variant->variant = format;
    }
    return 1;
  }

 private:
  QColor background_;
};

}  // namespace

void markFocusedLinks(QWidget* textView, const QColor& background) {
  if (!textView) return;
  auto* style = new LinkMarkStyle(background);
  style->setParent(textView);
  textView->setStyle(style);
}

QColor focusRingColor(const QList<QColor>& covered, const QColor& preferred) {
  if (preferred.isValid() && nearlyAllContrast(covered, preferred) >= kMinimumContrast) return preferred;
  const QColor light(0xf5, 0xf5, 0xf5), dark(0x10, 0x10, 0x10);
  return nearlyAllContrast(covered, light) >= nearlyAllContrast(covered, dark) ? light : dark;
}

void installFocusRing() {
  if (instance() || !qApp) return;
  instance() = new FocusRing(qApp);
  qApp->installEventFilter(instance());
}

QWidget* focusRingTarget() { return instance() ? instance()->target() : nullptr; }

bool keyboardInUse() { return instance() && instance()->keyboardInUse(); }

}  // namespace platform::ui
