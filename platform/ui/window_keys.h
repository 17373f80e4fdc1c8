#pragma once
// The keys that close windows, as on every desktop:
//   - Ctrl+W closes the window that has the keyboard. A window with a Ctrl+W
//     shortcut of its own (the main window's Close Window item) keeps it; for
//     every other window the application closes it. A dialog's close answers
//     like its cancel (QDialog::reject, an alert's cancel button).
//   - Escape closes a dialog-like window (preferences, About, the tour) when
//     nothing inside takes the key; QDialogs do this already.
//
//   platform::ui::installCloseWindowKey();   // once, for the application
//   platform::ui::closeOnEscape(preferencesWindow);
//
// Threads: main thread only.
class QWidget;

namespace platform::ui {

// Installs the application-wide Ctrl+W once (later calls do nothing).
void installCloseWindowKey();
// Escape closes `window` (a top-level window) while it is the active window.
void closeOnEscape(QWidget* window);

}  // namespace platform::ui
