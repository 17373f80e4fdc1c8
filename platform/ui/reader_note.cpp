#include "platform/ui/reader_note.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace platform::ui {
namespace {

// The note of one control: a child of it, which ends the note when the
// keyboard leaves or the control hides.
class ReaderNote : public QObject {
 public:
  ReaderNote(QWidget* control, const QString& own) : QObject(control), own_(own), control_(control) {
    setObjectName(QStringLiteral("readerNote"));
    control->installEventFilter(this);
  }
  static ReaderNote* of(const QWidget* control) {
    return control ? control->findChild<ReaderNote*>(QStringLiteral("readerNote"), Qt::FindDirectChildrenOnly)
                   : nullptr;
  }
  QString own_;

  void end() {
    if (control_) {
      control_->removeEventFilter(this);
      const QString own = own_;
      QWidget* control = control_;
      control_ = nullptr;
      // Away from the keyboard: a reader does not speak it.
      control->setAccessibleDescription(own);
    }
    setParent(nullptr);
    deleteLater();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_ && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)) end();
    return false;
  }

 private:
  QPointer<QWidget> control_;
};

}  // namespace

void tellReaderNote(QWidget* control, const QString& note) {
  if (!control) return;
  if (!ReaderNote::of(control)) new ReaderNote(control, control->accessibleDescription());
  // The same text again would be told again (Qt sends a change for it).
  if (control->accessibleDescription() != note) control->setAccessibleDescription(note);
}

void setOwnDescription(QWidget* control, const QString& description) {
  if (!control) return;
  if (ReaderNote* note = ReaderNote::of(control)) {
    note->own_ = description;
    return;
  }
  if (control->accessibleDescription() != description) control->setAccessibleDescription(description);
}

QString ownDescription(const QWidget* control) {
  if (const ReaderNote* note = ReaderNote::of(control)) return note->own_;
  return control ? control->accessibleDescription() : QString();
}

bool hasReaderNote(const QWidget* control) { return ReaderNote::of(control) != nullptr; }

}  // namespace platform::ui
