#pragma once
// What a screen reader gets of a window, read in-process through the
// accessibility interfaces Qt hands to AT-SPI: each Tab stop as it is
// announced ("CheckBox 'Flickr'"), and the controls that show without a
// name. For the suites of windows (Qt Widgets).
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace testenv {

inline QString accessibleRoleName(QAccessible::Role role) {
  return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// "Role 'name'" of a widget as a reader announces it when it gets the
// keyboard.
inline QString announced(QWidget* widget) {
  QAccessibleInterface* node = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  if (!node) return QStringLiteral("(nothing)");
  return QStringLiteral("%1 '%2'").arg(accessibleRoleName(node->role()), node->text(QAccessible::Name));
}

// The Tab stops of the active `window`, once round from what has the
// keyboard (the first stop when nothing has), each as announced.
inline QStringList tabStops(QWidget* window, int most = 40) {
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) return {QStringLiteral("(the window never became active)")};
  QWidget* first = QApplication::focusWidget();
  if (!first || first->window() != window) {
    QTest::keyClick(window, Qt::Key_Tab);
    first = QApplication::focusWidget();
  }
  // Round once: up to the first widget met again (where the keyboard was
  // first need not be a Tab stop: a window may give it to a view).
  QStringList stops;
  QList<QWidget*> seen;
  QWidget* at = first;
  for (int i = 0; at && !seen.contains(at) && i < most; ++i) {
    stops << announced(at);
    seen << at;
    QTest::keyClick(at, Qt::Key_Tab);
    at = QApplication::focusWidget();
  }
  return stops;
}

// What a person operates: the control roles, and anything else that takes
// the keyboard.
inline bool isAccessibleControl(QAccessibleInterface* node) {
  switch (node->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Row:
    case QAccessible::Cell:
    case QAccessible::ProgressBar:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
      return true;
    case QAccessible::ScrollBar:
      return false;
    default:
      return node->state().focusable;
  }
}

inline void collectUnnamed(QAccessibleInterface* node, const QString& path, QStringList* out, int depth = 0) {
  if (!node || !node->isValid() || depth > 60 || node->state().invisible) return;
  QString here = path + QStringLiteral("/") + accessibleRoleName(node->role());
  if (QObject* o = node->object(); o && !o->objectName().isEmpty()) here += QStringLiteral(" ") + o->objectName();
  if (isAccessibleControl(node) && node->text(QAccessible::Name).trimmed().isEmpty()) out->append(here);
  for (int i = 0; i < node->childCount(); ++i) collectUnnamed(node->child(i), here, out, depth + 1);
}

// The controls below `root` that show and have no name, each with its path.
inline QStringList unnamedControls(QWidget* root) {
  QStringList out;
  collectUnnamed(QAccessible::queryAccessibleInterface(root), QString(), &out);
  return out;
}

}  // namespace testenv
