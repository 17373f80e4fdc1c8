#include "platform/ui/alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/screen_tab_order.h"

namespace platform::ui {

namespace {
// Shown as given: a '&' in a title is a character, not a mnemonic.
QString displayedTitle(const QString& title) {
  QString t = title;
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}

// The space between the message and the informative text.
constexpr int kParagraphGap = 12;

// Line ends as the layout knows them; the same length, so positions in the
// laid-out text are positions in the text given.
QString laidOutText(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return t;
}
}  // namespace

// ---------------------------------------------------------------------------
// The texts as painted: each laid out in lines of the body's width, breaking
// at word boundaries and, in a run without one that is wider than a line,
// anywhere.

class AlertTextView::Body : public QWidget {
 public:
  explicit Body(QWidget* parent) : QWidget(parent) {}

  struct Paragraph {
    QString text;
    QFont font;
  };
  using Layouts = std::array<std::unique_ptr<QTextLayout>, 2>;

  void setTexts(const Paragraph& message, const Paragraph& informative) {
    paragraphs_ = {message, informative};
    laidOutWidth_ = -1;
    setAccessibleName(message.text);
    setAccessibleDescription(informative.text);
    update();
  }
  QString text(Part part) const { return paragraphs_[part].text; }

  // The widest line of the texts unwrapped.
  int naturalWidth() const {
    qreal widest = 0;
    for (const Paragraph& p : paragraphs_) {
      const QFontMetricsF metrics(p.font, this);
      for (const QString& line : p.text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return int(std::ceil(widest)) + 1;
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    Layouts layouts;
    return int(std::ceil(layOut(width, &layouts)));
  }

  QRectF characterRect(Part part, int position) const {
    ensureLaidOut();
    const QTextLayout* layout = layouts_[part].get();
    if (!layout || position < 0 || position >= paragraphs_[part].text.size()) return {};
    const QTextLine line = layout->lineForTextPosition(position);
    if (!line.isValid()) return {};
    const qreal x1 = line.cursorToX(position);
    const qreal x2 = line.cursorToX(position + 1);
    return QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    ensureLaidOut();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const auto& layout : layouts_)
      if (layout) layout->draw(&painter, QPointF(0, 0));
  }
  void resizeEvent(QResizeEvent* event) override {
    laidOutWidth_ = -1;
    QWidget::resizeEvent(event);
  }

 private:
  // Lays the texts out at width, one under the other; returns the height.
  qreal layOut(int width, Layouts* layouts) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    qreal y = 0;
    for (int i = 0; i < 2; ++i) {
      (*layouts)[i].reset();
      if (paragraphs_[i].text.isEmpty()) continue;
      if (y > 0) y += kParagraphGap;
      auto layout = std::make_unique<QTextLayout>(laidOutText(paragraphs_[i].text), paragraphs_[i].font, this);
      layout->setTextOption(option);
      layout->beginLayout();
      for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
      }
      layout->endLayout();
      (*layouts)[i] = std::move(layout);
    }
    return y;
  }
  void ensureLaidOut() const {
    if (laidOutWidth_ == width()) return;
    layOut(width(), &layouts_);
    laidOutWidth_ = width();
  }

  std::array<Paragraph, 2> paragraphs_;
  mutable Layouts layouts_;
  mutable int laidOutWidth_ = -1;
};

AlertTextView::AlertTextView(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("alertText"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  body_ = new Body(this);
  setWidget(body_);
  body_->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  updateHint();
}

AlertTextView::~AlertTextView() = default;

void AlertTextView::setTexts(const QString& message, const QFont& messageFont, const QString& informative,
                             const QFont& informativeFont) {
  body_->setTexts({message, messageFont}, {informative, informativeFont});
  updateHint();
}

QString AlertTextView::text(Part part) const { return body_->text(part); }

void AlertTextView::setLimits(int textWidth, int height) {
  widthLimit_ = std::max(1, textWidth);
  heightLimit_ = std::max(1, height);
  updateHint();
}

QRectF AlertTextView::characterRect(Part part, int position) const {
  return body_->characterRect(part, position);
}

void AlertTextView::updateHint() {
  const int width = std::clamp(body_->naturalWidth(), 1, widthLimit_);
  const int height = body_->heightForWidth(width);
  scrolls_ = height > heightLimit_;
  setVerticalScrollBarPolicy(scrolls_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int bar = scrolls_ ? verticalScrollBar()->sizeHint().width() : 0;
  const int frame = 2 * frameWidth();
  hint_ = QSize(width + bar + frame, (scrolls_ ? heightLimit_ : height) + frame);
  updateGeometry();
  fitBody();
}

void AlertTextView::fitBody() {
  const int width = viewport()->width();
  body_->resize(width, body_->heightForWidth(width));
}

void AlertTextView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fitBody();
}

namespace {
bool showsPlainText(const QLabel* label) {
  return label->textFormat() == Qt::PlainText ||
         (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

// Puts an AlertTextView with the box's texts where its own labels were (they
// stay, hidden, holding the texts as given). Boxes showing rich text keep
// their labels.
void showWholeTexts(QMessageBox* box) {
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"), Qt::FindDirectChildrenOnly);
  auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"), Qt::FindDirectChildrenOnly);
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  if (!label || !grid || !showsPlainText(label) || (info && !showsPlainText(info))) return;
  const int index = grid->indexOf(label);
  if (index < 0) return;
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  auto* view = box->findChild<AlertTextView*>(QString(), Qt::FindDirectChildrenOnly);
  if (!view) view = new AlertTextView(box);
  const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // As wide as the box's own wrapping; never taller than half the screen.
  view->setLimits(std::min(available.width() / 2, 500), available.height() / 2);
  view->setTexts(label->text(), label->font(), info ? info->text() : QString(),
                 info ? info->font() : label->font());
  label->hide();
  if (info) info->hide();
  if (grid->indexOf(view) < 0) grid->addWidget(view, row, column, info ? 2 : 1, columnSpan);
  view->show();
}

// Tab or Shift+Tab (Backtab) with no other modifier: +1 or -1; else 0.
int tabDirection(const QKeyEvent* key) {
  const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (others != Qt::NoModifier) return 0;
  if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier))
    return -1;
  return key->key() == Qt::Key_Tab ? 1 : 0;
}

// The button box hands the keyboard it is given to its first button on the
// screen, and Qt then counts the box as having the keyboard whenever that
// button has it: a screen reader asking which control has the keyboard hears
// of a nameless panel. Tab goes by the screen here, so the buttons stand on
// their own (the box never takes the keyboard itself).
void buttonsTakeTheKeyboardThemselves(QMessageBox* box) {
  for (QDialogButtonBox* buttons : box->findChildren<QDialogButtonBox*>()) buttons->setFocusProxy(nullptr);
}

// Plain message boxes get what alerts do for themselves: their whole texts
// when shown, Tab round their buttons and check box in screen order.
class WholeAlertTexts : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType() || (event->type() != QEvent::Show && event->type() != QEvent::KeyPress))
      return false;
    auto* widget = static_cast<QWidget*>(watched);
    auto* box = qobject_cast<QMessageBox*>(widget->window());
    if (!box || qobject_cast<Alert*>(box)) return false;
    if (event->type() == QEvent::Show) {
      if (widget != box) return false;
      showWholeTexts(box);
      // Once the box has laid out its buttons for the show (it may add one).
      QMetaObject::invokeMethod(
          box, [guard = QPointer<QMessageBox>(box)] { if (guard) buttonsTakeTheKeyboardThemselves(guard); },
          Qt::QueuedConnection);
      return false;
    }
    // A key for a button or the check box (or the box itself, nothing inside
    // having the keyboard).
    const int direction = tabDirection(static_cast<QKeyEvent*>(event));
    if (direction == 0 || (widget != box && !qobject_cast<QAbstractButton*>(widget))) return false;
    return focusNextInScreenOrder(box, direction > 0);
  }
};
}  // namespace

void installWholeAlertTexts() {
  static QPointer<QObject> installed;
  if (installed || !qApp) return;
  installed = new WholeAlertTexts(qApp);
  qApp->installEventFilter(installed);
}

// ---------------------------------------------------------------------------

Alert::Alert(QWidget* parent) : QMessageBox(parent) {
  setTextFormat(Qt::PlainText);  // messages carry file names; never markup
  setStyle(Style::Warning);
  connect(this, &QDialog::finished, this, [this](int) { finish(responseForClicked()); });
}

Alert* Alert::alertWithStyle(Style style, const QString& messageText, const QString& defaultButton,
                             const QString& alternateButton, const QString& otherButton,
                             const QString& informativeText) {
  auto* alert = new Alert();
  alert->setStyle(style);
  alert->setMessageText(messageText.isNull() ? QString("") : messageText);
  alert->setInformativeText(informativeText.isNull() ? QString("") : informativeText);
  for (const QString* title : {&defaultButton, &alternateButton, &otherButton})
    if (!title->isNull()) alert->addButtonWithTitle(*title);
  return alert;
}

void Alert::setStyle(Style style) {
  style_ = style;
  switch (style) {
    case Style::Warning: setIcon(QMessageBox::Warning); break;
    case Style::Informational: setIcon(QMessageBox::Information); break;
    case Style::Critical: setIcon(QMessageBox::Critical); break;
  }
}

void Alert::setMessageText(const QString& text) {
  setText(text);
  refreshShownTexts();
}
QString Alert::messageText() const { return text(); }
void Alert::setInformativeText(const QString& text) {
  QMessageBox::setInformativeText(text);
  refreshShownTexts();
}

void Alert::showEvent(QShowEvent* event) {
  showWholeTexts(this);  // before the box sizes itself
  QMessageBox::showEvent(event);
  buttonsTakeTheKeyboardThemselves(this);
}

void Alert::refreshShownTexts() {
  if (!isVisible()) return;  // done when shown
  showWholeTexts(this);
  layout()->activate();
  const QSize size = layout()->totalMinimumSize();
  setFixedSize(std::max(size.width(), width()), size.height());
}

int Alert::addButtonWithTitle(const QString& title, const QString& key) {
  // The first button is the default (Return); the roles only place them.
  const ButtonRole role = buttons_.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole;
  QPushButton* button = addButton(displayedTitle(title), role);
  buttons_.append(button);
  keys_.append(key.isNull() ? title : key);
  if (buttons_.size() == 1) setDefaultButton(button);
  return kFirstButtonResponse + int(buttons_.size()) - 1;
}

QAbstractButton* Alert::buttonAt(int index) const {
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

QString Alert::buttonKey(int index) const {
  return index >= 0 && index < keys_.size() ? keys_[index] : QString();
}

void Alert::setCancelButtonIndex(int index) {
  cancelIndex_ = index >= 0 && index < buttons_.size() ? index : -1;
  cancelIndexSet_ = true;
}

int Alert::autoCancelIndex() const {
  if (cancelIndexSet_) return cancelIndex_;
  const QString localized = localizedString(QStringLiteral("Cancel"));
  for (int i = 0; i < keys_.size(); ++i)
    if (keys_[i] == QLatin1String("Cancel") || keys_[i] == localized) return i;
  if (keys_.size() == 1) return 0;
  return -1;
}

void Alert::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    if (QAbstractButton* cancel = buttonAt(autoCancelIndex())) cancel->click();
    return;
  }
  QMessageBox::keyPressEvent(event);
}

bool Alert::focusNextPrevChild(bool next) {
  return focusNextInScreenOrder(this, next) || QMessageBox::focusNextPrevChild(next);
}

void Alert::closeEvent(QCloseEvent* event) {
  // A close from the window manager acts like Escape.
  event->ignore();
  if (QAbstractButton* cancel = buttonAt(autoCancelIndex())) cancel->click();
}

int Alert::responseForClicked() const {
  if (forced_) return forcedResponse_;
  const int index = int(buttons_.indexOf(clickedButton()));
  return index >= 0 ? kFirstButtonResponse + index : kAbortResponse;
}

void Alert::begin(QWidget* window) {
  finished_ = false;
  forced_ = false;
  if (window) {
    setParent(window->window(), windowFlags() | Qt::Dialog | Qt::Sheet);
    setWindowModality(Qt::WindowModal);
  }
  QDialog::open();
}

void Alert::beginSheetModalForWindow(QWidget* window,
                                     std::function<void(const QString&, int)> completion) {
  titleCompletion_ = std::move(completion);
  responseCompletion_ = nullptr;
  begin(window);
}

void Alert::beginSheetModalForWindow(QWidget* window, std::function<void(int)> completion) {
  responseCompletion_ = std::move(completion);
  titleCompletion_ = nullptr;
  begin(window);
}

int Alert::runModal() {
  titleCompletion_ = nullptr;
  responseCompletion_ = nullptr;
  finished_ = false;
  forced_ = false;
  setWindowModality(Qt::ApplicationModal);
  exec();
  return responseForClicked();
}

void Alert::endSheet(int response) {
  if (finished_ || !isVisible()) return;
  forced_ = true;
  forcedResponse_ = response;
  done(0);
}

void Alert::finish(int response) {
  if (finished_) return;  // one answer per sheet, whatever ends it
  finished_ = true;
  // Take the completions first: one may begin another alert on this window.
  auto titleCompletion = std::move(titleCompletion_);
  auto responseCompletion = std::move(responseCompletion_);
  titleCompletion_ = nullptr;
  responseCompletion_ = nullptr;
  const bool sheet = bool(titleCompletion) || bool(responseCompletion);
  if (titleCompletion) {
    const long index = long(response) - kFirstButtonResponse;
    if (response >= kFirstButtonResponse && index < buttons_.size())
      titleCompletion(keys_[int(index)], response);
    else
      QVS_LOG(QStringLiteral("index (%1) beyond bounds (%2)").arg(index).arg(buttons_.size()));
  } else if (responseCompletion) {
    responseCompletion(response);
  }
  if (sheet) deleteLater();
}

}  // namespace platform::ui
