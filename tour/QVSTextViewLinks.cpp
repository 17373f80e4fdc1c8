#include "tour/QVSTextViewLinks.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr char kLinksProperty[] = "QVSTextViewLinks";

// Word joiners keep names whole on screen ("C++"); a reader needs none.
QString spoken(QString text) {
  text.remove(QChar(0x2060));
  text.replace(QChar::Nbsp, QLatin1Char(' '));
  return text.simplified();
}

class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QVSTextViewLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QVSTextViewLink* link() const { return static_cast<QVSTextViewLink*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    s.focused = link()->hasKeyboard();
    s.linked = true;
    return s;
  }

  // A link is pressed, as a click on it.
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) link()->activate();
  }
};

QAccessibleInterface* linkInterface(const QString& className, QObject* object) {
  if (className != QLatin1String("QVSTextViewLink") || !object) return nullptr;
  return new LinkAccessible(static_cast<QVSTextViewLink*>(object));
}

}  // namespace

QVSTextViewLink::QVSTextViewLink(QTextBrowser* view, const QUrl& url, const QString& text, int start, int end)
    : QWidget(view->viewport()), view_(view), url_(url), start_(start), end_(end) {
  setObjectName(QStringLiteral("textViewLink"));
  setAccessibleName(text);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Paints nothing: the text under it shows as it is.
  setAttribute(Qt::WA_TranslucentBackground);
}

bool QVSTextViewLink::hasKeyboard() const {
  if (!view_ || !view_->hasFocus()) return false;
  const QVSTextViewLinks* links = QVSTextViewLinks::of(view_);
  return links && links->currentLink() == this;
}

void QVSTextViewLink::activate() {
  if (view_) emit view_->anchorClicked(url_);
}

QVSTextViewLinks* QVSTextViewLinks::of(const QTextBrowser* view) {
  return view ? qobject_cast<QVSTextViewLinks*>(view->property(kLinksProperty).value<QObject*>()) : nullptr;
}

QVSTextViewLinks* QVSTextViewLinks::install(QTextBrowser* view) {
  if (!view) return nullptr;
  if (QVSTextViewLinks* existing = of(view)) return existing;
  static bool factory = false;
  if (!factory) {
    factory = true;
    QAccessible::installFactory(linkInterface);
  }
  return new QVSTextViewLinks(view);
}

QVSTextViewLinks::QVSTextViewLinks(QTextBrowser* view) : QObject(view), view_(view) {
  view->setProperty(kLinksProperty, QVariant::fromValue<QObject*>(this));
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  connect(view->document(), &QTextDocument::contentsChanged, this, [this] { rebuild(); });
  connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { place(); });
  for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] { place(); });
  rebuild();
}

QList<QVSTextViewLink*> QVSTextViewLinks::links() const {
  QList<QVSTextViewLink*> out;
  for (const auto& l : links_)
    if (l) out << l.data();
  return out;
}

void QVSTextViewLinks::rebuild() {
  for (const auto& l : links_) delete l.data();
  links_.clear();
  current_ = nullptr;
  // A link is the run of text with one address, whatever its formats.
  QString href, text;
  int start = -1, end = -1;
  auto flush = [&] {
    if (!href.isEmpty() && !spoken(text).isEmpty()) {
      auto* link = new QVSTextViewLink(view_, QUrl(href), spoken(text), start, end);
      link->show();
      links_ << link;
    }
    href.clear();
    text.clear();
  };
  for (QTextBlock block = view_->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      const QString target = format.isAnchor() ? format.anchorHref() : QString();
      if (target != href || fragment.position() != end) flush();
      if (target.isEmpty()) continue;
      if (href.isEmpty()) {
        href = target;
        start = fragment.position();
      }
      text += fragment.text();
      end = fragment.position() + fragment.length();
    }
    flush();
  }
  place();
  followKeyboard();
}

void QVSTextViewLinks::place() {
  for (const auto& l : links_) {
    if (!l) continue;
    QTextCursor a(view_->document()), b(view_->document());
    a.setPosition(l->start());
    b.setPosition(l->end());
    const QRect first = view_->cursorRect(a), last = view_->cursorRect(b);
    // On one line: the words; over two or more: the lines it takes.
    const QRect r = first.top() == last.top()
                        ? QRect(QPoint(first.left(), first.top()), QPoint(last.left(), last.bottom()))
                        : QRect(QPoint(0, first.top()), QPoint(view_->viewport()->width() - 1, last.bottom()));
    l->setGeometry(r.normalized());
  }
}

bool QVSTextViewLinks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::MouseButtonRelease:
        scheduleFollow();
        break;
      default:
        break;
    }
  } else if (watched == view_->viewport() && event->type() == QEvent::Resize) {
    if (!placePending_) {
      placePending_ = true;
      QMetaObject::invokeMethod(this, [this] { placePending_ = false; place(); }, Qt::QueuedConnection);
    }
  }
  return false;
}

void QVSTextViewLinks::scheduleFollow() {
  // After the view has handled the event (Tab moves to a link in the view's
  // own handling, after the filters).
  if (followPending_) return;
  followPending_ = true;
  QMetaObject::invokeMethod(this, [this] { followPending_ = false; followKeyboard(); }, Qt::QueuedConnection);
}

void QVSTextViewLinks::followKeyboard() {
  const QTextCursor cursor = view_->textCursor();
  QVSTextViewLink* on = nullptr;
  if (cursor.hasSelection() && view_->hasFocus())
    for (const auto& l : links_)
      if (l && l->start() <= cursor.selectionStart() && cursor.selectionEnd() <= l->end()) on = l.data();
  if (on == current_) return;
  const bool wasOnLink = current_ != nullptr;
  current_ = on;
  if (on) {
    QAccessibleEvent focus(on, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  } else if (wasOnLink && view_->hasFocus()) {
    // Off the links, still in the text: the reader is back on the view.
    QAccessibleEvent focus(view_, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}
