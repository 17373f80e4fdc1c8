/*
 * Shows a horizontal strip of items in a scroll area whose horizontal scroll bar value is the
 * scroll position. reloadData asks the data source for the count and sizes. relayout turns the
 * sizes into start offsets and a scroll range. updateVisibleItems then creates, places or deletes
 * item views around the visible part. A transparent overlay on the viewport draws the selection
 * outline and the edge fades over the items. Mouse, wheel and the scroll animation all move the
 * scroll bar, and every scroll bar change runs updateVisibleItems again through scrollContentsBy.
 */
#include "platform/ui/scrubber.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "platform/ui/timing_function.h"

namespace platform::ui {

namespace {
// Height of an item while the viewport has no height yet, and the height used by the size hints.
constexpr int kDefaultItemHeight = 30;
// Pixels of horizontal movement after which a press becomes a drag and no longer selects on
// release.
constexpr int kDragThreshold = 4;
constexpr int kScrollDurationMs = 250;
}  // namespace

// ---- item views

ScrubberTextItemView::ScrubberTextItemView(const QString& title, QWidget* parent)
    : QLabel(title, parent) {
  setAlignment(Qt::AlignCenter);
  QFont f = font();
  f.setPixelSize(16);
  setFont(f);
  setTextFormat(Qt::PlainText);
}

int ScrubberTextItemView::fittingWidth(const QString& title, int pixelSize) {
  QFont f;
  f.setPixelSize(pixelSize);
  // Eight pixels on each side of the text's advance: a title 40 pixels wide asks for 56.
  return QFontMetrics(f).horizontalAdvance(title) + 8 + 8;
}

ScrubberImageItemView::ScrubberImageItemView(QWidget* parent) : QWidget(parent) {}

void ScrubberImageItemView::setImage(const QImage& image) {
  image_ = image;
  update();
}

void ScrubberImageItemView::paintEvent(QPaintEvent*) {
  // With no image the item paints nothing, so the strip's background shows through.
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Stretched to the item's rectangle; the image's aspect ratio is not kept.
  p.drawImage(rect(), image_);
}

// ---- the overlay: selection outline and additional-content indicators

class ScrubberOverlay : public QWidget {
 public:
  explicit ScrubberOverlay(Scrubber* scrubber, QWidget* parent)
      : QWidget(parent), scrubber_(scrubber) {
    // Presses go through to the viewport, where the scrubber's own mouse handlers pick the item.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  bool outline = true;
  bool indicators = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int selected = scrubber_->selectedIndex();
    if (outline && selected >= 0) {
      // Inset by one pixel so the 2-pixel pen, centred on the path, stays inside the item.
      QRectF r = QRectF(scrubber_->visibleItemRect(selected)).adjusted(1, 1, -1, -1);
      QPen pen(palette().color(QPalette::Highlight), 2);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r, 5, 5);
    }
    if (indicators) {
      QScrollBar* bar = scrubber_->horizontalScrollBar();
      const QColor base = palette().color(QPalette::Window);
      QColor clear = base;
      clear.setAlpha(0);
      const int w = 14;
      // The leading fade shows only when the strip is scrolled away from its start, and the
      // trailing fade only when more content lies past the right edge.
      if (bar->value() > bar->minimum()) {
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, base);
        g.setColorAt(1, clear);
        p.fillRect(QRect(0, 0, w, height()), g);
      }
      if (bar->value() < bar->maximum()) {
        QLinearGradient g(width() - w, 0, width(), 0);
        g.setColorAt(0, clear);
        g.setColorAt(1, base);
        p.fillRect(QRect(width() - w, 0, w, height()), g);
      }
    }
  }

 private:
  Scrubber* scrubber_;
};

// ---- Scrubber

Scrubber::Scrubber(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A touch bar never takes the keyboard: no key chooses an item here (the
  // arrows would only scroll the strip), and each window offers the same
  // choice from the keyboard elsewhere. As a stop of Tab it was only a
  // place without a role to a screen reader.
  setFocusPolicy(Qt::NoFocus);
  // A child of the viewport, raised above the item views each time they are laid out.
  outlineOverlay_ = new ScrubberOverlay(this, viewport());
  scrollAnimation_ = new QVariantAnimation(this);
  scrollAnimation_->setDuration(kScrollDurationMs);
  scrollAnimation_->setEasingCurve(TimingFunction::easeOut().easingCurve());
  // Each animation step moves the scroll bar, which relays out the visible items through
  // scrollContentsBy.
  connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { horizontalScrollBar()->setValue(v.toInt()); });
  horizontalScrollBar()->setSingleStep(20);
}

Scrubber::~Scrubber() = default;

void Scrubber::setItemAlignment(Alignment alignment) {
  alignment_ = alignment;
  relayout();
}

void Scrubber::setShowsSelectionOutline(bool shows) {
  outline_ = shows;
  // outlineOverlay_ is always the ScrubberOverlay made in the constructor.
  static_cast<ScrubberOverlay*>(outlineOverlay_)->outline = shows;
  outlineOverlay_->update();
}

void Scrubber::setShowsAdditionalContentIndicators(bool shows) {
  indicators_ = shows;
  static_cast<ScrubberOverlay*>(outlineOverlay_)->indicators = shows;
  outlineOverlay_->update();
}

void Scrubber::setItemSpacing(int spacing) {
  spacing_ = std::max(0, spacing);
  relayout();
}

void Scrubber::reloadData() {
  loaded_ = true;
  // Stopped so the animation does not go on scrolling toward a position from the old content.
  scrollAnimation_->stop();
  for (auto& v : views_) delete v.data();
  views_.clear();
  count_ = dataSource_ ? std::max(0, dataSource_->numberOfItemsForScrubber(this)) : 0;
  views_.resize(count_);
  size_.resize(count_);
  x_.resize(count_);
  // The viewport's height capped at 30, or 30 when the viewport has no height yet, and never below
  // 1.
  const int itemHeight = std::max(1, viewport()->height() > 0 ? std::min(viewport()->height(), kDefaultItemHeight)
                                                               : kDefaultItemHeight);
  for (int i = 0; i < count_; ++i) {
    QSize s = delegate_ ? delegate_->scrubberSizeForItemAtIndex(this, i) : QSize();
    // With no delegate, or an invalid size from it, the view is made now and kept in views_ so
    // that updateVisibleItems does not ask for it again. dataSource_ is not null here, because
    // without it count_ is 0.
    if (!s.isValid()) {
      // The item view's fitting size: make it now and keep it.
      QWidget* view = dataSource_->scrubberViewForItemAtIndex(this, i);
      if (view) {
        view->setParent(viewport());
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        views_[i] = view;
        s = QSize(view->sizeHint().width(), itemHeight);
      } else {
        // An item with no view gets a square of the item height.
        s = QSize(itemHeight, itemHeight);
      }
    }
    size_[i] = QSize(std::max(1, s.width()), std::max(1, s.height()));
  }
  // An index still in range is kept; one that drops out becomes -1 without emitting
  // selectedIndexChanged.
  if (selected_ >= count_) selected_ = -1;
  relayout();
}

void Scrubber::relayout() {
  int x = 0;
  for (int i = 0; i < count_; ++i) {
    x_[i] = x;
    // Spacing goes only between items: widths 50, 60 and 70 with spacing 4 give starts 0, 54 and
    // 118 and a content width of 188.
    x += size_[i].width() + (i + 1 < count_ ? spacing_ : 0);
  }
  contentWidth_ = x;
  QScrollBar* bar = horizontalScrollBar();
  bar->setPageStep(viewport()->width());
  // With that content in a 100-pixel viewport the range is 0 to 88; content that fits gives a
  // range of 0 to 0.
  bar->setRange(0, std::max(0, contentWidth_ - viewport()->width()));
  updateVisibleItems();
}

int Scrubber::contentOffset() const {
  const int free = viewport()->width() - contentWidth_;
  // Only content narrower than the viewport is shifted; Leading and None both stay at 0.
  if (free <= 0) return 0;
  switch (alignment_) {
    case Alignment::Center: return free / 2;
    case Alignment::Trailing: return free;
    default: return 0;
  }
}

QRect Scrubber::itemRect(int index) const {
  if (index < 0 || index >= count_) return {};
  const int h = viewport()->height() > 0 ? viewport()->height() : size_[index].height();
  const int ih = std::min(size_[index].height(), h);
  // Centred vertically in the viewport, with a height no taller than it. With no viewport height
  // yet the item's own height is used, so y is 0.
  return QRect(x_[index], (h - ih) / 2, size_[index].width(), ih);
}

QRect Scrubber::visibleItemRect(int index) const {
  QRect r = itemRect(index);
  if (r.isNull()) return r;
  return r.translated(contentOffset() - horizontalScrollBar()->value(), 0);
}

QWidget* Scrubber::itemViewAtIndex(int index) const {
  return index >= 0 && index < views_.size() ? views_[index].data() : nullptr;
}

void Scrubber::updateVisibleItems() {
  const int scroll = horizontalScrollBar()->value();
  // A viewport width of 200 at scroll 300 keeps items that overlap content x 100 to 700; items
  // outside that are deleted, including those made while measuring.
  const int vw = std::max(1, viewport()->width());
  // Items within one viewport width either side exist; the rest are dropped.
  const int keepFrom = scroll - vw;
  const int keepTo = scroll + 2 * vw;
  for (int i = 0; i < count_; ++i) {
    const bool keep = x_[i] + size_[i].width() >= keepFrom && x_[i] <= keepTo;
    QWidget* view = views_[i].data();
    if (!keep) {
      if (view) {
        delete view;
        views_[i] = nullptr;
      }
      continue;
    }
    if (!view && dataSource_) {
      view = dataSource_->scrubberViewForItemAtIndex(this, i);
      if (!view) continue;
      view->setParent(viewport());
      view->setAttribute(Qt::WA_TransparentForMouseEvents);
      views_[i] = view;
    }
    // Placed again on every pass because the scroll position changes each view's viewport
    // position.
    view->setGeometry(visibleItemRect(i));
    view->show();
  }
  outlineOverlay_->setGeometry(viewport()->rect());
  // Raised again because views made in this pass would otherwise cover the outline.
  outlineOverlay_->raise();
  outlineOverlay_->update();
}

void Scrubber::setSelectedIndex(int index, bool animated) {
  Q_UNUSED(animated);
  // An out-of-range index selects none, and selecting the current index again emits nothing.
  if (index < -1 || index >= count_) index = -1;
  if (index == selected_) return;
  selected_ = index;
  outlineOverlay_->update();
  emit selectedIndexChanged(selected_);
}

void Scrubber::scrollItemToCenter(int index, bool animated) {
  if (index < 0 || index >= count_) return;
  QScrollBar* bar = horizontalScrollBar();
  // The item's middle less half the viewport, clamped to the scroll range: an item at 300 and 60
  // wide in a 200-pixel viewport scrolls to 230.
  const int target = std::clamp(x_[index] + size_[index].width() / 2 - viewport()->width() / 2,
                                bar->minimum(), bar->maximum());
  scrollAnimation_->stop();
  if (!animated || target == bar->value()) {
    bar->setValue(target);
    return;
  }
  scrollAnimation_->setStartValue(bar->value());
  scrollAnimation_->setEndValue(target);
  scrollAnimation_->start();
}

bool Scrubber::isAnimatingScroll() const {
  return scrollAnimation_->state() == QAbstractAnimation::Running;
}

int Scrubber::indexAt(const QPoint& pos) const {
  // Viewport x to content x. A point in the spacing or past the ends gives -1.
  const int x = pos.x() - contentOffset() + horizontalScrollBar()->value();
  for (int i = 0; i < count_; ++i)
    if (x >= x_[i] && x < x_[i] + size_[i].width()) return i;
  return -1;
}

void Scrubber::userSelect(int index) {
  if (index < 0 || index >= count_) return;
  setSelectedIndex(index);
  // A touch on the selected item is reported too (it may re-centre).
  if (delegate_) delegate_->scrubberDidSelectItemAtIndex(this, index);
}

void Scrubber::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void Scrubber::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  if (!loaded_ && dataSource_) reloadData();
}

// The shift is not used: updateVisibleItems places the items from the scroll bar value.
void Scrubber::scrollContentsBy(int, int) { updateVisibleItems(); }

void Scrubber::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  // A press halts any scroll animation, so a drag starts from where the strip is now.
  scrollAnimation_->stop();
  pressIndex_ = indexAt(event->position().toPoint());
  pressPos_ = event->position().toPoint();
  pressScroll_ = horizontalScrollBar()->value();
  dragging_ = false;
  // In continuous mode the press itself selects; a press between items gives -1, which userSelect
  // ignores.
  if (continuous_) userSelect(pressIndex_);
  event->accept();
}

void Scrubber::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint pos = event->position().toPoint();
  if (continuous_) {
    const int index = indexAt(pos);
    // Continuous dragging selects the item under the pointer each time it changes and never
    // scrolls.
    if (index >= 0 && index != selected_) userSelect(index);
    return;
  }
  if (!dragging_ && std::abs(pos.x() - pressPos_.x()) > kDragThreshold) dragging_ = true;
  // In Free mode the content follows the pointer from where it was at the press. In Fixed mode a
  // drag does not scroll but still stops the release from selecting.
  if (dragging_ && mode_ == Mode::Free)
    horizontalScrollBar()->setValue(pressScroll_ - (pos.x() - pressPos_.x()));
}

void Scrubber::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (!continuous_ && !dragging_) {
    const int index = indexAt(event->position().toPoint());
    // A click selects only when it is released over the item it was pressed on.
    if (index >= 0 && index == pressIndex_) userSelect(index);
  }
  pressIndex_ = -1;
  dragging_ = false;
}

bool Scrubber::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint d = wheel->angleDelta();
    // The larger axis decides, so a vertical wheel scrolls the strip sideways; one 120-unit notch
    // moves it 60 pixels.
    const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    scrollAnimation_->stop();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
    wheel->accept();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

QSize Scrubber::sizeHint() const {
  // The content's width clamped to 60–480, and two pixels taller than an item.
  return QSize(std::clamp(contentWidth_, 60, 480), kDefaultItemHeight + 2);
}

QSize Scrubber::minimumSizeHint() const { return QSize(60, kDefaultItemHeight); }

}  // namespace platform::ui
