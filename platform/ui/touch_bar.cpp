#include "platform/ui/touch_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <cmath>

namespace platform::ui {

namespace {
constexpr int kSliderSteps = 10000;  // the double range maps onto these
}  // namespace

bool isTouchBarSpaceIdentifier(const QString& identifier) {
  return identifier == kTouchBarFlexibleSpace || identifier == kTouchBarFixedSpaceSmall ||
         identifier == kTouchBarFixedSpaceLarge;
}

// ---- TouchBarItem

TouchBarItem::TouchBarItem(const QString& identifier, QObject* parent)
    : QObject(parent), identifier_(identifier) {
  setObjectName(identifier);
}

TouchBarItem::~TouchBarItem() {
  // The view may be on loan to a strip (then it is that strip's child):
  // either way it is ours to delete.
  delete view_.data();
}

void TouchBarItem::setOwnedView(QWidget* view) {
  if (view_ == view) return;
  QWidget* old = view_.data();
  view_ = view;
  if (view) view->setObjectName(identifier_);
  emit viewChanged();
  delete old;
}

CustomTouchBarItem::CustomTouchBarItem(const QString& identifier, QObject* parent)
    : TouchBarItem(identifier, parent) {}

// ---- PopoverTouchBarItem

PopoverTouchBarItem::PopoverTouchBarItem(const QString& identifier, QObject* parent)
    : TouchBarItem(identifier, parent) {
  defaultButton();
}

PopoverTouchBarItem::~PopoverTouchBarItem() {
  if (shown_) dismissPopover();
}

QPushButton* PopoverTouchBarItem::defaultButton() {
  if (customView_) return nullptr;
  if (auto* b = qobject_cast<QPushButton*>(view())) return b;
  auto* button = new TouchBarButton();
  connect(button, &QPushButton::clicked, this, [this] { showPopover(); });
  setOwnedView(button);
  return button;
}

void PopoverTouchBarItem::setCollapsedRepresentationImage(const QIcon& icon) {
  if (auto* b = defaultButton()) b->setIcon(icon);
}

void PopoverTouchBarItem::setCollapsedRepresentationLabel(const QString& label) {
  if (auto* b = defaultButton()) b->setText(label);
}

void PopoverTouchBarItem::setCollapsedRepresentation(QWidget* view) {
  customView_ = true;
  setOwnedView(view);
}

void PopoverTouchBarItem::showPopover() {
  if (shown_) return;
  shown_ = true;
  emit popoverShown();
  if (auto* bar = qobject_cast<TouchBar*>(parent())) emit bar->itemPopoverShown(this);
}

void PopoverTouchBarItem::dismissPopover() {
  if (!shown_) return;
  shown_ = false;
  emit popoverDismissed();
  if (auto* bar = qobject_cast<TouchBar*>(parent())) emit bar->itemPopoverDismissed(this);
}

// ---- SliderTouchBarItem

SliderTouchBarItem::SliderTouchBarItem(const QString& identifier, QObject* parent)
    : TouchBarItem(identifier, parent) {
  auto* box = new QWidget();
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(box);
  label_->setVisible(false);
  slider_ = new QSlider(Qt::Horizontal, box);
  slider_->setRange(0, kSliderSteps);
  slider_->setMinimumWidth(160);
  row->addWidget(label_);
  row->addWidget(slider_, 1);
  setOwnedView(box);
  box->setObjectName(identifier + QStringLiteral(".item"));
  slider_->setObjectName(identifier);  // the control carries the identifier
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    const double value = minimum_ + (maximum_ - minimum_) * double(v) / kSliderSteps;
    if (std::fabs(value - value_) < 1e-12) return;
    value_ = value;
    emit valueChanged(value_);
    if (action_) {
      auto action = action_;
      action(this);
    }
  });
}

void SliderTouchBarItem::setLabel(const QString& label) {
  label_->setText(label);
  label_->setVisible(!label.isEmpty());
  slider_->setAccessibleName(label);
}

QString SliderTouchBarItem::label() const { return label_->text(); }

void SliderTouchBarItem::setRange(double minimum, double maximum) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || maximum < minimum) return;
  minimum_ = minimum;
  maximum_ = maximum;
  syncSlider();
}

void SliderTouchBarItem::setDoubleValue(double value) {
  if (!std::isfinite(value)) return;
  value_ = std::clamp(value, minimum_, maximum_);
  syncSlider();
}

void SliderTouchBarItem::syncSlider() {
  const double span = maximum_ - minimum_;
  const int v = span > 0 ? int(std::lround((value_ - minimum_) / span * kSliderSteps)) : 0;
  const QSignalBlocker block(slider_);  // from code: no action
  slider_->setValue(v);
}

// ---- TouchBarButton

TouchBarButton::TouchBarButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(false);
  setDefault(false);
  setFocusPolicy(Qt::NoFocus);  // a touch bar never takes the keyboard
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // On and off look different (checkable buttons only; the state may be set
  // from code or by a click).
  connect(this, &QAbstractButton::toggled, this, [this] { applyLook(); });
}

void TouchBarButton::applyLook() {
  QPalette p;
  if (isCheckable() && isChecked()) {
    p.setColor(QPalette::Button, QColor(199, 98, 0));
    p.setColor(QPalette::ButtonText, Qt::white);
    setPalette(p);
  } else if (returnLook_) {
    // White on a blue dark enough to read while the command is on (5:1 and
    // more, also where a style lightens and fades a dark button, as Fusion
    // does, most at its top); off, the desktop's own disabled button, so it
    // plainly looks off.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(group, QPalette::Button, QColor(0x12, 0x3a, 0x80));
      p.setColor(group, QPalette::ButtonText, Qt::white);
    }
    setPalette(p);
  } else {
    setPalette(QPalette());
  }
}

TouchBarButton* TouchBarButton::create(const QString& title, const QIcon& icon,
                                       std::function<void()> action, QWidget* parent) {
  auto* button = new TouchBarButton(parent);
  button->setText(title);
  button->setIcon(icon);
  if (action) QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
  return button;
}

void TouchBarButton::setKeyEquivalentReturn(bool on) {
  returnLook_ = on;
  // The look of the default action only; never setDefault (Return belongs to
  // the window's own default button).
  applyLook();
}

// ---- TouchBar

TouchBar::TouchBar(QObject* parent) : QObject(parent) {}

TouchBar::~TouchBar() = default;

void TouchBar::setDefaultItemIdentifiers(const QStringList& identifiers) {
  defaults_ = identifiers;
  emit changed();
}

void TouchBar::setPrincipalItemIdentifier(const QString& identifier) {
  principal_ = identifier;
  emit changed();
}

void TouchBar::addTemplateItem(TouchBarItem* item) {
  if (!item || items_.contains(item)) return;
  item->setParent(this);
  items_.append(item);
  connect(item, &QObject::destroyed, this, [this, item] { items_.removeAll(item); });
}

TouchBarItem* TouchBar::itemForIdentifier(const QString& identifier) {
  if (identifier.isEmpty() || isTouchBarSpaceIdentifier(identifier)) return nullptr;
  for (TouchBarItem* item : items_)
    if (item->identifier() == identifier) return item;
  if (!delegate_) return nullptr;
  TouchBarItem* item = delegate_->makeItemForIdentifier(this, identifier);
  if (item) addTemplateItem(item);
  return item;
}

}  // namespace platform::ui
