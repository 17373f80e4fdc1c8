#pragma once
// Alerts with up to three buttons, run as window-modal sheets.
//
//   auto* alert = platform::ui::Alert::alertWithStyle(
//       Alert::Style::Warning, message, okKey, QString(), cancelKey, info);
//   alert->beginSheetModalForWindow(window,
//       [guard = QPointer(this)](const QString& buttonKey, int response) {
//         if (!guard) return;
//         if (buttonKey == okKey) ...;                 // branch on the key
//       });
//
// Buttons are added in the order default, alternate, other, skipping absent
// (null) ones; responses are 1000, 1001, 1002 in the order the buttons were
// added. Each button keeps the text it was given as its key: the completion
// hands that key back, never the button's displayed text, which the desktop
// theme may change (accelerators). Titles are shown as given.
//
// Escape and the window's close button answer the cancel button: the one set
// with setCancelButtonIndex (callers name it whatever its title), or else the
// button whose key is "Cancel" or the localized "Cancel", or else the only
// button of a one-button alert (an acknowledgement: its button is the way out).
// With no cancel button Escape does nothing. A sheet that ends without a button (the
// window closed it, an abort) answers kAbortResponse, and then the
// key-and-response completion is not called (it logs the fault) while the
// response-only completion is.
//
// The completion runs once, on the main thread, after the sheet has closed.
// Show another sheet from it only after a short delay on the main queue.
//
// Threads: main thread only. Ownership: an alert not begun belongs to the
// caller; a begun alert is a child of the window and deletes itself once its
// completion has run. The completion must guard what it captures (QPointer).
//
// Whole texts: an alert shows its message and informative text in an
// AlertTextView, which wraps at word boundaries and, where a run without one
// (a long file name inside a path) is wider than the line, anywhere in it, so
// every character shows; a text taller than half the screen scrolls, so the
// alert stays on the screen. messageText() and informativeText() stay as
// given. installWholeAlertTexts() does the same for every plain QMessageBox
// of the application (rich-text boxes keep their own labels).
//
// Tab and Shift+Tab go round every button and the check box of an alert in
// the order they are on the screen, whatever order the desktop puts dialog
// buttons in (the button box's own focus chain left the default button out
// where it is not the first on the screen). installWholeAlertTexts() gives
// every other QMessageBox of the application the same.
#include <QMessageBox>
#include <QScrollArea>
#include <QStringList>
#include <functional>

class QTextLayout;

namespace platform::ui {

// The texts of a message box as shown, in place of its own labels.
class AlertTextView : public QScrollArea {
  Q_OBJECT
 public:
  explicit AlertTextView(QWidget* parent = nullptr);
  ~AlertTextView() override;

  enum Part { Message = 0, Informative = 1 };
  void setTexts(const QString& message, const QFont& messageFont, const QString& informative,
                const QFont& informativeFont);
  QString text(Part part) const;
  // The width a text wraps at when it is wider, and the height beyond which
  // the view scrolls (pixels).
  void setLimits(int textWidth, int height);
  // Whether the texts are taller than the height limit (a scroll bar shows).
  bool scrolls() const { return scrolls_; }
  // Where the character at position is drawn, in the scrolled widget()'s
  // coordinates (the layout that paints it); empty when there is none.
  QRectF characterRect(Part part, int position) const;

  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return hint_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateHint();
  void fitBody();
  class Body;
  Body* body_;
  int widthLimit_ = 500;
  int heightLimit_ = 400;
  bool scrolls_ = false;
  QSize hint_;
};

// Every QMessageBox shown from now on shows its whole texts (once; later
// calls do nothing). Alerts do it for themselves.
void installWholeAlertTexts();

class Alert : public QMessageBox {
  Q_OBJECT
 public:
  enum class Style { Warning, Informational, Critical };

  static constexpr int kFirstButtonResponse = 1000;
  static constexpr int kSecondButtonResponse = 1001;
  static constexpr int kThirdButtonResponse = 1002;
  static constexpr int kStopResponse = -1000;
  static constexpr int kAbortResponse = -1001;

  explicit Alert(QWidget* parent = nullptr);

  // The factory; every text may be null (no button / empty text).
  static Alert* alertWithStyle(Style style, const QString& messageText,
                               const QString& defaultButton, const QString& alternateButton,
                               const QString& otherButton, const QString& informativeText);

  void setStyle(Style style);
  Style style() const { return style_; }
  void setMessageText(const QString& text);
  QString messageText() const;
  void setInformativeText(const QString& text);

  // Appends a button; `key` is what the completion hands back (default: the
  // title). Returns its response (1000 + its position).
  int addButtonWithTitle(const QString& title, const QString& key = {});
  int buttonCount() const { return int(buttons_.size()); }
  QAbstractButton* buttonAt(int index) const;
  QString buttonKey(int index) const;
  // The button that Escape and the close button click; -1: none.
  void setCancelButtonIndex(int index);
  // The cancel button in effect (set, or found by the rules above); -1: none.
  int cancelButtonIndex() const { return autoCancelIndex(); }

  // Runs as a window-modal sheet; the completion gets the clicked button's
  // key and the response (see the header comment for aborted sheets).
  void beginSheetModalForWindow(QWidget* window,
                                std::function<void(const QString& buttonKey, int response)> completion);
  // Runs as a window-modal sheet; the completion gets the response.
  void beginSheetModalForWindow(QWidget* window, std::function<void(int response)> completion);
  // Runs application-modal and waits; returns the response.
  int runModal();

  // Ends a running sheet with a response, as a click on a button would (for
  // a response of a button) or as an abort (tests, teardown).
  void endSheet(int response);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void begin(QWidget* window);
  void finish(int response);
  void refreshShownTexts();
  int responseForClicked() const;
  int autoCancelIndex() const;

  Style style_ = Style::Warning;
  QList<QAbstractButton*> buttons_;
  QStringList keys_;
  int cancelIndex_ = -1;
  bool cancelIndexSet_ = false;
  bool finished_ = false;
  int forcedResponse_ = 0;
  bool forced_ = false;
  std::function<void(const QString&, int)> titleCompletion_;
  std::function<void(int)> responseCompletion_;
};

}  // namespace platform::ui
