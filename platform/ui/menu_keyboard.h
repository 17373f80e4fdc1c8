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
//     is announced as any other move of the keyboard.
//
//   platform::ui::installMenuKeyboard(window->menuBar());  // once per bar
//
// Threads: main thread only.

class QMenuBar;

namespace platform::ui {

// For the bar, and (once for the application) for every menu.
void installMenuKeyboard(QMenuBar* bar);

}  // namespace platform::ui
