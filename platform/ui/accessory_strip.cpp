/*
 * Holds title bar accessories in a vertical layout with no margins or spacing, one row each, and
 * fixes the strip's height to the sum of their heights. insertAccessory and removeAccessory change
 * the list and the layout together, and event() drops accessories deleted in place. Each change
 * emits accessoriesChanged first, then heightChanged through updateHeight when the total moved.
 * Text colours are derived again from the Window colour on every palette change.
 */
#include "platform/ui/accessory_strip.h"

#include <QChildEvent>
#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/ui/titlebar_accessory_view_controller.h"

namespace platform::ui {

AccessoryStrip::AccessoryStrip(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The strip stays hidden until the first accessory arrives.
  setVisible(false);
  keepTextReadable();
}

namespace {
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(const QColor& c) {
  const QColor rgb = c.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}
}  // namespace

double AccessoryStrip::contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // Each luminance gets 0.05 added and the lighter is divided by the darker: black against white
  // gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor AccessoryStrip::readableTextColor(const QColor& background) {
  const QColor light(0xf2, 0xf2, 0xf2), dark(0x14, 0x14, 0x14);
  // Ties go to the light colour. On black, light scores about 18.8 and dark about 1.1, so light is
  // chosen.
  return contrastRatio(light, background) >= contrastRatio(dark, background) ? light : dark;
}

void AccessoryStrip::keepTextReadable() {
  // setPalette below sends a PaletteChange, which event() answers by calling this again; the flag
  // stops that loop.
  if (adjustingPalette_) return;
  adjustingPalette_ = true;
  QPalette p = palette();
  const QColor text = readableTextColor(p.color(QPalette::Window));
  // Disabled text half-way to the background: still told apart, and read.
  const QColor background = p.color(QPalette::Window);
  // Two parts text to one part background: 0xf2 text on black gives about 0xa1.
  const QColor disabled = QColor::fromRgbF((text.redF() * 2 + background.redF()) / 3,
                                           (text.greenF() * 2 + background.greenF()) / 3,
                                           (text.blueF() * 2 + background.blueF()) / 3);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Active, role, text);
    p.setColor(QPalette::Inactive, role, text);
    p.setColor(QPalette::Disabled, role, disabled);
  }
  setPalette(p);
  adjustingPalette_ = false;
}

void AccessoryStrip::addAccessory(TitlebarAccessoryViewController* accessory) {
  insertAccessory(int(accessories_.size()), accessory);
}

void AccessoryStrip::insertAccessory(int index, TitlebarAccessoryViewController* accessory) {
  if (!accessory || accessories_.contains(accessory)) return;
  // Out-of-range indices are clamped: -3 inserts first, and 99 with two accessories inserts last.
  index = std::clamp(index, 0, int(accessories_.size()));
  accessories_.insert(index, accessory);
  column_->insertWidget(index, accessory);
  accessory->show();
  setVisible(true);
  updateGeometry();
  emit accessoriesChanged();
  updateHeight();
}

bool AccessoryStrip::removeAccessory(TitlebarAccessoryViewController* accessory) {
  // The accessory leaves the list before setParent(nullptr), so the ChildRemoved that unparenting
  // sends finds nothing and signals nothing a second time.
  if (!accessory || !accessories_.removeOne(accessory)) return false;
  column_->removeWidget(accessory);
  accessory->hide();
  accessory->setParent(nullptr);
  if (accessories_.isEmpty()) setVisible(false);
  updateGeometry();
  emit accessoriesChanged();
  updateHeight();
  return true;
}

TitlebarAccessoryViewController* AccessoryStrip::firstAccessory() const {
  return accessories_.isEmpty() ? nullptr : accessories_.first();
}

int AccessoryStrip::accessoriesHeight() const {
  int height = 0;
  for (auto* accessory : accessories_) {
    // A fixed height above zero (minimum equal to maximum) wins over the size hint. Example: a
    // fixed 28 and a hint of 40 add up to 68.
    const int fixed = accessory->minimumHeight() == accessory->maximumHeight()
                          ? accessory->minimumHeight()
                          : 0;
    height += fixed > 0 ? fixed : accessory->sizeHint().height();
  }
  return height;
}

QSize AccessoryStrip::sizeHint() const {
  return QSize(QWidget::sizeHint().width(), accessoriesHeight());
}

bool AccessoryStrip::event(QEvent* event) {
  if (event->type() == QEvent::ChildRemoved) {
    // An accessory deleted while in the strip leaves the list at once.
    QObject* child = static_cast<QChildEvent*>(event)->child();
    for (int i = 0; i < accessories_.size(); ++i) {
      // Only pointers are compared, since the child may already be mid-destruction.
      if (static_cast<QObject*>(accessories_[i]) == child) {
        accessories_.removeAt(i);
        if (accessories_.isEmpty()) setVisible(false);
        emit accessoriesChanged();
        updateHeight();
        break;
      }
    }
  } else if (event->type() == QEvent::LayoutRequest) {
    updateHeight();
  } else if (event->type() == QEvent::PaletteChange) {
    keepTextReadable();
  }
  return QWidget::event(event);
}

void AccessoryStrip::updateHeight() {
  const int h = accessoriesHeight();
  setFixedHeight(h);
  // The height is fixed on every call but announced only when it changes. lastHeight_ starts at
  // -1, so even a first height of 0 is announced.
  if (h != lastHeight_) {
    lastHeight_ = h;
    emit heightChanged(h);
  }
}

}  // namespace platform::ui
