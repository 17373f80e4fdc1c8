#include "platform/ui/window_accessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace platform::ui {

namespace {

constexpr char kRoleProperty[] = "platform.ui.accessibleWindowRole";

// Qt asks the factories for each class of an object, from its own class up to
// QObject, and takes the first interface it gets. A window's chosen role
// wins at its own class; a window that reaches QWidget without a more
// specific interface (none of its classes has one of Qt's) is a plain one.
QAccessibleInterface* windowInterface(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (!widget->isWindow()) {
    // A view of the application's own that takes the keyboard (the song's
    // waveform) would be a client area too, a "filler" that a reader passes
    // over without a word: it is a pane, announced by its name.
    if (className == QLatin1String("QWidget") && (widget->focusPolicy() & Qt::TabFocus))
      return new QAccessibleWidget(widget, QAccessible::Pane);
    return nullptr;
  }
  const QVariant chosen = widget->property(kRoleProperty);
  if (chosen.isValid()) return new QAccessibleWidget(widget, QAccessible::Role(chosen.toInt()));
  if (className != QLatin1String("QWidget")) return nullptr;
  switch (widget->windowType()) {
    case Qt::Window:
      return new QAccessibleWidget(widget, QAccessible::Window);
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
      return new QAccessibleWidget(widget, QAccessible::Dialog);
    default:
      return nullptr;  // popups, tool tips, the desktop: as Qt has them
  }
}

}  // namespace

void installWindowAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(windowInterface);
}

void setAccessibleWindowRole(QWidget* window, QAccessible::Role role) {
  installWindowAccessibility();
  if (window) window->setProperty(kRoleProperty, int(role));
}

}  // namespace platform::ui
