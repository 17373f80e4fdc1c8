#pragma once
// The keyboard follows dialogs, as on every desktop:
//   - a modal window (a sheet, an alert, a chooser) that is shown takes the
//     keyboard, whatever window had it: the window it blocks cannot use it,
//     and the window manager may not hand it over by itself (a dialog opened
//     from a popover belongs to the popover's main window, which is not the
//     active one);
//   - when it goes, the window that had the keyboard when it opened gets it
//     back, on the widget that had it (a popover that opened a chooser stays
//     the one that is typed in), when that window is still shown and no other
//     modal window is up. A widget hidden at that moment (its view being
//     rebuilt) gets it as soon as it shows again, unless another widget of the
//     window has it meanwhile; only when nothing there can take it after a
//     second, or the widget has gone, the window's first control in screen
//     order stands in. A key or a press of the user's (a shortcut's too)
//     ends the attempts, and none is made while a menu or another popup is
//     open (taking the keyboard would close it);
//   - a dialog opened while a tool window over its window has the keyboard
//     (a chooser opened from a popover) belongs to that tool window for the
//     window system while it is shown, so the keyboard goes to it and back
//     without passing through the window below;
//   - the window the keyboard goes back to is active for the widgets too,
//     also when the window system handed it over while a popup (a chooser's
//     completion list) was closing;
//   - one move of the keyboard, one focus event for a screen reader: focus
//     events of controls that have not the keyboard, of windows a modal
//     window blocks (as Qt blocks them: a sheet its own window only), of the
//     window the keyboard only passes through on its way back to a tool
//     window over it (until the user acts), repeats of the control
//     announced last, and a view's own (a view taking the keyboard is told
//     by its current item), are not sent; a view's current item is told once
//     the change that moved it is over (a removal passes through items on
//     the way to the one the application chooses), also when it stands
//     where the item told last stood;
//   - one key that closes a dialog and opens another on the same window a
//     moment later (an alert's button that shows a window) is one move: the
//     window's focus events are held meanwhile (dialogFollows), then dropped
//     when the dialog opens there (its own focus event is the move), or the
//     last one is sent when the time is over and that control still has the
//     keyboard (no dialog came: the keyboard is back in the window); so is
//     a window a menu's command opens (About, Preferences): any other window
//     of the application that takes the keyboard meanwhile ends the wait,
//     and its own focus event is the move;
//   - a view where nothing is selected is told by itself, not by a current
//     item the user never chose;
//   - a control told again with a new name (the photo a preview shows) is
//     told; a menu bar's title told while its menu is open is followed by
//     the menu's highlighted item, which is where a reader stays;
//   - a key pressed before a window came up (held up on a busy machine) is
//     not handed to that window: it was meant for what had the keyboard;
//   - its push buttons without an access key get one (Alt+letter): the first
//     letter of their title that no other button of the dialog uses. Titles
//     that name an access key keep it.
//
//   platform::ui::installModalKeyboard();   // once, for the application
//   platform::ui::dialogFollows(window, 1500);  // a sheet on window is coming
//
// Threads: main thread only.
#include <QList>

class QAbstractButton;
class QWidget;

namespace platform::ui {

// Installs the behaviour once (later calls do nothing).
void installModalKeyboard();

// A modal dialog opens on window (its own window) within withinMs: until it
// does, focus events of window's controls are not sent to a screen reader,
// so the keyboard is announced once, in the dialog, and not first in the
// window it passes through. When the time is over first, or a key or a press
// is made in window, the last of them is sent if its control still has the
// keyboard. A later call replaces an earlier one; withinMs 0 ends the wait
// now (no dialog is coming after all). Needs installModalKeyboard().
void dialogFollows(QWidget* window, int withinMs);

// Gives each button an access key: the first letter of its title not used by
// an earlier button, skipping titles that already have one ("&Open").
void assignAccessKeys(const QList<QAbstractButton*>& buttons);

}  // namespace platform::ui
