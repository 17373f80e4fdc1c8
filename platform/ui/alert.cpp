#include "platform/ui/alert.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"

namespace platform::ui {

namespace {
// Shown as given: a '&' in a title is a character, not a mnemonic.
QString displayedTitle(const QString& title) {
  QString t = title;
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}
}  // namespace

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

void Alert::setMessageText(const QString& text) { setText(text); }
QString Alert::messageText() const { return text(); }
void Alert::setInformativeText(const QString& text) { QMessageBox::setInformativeText(text); }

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
