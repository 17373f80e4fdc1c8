#pragma once
// What a key did, told to a screen reader where the keyboard is: the
// control says it as its description ("Bravo removed"), which a reader
// speaks as the control's news, or with the control's name when the
// keyboard comes to it after the note was put (set the note first, then
// move the keyboard). The note stays until the keyboard leaves the control
// or the control hides; its own description then comes back (a reader is
// not told of a control without the keyboard).
//
// A control whose owner changes its description meanwhile calls
// setOwnDescription(): under a note the new text is kept for when the note
// ends, so the note is not told over by what the control said before.
//
// Main thread only.
#include <QString>

class QWidget;

namespace platform::ui {

void tellReaderNote(QWidget* control, const QString& note);
// The control's description, or the one kept under its note.
void setOwnDescription(QWidget* control, const QString& description);
QString ownDescription(const QWidget* control);
bool hasReaderNote(const QWidget* control);

}  // namespace platform::ui
