#pragma once
// The list of imports that failed, shown as a sheet on the main window: one
// row per item with a picture, the file's name, its path or address, why it
// failed, and a Show button (a file is shown in the file manager, a web address opened in
// the browser). The Done button reports to the delegate, which ends the sheet.
//
//   auto* failed = QVSImportFailedWindowController::initWithURLs(items, this, mainWindow);
//   if (failed) failed->open();   // window-modal: the sheet
//
// Threads: main thread only. Ownership: the caller owns the controller (a
// QDialog; give it a parent to tie it to the main window); the delegate is
// not owned and is held weakly (it must outlive the sheet or be cleared).
#include <QDialog>
#include <QList>
#include <QUrl>

#include "import/QVSImportItems.h"

class QPushButton;
class QTableWidget;
class QToolButton;
class QLabel;

class QVSImportFailedWindowController : public QDialog {
  Q_OBJECT

 public:
  // Null for an empty list; otherwise the sheet's controller, not shown yet.
  static QVSImportFailedWindowController* initWithURLs(const QList<QVSFailedImportItem>& failedURLs,
                                                       QVSImportFailedWindowDelegate* delegate,
                                                       QWidget* parent = nullptr);

  QList<QVSFailedImportItem> failedURLs() const { return failedURLs_; }
  QVSImportFailedWindowDelegate* delegate() const { return delegate_; }
  void setDelegate(QVSImportFailedWindowDelegate* delegate) { delegate_ = delegate; }

  // The Done button: tells the delegate, which ends the sheet; without a
  // listening delegate the sheet closes itself.
  void done();
  using QDialog::done;

  QTableWidget* failedTableView() const { return failedTableView_; }
  QPushButton* doneButton() const { return doneButton_; }
  void reloadData();

 protected:
  void reject() override;  // Escape is Done too
  // Space in the list shows its current item.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVSImportFailedWindowController(const QList<QVSFailedImportItem>& failedURLs,
                                  QVSImportFailedWindowDelegate* delegate, QWidget* parent);

  QList<QVSFailedImportItem> failedURLs_;
  QVSImportFailedWindowDelegate* delegate_ = nullptr;
  QTableWidget* failedTableView_ = nullptr;
  QPushButton* doneButton_ = nullptr;
};

// One row of the list.
class QVSImportFailedTableCellView : public QWidget {
  Q_OBJECT

 public:
  explicit QVSImportFailedTableCellView(QWidget* parent = nullptr);

  // Fills the row from a failed item.
  void setItem(const QVSFailedImportItem& item);

  // The Show button: a local file is shown in the file manager, a web
  // address opened in the browser; nothing without an address.
  void showFailedFile();

  QLabel* imageView() const { return imageView_; }
  QLabel* textField() const { return textField_; }
  QLabel* pathField() const { return pathField_; }
  // Why it failed and what to do, under the path.
  QLabel* reasonField() const { return reasonField_; }
  QToolButton* showButton() const { return showButton_; }
  QString representedURL() const { return representedURL_; }
  // What a screen reader hears of the row: the item's name and why it
  // failed ("dune.jpg: the server answered 404"), the name alone without a
  // reason.
  QString readerText() const { return readerText_; }

  // What Show does, replaceable by tests (the real one talks to the desktop).
  using Opener = std::function<void(const QString& url, bool isFile)>;
  static void setOpenerForTesting(Opener opener);

 private:
  QLabel* imageView_ = nullptr;
  QLabel* textField_ = nullptr;
  QLabel* pathField_ = nullptr;
  QLabel* reasonField_ = nullptr;
  QToolButton* showButton_ = nullptr;
  QString representedURL_;
  QString readerText_;
};
