#pragma once
// The focus mark of every control in every window, drawn by the kit instead
// of by the style (the style draws none on buttons with a style sheet, and a
// faint one on a dark window).
//
//   platform::ui::installFocusRing();   // once, for the application
//
// While the user works with the keyboard (from any key press until the next
// mouse or touch press) the widget with the keyboard focus shows a ring two
// pixels wide just outside its edges (inside them where its parent leaves no
// room). The ring's colour is picked against what it covers, sampled from the
// window: the widget's highlight colour when that stands out at 3:1 or more,
// otherwise near-white or near-black, whichever stands out more. A widget
// that forwards its focus to an inner one (a spin box's text field) shows the
// ring around itself.
//
// An item view that has the keyboard is repainted when the keyboard comes
// into use and when it goes out of use, so that its cells can show the mark
// of its current item only then (keyboardInUse()).
//
// The ring is a child of the focused widget's parent, raised above its
// siblings, transparent to the mouse and never focused; it follows the widget
// when it moves, resizes or hides.
//
// Threads: main thread only.
#include <QColor>
#include <QList>

class QWidget;

namespace platform::ui {

// Installs the ring once (later calls do nothing).
void installFocusRing();

// The widget that shows the ring now, or null (tests).
QWidget* focusRingTarget();

// Whether the keyboard is in use (from a key press until the next mouse or
// touch press), as the ring has it: marks that only the keyboard needs, such
// as that of a grid's current item, show then. False before installFocusRing().
bool keyboardInUse();

// Gives a text view with links (a QTextBrowser) the kit's mark on the link
// that has the keyboard: a solid line two pixels wide around it, of the
// ring's colour against `background` (what shows behind the text: the
// view's own palette says nothing of it when the view is transparent),
// instead of the style's dotted line of the text's colour (one pixel, drawn
// at half strength where it falls between pixels). The view owns what this
// installs; it keeps a style sheet it has.
void markFocusedLinks(QWidget* textView, const QColor& background);

// The ring's colour over `covered` (the pixels the ring lies on): `preferred`
// when it reaches 3:1 against nearly all of them, else the better of
// near-white and near-black.
QColor focusRingColor(const QList<QColor>& covered, const QColor& preferred);

}  // namespace platform::ui
