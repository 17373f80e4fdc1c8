#pragma once
// What screen readers are told a window is. Qt gives a top-level window made
// from a plain QWidget (the application's own windows, its popovers) the role
// of a client area: on the accessibility bus it is a "filler", so a screen
// reader announces neither that a window opened nor what it is called. With
// this installed such a window is a frame (Qt::Window) or a dialog
// (Qt::Dialog, Qt::Sheet, Qt::Tool: a popover), named by its title; a window
// may choose its role itself:
//
//   platform::ui::setAccessibleWindowRole(window, QAccessible::Dialog);
//
// Windows of Qt's own kinds (QMainWindow, QDialog, QMessageBox, menus) keep
// the roles Qt gives them.
//
// A view of the application's own (a plain QWidget below a window) that takes
// the keyboard by Tab, the song's waveform, is a pane (on the bus a "panel",
// which a reader announces with its name), not a client area.
//
// Threads: main thread only.
#include <QAccessible>

class QWidget;

namespace platform::ui {

// Installs the roles once, for the application (later calls do nothing).
void installWindowAccessibility();

// The role `window` has for screen readers (installs the roles when needed).
// Call it before the window is first shown: an interface Qt made earlier
// keeps its role.
void setAccessibleWindowRole(QWidget* window, QAccessible::Role role);

}  // namespace platform::ui
