#pragma once
// The keyboard in a window's menus, as a screen reader's user relies on it:
//   - a menu opened with Alt+letter stays open until the user closes it. A
//     screen reader's bridge holds each key until the reader has seen it and
//     then hands it on, while Alt+letter opens the menu at once: the press of
//     Alt that began the keys can reach the open menu after it, which a menu
//     takes for a request to close (Alt alone closes a menu). Such a press,
//     made before the menu opened (Alt was down as it opened and has not come
//     up since), and a repeat of Alt held down, are not given to a menu. A
//     press of Alt made once the menu is open still closes it. A key the
//     bridge hands to a menu that an earlier key closed meanwhile (Escape,
//     Escape pressed quickly) goes where the keyboard is now: the second
//     Escape leaves the bar as it does without a reader;
//   - the menu bar never keeps the keyboard with no title highlighted: a key
//     that leaves it so (Escape, when the bar took the keyboard from another
//     menu bar title) gives the keyboard back to the control of the window
//     that had it before the bar took it, or, when that one can no longer
//     take it, to the window's first control in screen order. That control
//     is announced as any other move of the keyboard;
//   - F10 opens the first menu of the bar of the window that has the
//     keyboard; Shift+F10 opens the context menu of the control that has the
//     keyboard, as the Menu key does;
//   - a menu opened from the keyboard (F10, Shift+F10, the Menu key, a menu
//     shown by a key's command) has its first item highlighted, so that a
//     reader tells it; a context menu without a title is named after the
//     control it was opened from;
//   - a submenu closed from the keyboard (Left, Escape) tells the item of
//     the menu it came from, where the keyboard is again; a control's own
//     menu (a context menu, a button's menu) closed from the keyboard tells
//     the control (a view by its current item): it never lost the keyboard;
//   - a menu opened for a window that has not the keyboard yet (Alt+letter
//     in a popover over it) opens once the window has it.
//
//   platform::ui::installMenuKeyboard(window->menuBar());  // once per bar
//
// Threads: main thread only.

#include <QtGlobal>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform::ui {

// For the bar, and (once for the application) for every menu.
void installMenuKeyboard(QMenuBar* bar);

// The first item of menu a key can act on: the first enabled one, or null.
QAction* firstKeyboardItem(const QMenu* menu);
// Highlights the first item of a menu that is shown with none highlighted
// (one filled in after it opened); a menu with no item the keyboard can
// reach tells itself (its title) instead.
void highlightFirstItem(QMenu* menu);
// The menu bar shown in window (its own, not a child window's), or null.
QMenuBar* menuBarOf(QWidget* window);
// The title of bar whose menu event opens: F10 the first menu, an access
// key (Alt+letter) the menu it names; null for any other key.
QAction* menuOfKey(const QMenuBar* bar, const QKeyEvent* event);
// Opens the menu of title (of bar) as its access key does: the bar's window
// gets the keyboard, the menu opens with its first item highlighted.
void openMenuFromKeyboard(QMenuBar* bar, QAction* title);

}  // namespace platform::ui
