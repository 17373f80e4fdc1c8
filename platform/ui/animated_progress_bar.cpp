#include "platform/ui/animated_progress_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "platform/log/log.h"

namespace platform::ui {

namespace {
// QProgressBar shows ints: the double range is mapped onto this many steps.
constexpr int kSteps = 1000000;
}  // namespace

// One animation of one bar. Holds its bar weakly.
class ProgressBarAnimation : public QVariantAnimation {
 public:
  ProgressBarAnimation(AnimatedProgressBar* bar, double newValue)
      : bar_(bar), initialValue_(bar->doubleValue()), newValue_(newValue) {
    setDuration(int(AnimatedProgressBar::kAnimationDuration * 1000.0));
    setEasingCurve(QEasingCurve::Linear);
    setStartValue(0.0);
    setEndValue(1.0);
  }
  double newValue() const { return newValue_; }
  AnimatedProgressBar* bar() const { return bar_.data(); }

 protected:
  void updateCurrentValue(const QVariant& v) override {
    if (!bar_) return;
    const double p = v.toDouble();
    // The exact target at the end, not initial + 1.0 * (new - initial).
    bar_->applyValue(p >= 1.0 ? newValue_ : initialValue_ + p * (newValue_ - initialValue_));
  }

 private:
  QPointer<AnimatedProgressBar> bar_;
  double initialValue_;
  double newValue_;
};

namespace {
// The process-wide slot; main thread only.
QPointer<ProgressBarAnimation>& runningAnimation() {
  static QPointer<ProgressBarAnimation> slot;
  return slot;
}
}  // namespace

// What a reader is told of the bar: how far along it is, in per cent of its
// double range, as a number (the base bar's fine integer steps, 0 to a
// million, or -1 while it is busy, are no measure a reader can use).
class AccessibleAnimatedProgressBar : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleAnimatedProgressBar(AnimatedProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(std::lround(percent())) + QLatin1Char('%');
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return percent(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }

 private:
  double percent() const {
    const auto* bar = static_cast<const AnimatedProgressBar*>(object());
    if (bar->isIndeterminate()) return 0.0;
    const double span = bar->doubleMaximum() - bar->doubleMinimum();
    if (!(span > 0.0)) return 0.0;
    return std::clamp((bar->doubleValue() - bar->doubleMinimum()) / span, 0.0, 1.0) * 100.0;
  }
};

QAccessibleInterface* accessibleBar(const QString&, QObject* object) {
  if (auto* bar = qobject_cast<AnimatedProgressBar*>(object)) return new AccessibleAnimatedProgressBar(bar);
  return nullptr;
}

AnimatedProgressBar::AnimatedProgressBar(QWidget* parent) : QProgressBar(parent) {
  static const bool factory = [] {
    QAccessible::installFactory(accessibleBar);
    return true;
  }();
  Q_UNUSED(factory);
  QProgressBar::setRange(0, kSteps);
  QProgressBar::setValue(0);
  setTextVisible(false);
}

AnimatedProgressBar::~AnimatedProgressBar() {
  auto& slot = runningAnimation();
  if (slot && slot->bar() == this) {
    slot->stop();
    slot->deleteLater();
    slot.clear();
  }
}

void AnimatedProgressBar::syncBase() {
  if (indeterminate_) {
    QProgressBar::setRange(0, 0);
    return;
  }
  QProgressBar::setRange(0, kSteps);
  const double span = maximum_ - minimum_;
  double fraction = span > 0.0 ? (value_ - minimum_) / span : 0.0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  QProgressBar::setValue(int(std::lround(fraction * kSteps)));
}

void AnimatedProgressBar::applyValue(double value) {
  if (value == value_) return;
  value_ = value;
  syncBase();
  emit doubleValueChanged(value_);
}

void AnimatedProgressBar::setDoubleValue(double value) {
  if (!std::isfinite(value)) {
    QVS_LOG(QStringLiteral("ignored a value that is not a finite number"));
    return;
  }
  auto& slot = runningAnimation();
  if (slot && slot->bar() == this) {
    slot->stop();
    slot->deleteLater();
    slot.clear();
  }
  applyValue(value);
}

void AnimatedProgressBar::setDoubleMinimum(double minimum) { setDoubleRange(minimum, maximum_); }
void AnimatedProgressBar::setDoubleMaximum(double maximum) { setDoubleRange(minimum_, maximum); }

void AnimatedProgressBar::setDoubleRange(double minimum, double maximum) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum)) {
    QVS_LOG(QStringLiteral("ignored a range that is not finite"));
    return;
  }
  minimum_ = minimum;
  maximum_ = maximum;
  syncBase();
}

void AnimatedProgressBar::setIndeterminate(bool indeterminate) {
  if (indeterminate_ == indeterminate) return;
  indeterminate_ = indeterminate;
  syncBase();
}

void AnimatedProgressBar::animateToDoubleValue(double value) {
  if (!std::isfinite(value)) {
    QVS_LOG(QStringLiteral("ignored a target that is not a finite number: %1").arg(value));
    return;
  }
  auto& slot = runningAnimation();
  if (slot) {
    // The running animation's bar jumps to its target, then the new one runs.
    ProgressBarAnimation* old = slot.data();
    slot.clear();
    old->stop();
    if (AnimatedProgressBar* oldBar = old->bar()) oldBar->applyValue(old->newValue());
    old->deleteLater();
  }
  auto* animation = new ProgressBarAnimation(this, value);
  slot = animation;
  QObject::connect(animation, &QAbstractAnimation::finished, animation, [animation] {
    auto& s = runningAnimation();
    if (s == animation) s.clear();
    animation->deleteLater();
  });
  animation->start();
}

void AnimatedProgressBar::animationDealloc() {
  auto& slot = runningAnimation();
  if (!slot) return;
  ProgressBarAnimation* old = slot.data();
  slot.clear();
  old->stop();
  old->deleteLater();
}

AnimatedProgressBar* AnimatedProgressBar::animatingBar() {
  auto& slot = runningAnimation();
  return slot ? slot->bar() : nullptr;
}

}  // namespace platform::ui
