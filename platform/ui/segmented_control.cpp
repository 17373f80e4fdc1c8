#include "platform/ui/segmented_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace platform::ui {

// One segment, drawn from the current palette (light or dark): joined
// segments, the selected one in the highlight colour.
class SegmentButton : public QToolButton {
 public:
  explicit SegmentButton(SegmentedControl* control) : QToolButton(control), control_(control) {}
  QSize sizeHint() const override {
    const QSize base = QToolButton::sizeHint();
    return QSize(base.width() + 12, std::max(base.height(), 24));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->modifiers() & ~(Qt::KeypadModifier)) return QToolButton::keyPressEvent(event);
    if (control_->handleKey(event->key(), this)) {
      event->accept();
      return;
    }
    QToolButton::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPalette& pal = palette();
    QColor fill = pal.color(QPalette::Button);
    QColor text = pal.color(QPalette::ButtonText);
    if (isChecked()) {
      fill = pal.color(QPalette::Highlight);
      text = pal.color(QPalette::HighlightedText);
    } else if (isDown()) {
      fill = pal.color(QPalette::Mid);
    } else if (underMouse()) {
      fill = fill.lightness() < 128 ? fill.lighter(125) : fill.darker(108);
    }
    if (!isEnabled()) text = pal.color(QPalette::Disabled, QPalette::ButtonText);
    const QRect r = rect();
    p.fillRect(r, fill);
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QRect content = r.adjusted(6, 2, -6, -2);
    const QSize iconSize = this->iconSize();
    const bool hasIcon = !icon().isNull();
    const bool hasText = !this->text().isEmpty();
    const int textWidth = hasText ? fontMetrics().horizontalAdvance(this->text()) : 0;
    const int total = (hasIcon ? iconSize.width() : 0) + (hasIcon && hasText ? 4 : 0) + textWidth;
    int x = content.left() + (content.width() - total) / 2;
    if (hasIcon) {
      const QPixmap pm = icon().pixmap(iconSize, devicePixelRatioF(),
                                       isEnabled() ? QIcon::Normal : QIcon::Disabled,
                                       isChecked() ? QIcon::On : QIcon::Off);
      p.drawPixmap(QPoint(x, content.top() + (content.height() - iconSize.height()) / 2), pm);
      x += iconSize.width() + (hasText ? 4 : 0);
    }
    if (hasText) {
      p.setPen(text);
      p.drawText(QRect(x, content.top(), textWidth + 1, content.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 this->text());
    }
  }

 private:
  SegmentedControl* control_;
};

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), group_(new QButtonGroup(this)) {
  // Room around the segments for the focus mark.
  row_->setContentsMargins(3, 3, 3, 3);
  row_->setSpacing(0);
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (tracking_ == Tracking::Momentary) setSelectedSegment(-1);
    updateTabStop();
    emit segmentClicked(id);
    if (action_) {
      auto action = action_;  // may be replaced while it runs
      action(this);
    }
  });
}

void SegmentedControl::setTracking(Tracking tracking) {
  tracking_ = tracking;
  for (auto* b : buttons_) b->setCheckable(tracking == Tracking::SelectOne);
  updateTabStop();
}

void SegmentedControl::updateTabStop() {
  // Select-one: like a group of radio buttons, Tab stops once, on the
  // selected segment (the first when none is); a click still focuses any.
  // Momentary: every segment is a button of its own.
  const int stop = tracking_ == Tracking::SelectOne ? std::max(0, selectedSegment()) : -1;
  for (int i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setFocusPolicy(stop < 0 || i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool SegmentedControl::handleKey(int key, QToolButton* from) {
  if (tracking_ != Tracking::SelectOne) return false;
  const int at = int(buttons_.indexOf(from));
  if (at < 0) return false;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int to = at;
  switch (key) {
    case Qt::Key_Left: to = rtl ? at + 1 : at - 1; break;
    case Qt::Key_Right: to = rtl ? at - 1 : at + 1; break;
    case Qt::Key_Up: to = at - 1; break;
    case Qt::Key_Down: to = at + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = int(buttons_.size()) - 1; break;
    default: return false;
  }
  // The arrows pick the next segment, focus and selection together; at
  // either end they stay.
  to = std::clamp(to, 0, int(buttons_.size()) - 1);
  while (to != at && !buttons_[to]->isEnabled()) to += to > at ? -1 : 1;
  if (to == at) return true;
  buttons_[to]->setFocus(Qt::TabFocusReason);
  if (!buttons_[to]->isChecked()) buttons_[to]->click();
  return true;
}

int SegmentedControl::addSegment(const QString& label, const QIcon& icon, int tag) {
  auto* button = new SegmentButton(this);
  button->setText(label);
  button->setIcon(icon);
  button->setToolButtonStyle(icon.isNull()  ? Qt::ToolButtonTextOnly
                             : label.isEmpty() ? Qt::ToolButtonIconOnly
                                               : Qt::ToolButtonTextBesideIcon);
  button->setCheckable(tracking_ == Tracking::SelectOne);
  button->setAutoRaise(false);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  const int index = int(buttons_.size());
  group_->addButton(button, index);
  row_->addWidget(button);
  buttons_.append(button);
  tags_.append(tag);
  updateTabStop();
  return index;
}

void SegmentedControl::setLabel(int segment, const QString& label) {
  if (auto* b = button(segment)) b->setText(label);
}

void SegmentedControl::setImage(int segment, const QIcon& icon, const QSize& size) {
  if (auto* b = button(segment)) {
    b->setIcon(icon);
    if (size.isValid()) b->setIconSize(size);
    b->setToolButtonStyle(b->text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  }
}

int SegmentedControl::tag(int segment) const {
  return segment >= 0 && segment < tags_.size() ? tags_[segment] : 0;
}

QToolButton* SegmentedControl::button(int segment) const {
  return segment >= 0 && segment < buttons_.size() ? buttons_[segment] : nullptr;
}

int SegmentedControl::selectedSegment() const {
  for (int i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return i;
  return -1;
}

void SegmentedControl::setSelectedSegment(int segment) {
  if (QToolButton* b = button(segment); b && b->isCheckable()) {
    b->setChecked(true);
  } else {
    // None: an exclusive group cannot uncheck its last button directly.
    group_->setExclusive(false);
    for (auto* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
  }
  updateTabStop();
}

}  // namespace platform::ui
