#pragma once
// The links of a read-only text view (the About window's credits) as a
// screen reader needs them. Qt's bridge to the accessibility bus has no
// hypertext interface, and Tab moving from link to link inside a text view
// tells a reader nothing: the view keeps the keyboard throughout.
//
//   QVSTextViewLinks::install(textBrowser);
//
// Each link gets a stand-in: an accessible child of the view's viewport, of
// role link, named by the link's text and lying over it; it paints nothing,
// takes no keyboard and lets the mouse through to the text. The link the
// keyboard is on is the focused one for a reader, with one focus event each
// time Tab (or Shift+Tab) reaches another link; when the keyboard leaves the
// links but stays in the view, the view is focused again. A reader's press
// on a stand-in activates its link as a click does (anchorClicked).
//
// Threads: main thread only. The view owns what this makes.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QTextBrowser>

// The stand-in of one link.
class QVSTextViewLink : public QWidget {
  Q_OBJECT
 public:
  QVSTextViewLink(QTextBrowser* view, const QUrl& url, const QString& text, int start, int end);
  QTextBrowser* textView() const { return view_; }
  QUrl url() const { return url_; }
  // Where the link's text lies in the view's document: [start, end).
  int start() const { return start_; }
  int end() const { return end_; }
  // The keyboard is on this link, in the view that has the keyboard.
  bool hasKeyboard() const;
  // What a reader's press does: the view's anchorClicked, as a click.
  void activate();

 private:
  QPointer<QTextBrowser> view_;
  QUrl url_;
  int start_, end_;
};

class QVSTextViewLinks : public QObject {
  Q_OBJECT
 public:
  // Gives the view's links stand-ins, now and whenever its text changes.
  // Once per view; later calls answer the first one's object.
  static QVSTextViewLinks* install(QTextBrowser* view);
  static QVSTextViewLinks* of(const QTextBrowser* view);

  // The stand-ins in the order of the text.
  QList<QVSTextViewLink*> links() const;
  // The link the keyboard is on, or null.
  QVSTextViewLink* currentLink() const { return current_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit QVSTextViewLinks(QTextBrowser* view);
  void rebuild();
  void place();
  // After the view has handled a key, a click or a change of focus: tells a
  // reader when the keyboard came onto another link.
  void followKeyboard();
  void scheduleFollow();

  QTextBrowser* view_;
  QList<QPointer<QVSTextViewLink>> links_;
  QPointer<QVSTextViewLink> current_;
  bool followPending_ = false;
  bool placePending_ = false;
};
