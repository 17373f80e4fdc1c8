#include "import/QVSImportFailedWindowController.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "import/QVSFileTypeIcon.h"
#include "platform/image/image_source.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/strings/localized_strings.h"

namespace {

// Name, path and the reason in up to two lines.
constexpr int kRowHeight = 84;
constexpr int kImageSide = 40;

QVSImportFailedTableCellView::Opener& opener() {
  static QVSImportFailedTableCellView::Opener instance;
  return instance;
}

// The local path an address text names: a plain absolute path or a file
// URL; empty for anything else.
QString localPath(const QString& text) {
  if (text.startsWith(QLatin1Char('/'))) return text;
  const QUrl url(text);
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString lastPathComponent(const QString& text) {
  const QString path = localPath(text);
  if (!path.isEmpty()) return QFileInfo(path).fileName();
  return QUrl(text).fileName();
}

QString extensionOf(const QString& text) { return QFileInfo(lastPathComponent(text)).suffix(); }

// Shows the file selected in the file manager, or its folder when no file
// manager answers on the session bus.
void revealFile(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  if (QDBusConnection::sessionBus().isConnected() &&
      QDBusConnection::sessionBus().send(call))
    return;
  QVS_LOG(QStringLiteral("no file manager on the session bus; opening the folder of %1").arg(path));
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void openDefault(const QString& url, bool isFile) {
  if (isFile) {
    revealFile(localPath(url));
  } else if (platform::net::isWebAddress(url)) {
    QDesktopServices::openUrl(QUrl(url));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

QVSImportFailedTableCellView::QVSImportFailedTableCellView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("failedCell"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(10);
  imageView_ = new QLabel(this);
  imageView_->setObjectName(QStringLiteral("imageView"));
  imageView_->setFixedSize(kImageSide, kImageSide);
  imageView_->setAlignment(Qt::AlignCenter);
  row->addWidget(imageView_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  textField_ = new QLabel(this);
  textField_->setObjectName(QStringLiteral("textField"));
  textField_->setTextFormat(Qt::PlainText);
  QFont bold = textField_->font();
  bold.setBold(true);
  textField_->setFont(bold);
  pathField_ = new QLabel(this);
  pathField_->setObjectName(QStringLiteral("pathField"));
  pathField_->setTextFormat(Qt::PlainText);
  pathField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette dim = pathField_->palette();
  dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
  pathField_->setPalette(dim);
  for (QLabel* label : {textField_, pathField_}) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  reasonField_ = new QLabel(this);
  reasonField_->setObjectName(QStringLiteral("reasonField"));
  reasonField_->setTextFormat(Qt::PlainText);
  reasonField_->setWordWrap(true);
  reasonField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  reasonField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  texts->addWidget(textField_);
  texts->addWidget(pathField_);
  texts->addWidget(reasonField_, 1);
  row->addLayout(texts, 1);

  showButton_ = new QToolButton(this);
  showButton_->setObjectName(QStringLiteral("showButton"));
  showButton_->setIcon(QIcon::fromTheme(QStringLiteral("system-search"),
                                        QIcon::fromTheme(QStringLiteral("folder-open"))));
  showButton_->setText(platform::localizedString(QStringLiteral("ImportFailedWindowShowButton")));
  showButton_->setToolButtonStyle(showButton_->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
  showButton_->setAutoRaise(true);
  // The keyboard shows an item from the list (Space on its row): Tab goes
  // from the list to Done, not through every row.
  showButton_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(showButton_);
  connect(showButton_, &QToolButton::clicked, this, &QVSImportFailedTableCellView::showFailedFile);
}

void QVSImportFailedTableCellView::setItem(const QVSFailedImportItem& item) {
  const QString url = QVSImportItems::failedURL(item);
  const QString imageURL = item.value(QVSImportItems::kImageURL).toString();
  const bool isFile = !QVSImportItems::isWebAddress(url);

  imageView_->setPixmap(QVSFileTypeIcon::iconForFileExtension(extensionOf(url)).pixmap(kImageSide, kImageSide));
  if (!imageURL.isEmpty()) {
    // The preview is read off the main thread; an address that is no local
    // file is not fetched from here.
    const QString path = localPath(imageURL);
    QPointer<QLabel> view(imageView_);
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [view, watcher] {
      watcher->deleteLater();
      if (!view) return;
      const QImage image = watcher->result();
      view->setPixmap(image.isNull()
                          ? QVSFileTypeIcon::iconForFileExtension(QStringLiteral("jpg")).pixmap(kImageSide, kImageSide)
                          : QPixmap::fromImage(image));
    });
    watcher->setFuture(QtConcurrent::run([path] {
      return path.isEmpty() ? QImage() : platform::decodeImage(path, kImageSide);
    }));
  }

  const QString reason = item.value(QVSImportItems::kReason).toString();
  textField_->setText(lastPathComponent(url));
  pathField_->setText(isFile ? (localPath(url).isEmpty() ? url : localPath(url)) : url);
  pathField_->setToolTip(reason);
  reasonField_->setText(reason);
  reasonField_->setToolTip(reason);
  reasonField_->setVisible(!reason.isEmpty());
  representedURL_ = url;
  readerText_ = reason.isEmpty() ? textField_->text()
                                 : platform::localizedFormat(QStringLiteral("ImportFailedRowFormat"),
                                                             {textField_->text(), reason});
  showButton_->setToolTip(platform::localizedString(isFile ? QStringLiteral("ImportFailedWindowShowTooltipFileURL")
                                                           : QStringLiteral("ImportFailedWindowShowTooltipWebURL")));
  // Tab reaches the row only through its Show button: a reader hears there
  // which item it shows and why it failed, then what Show does.
  showButton_->setAccessibleDescription(
      platform::localizedFormat(QStringLiteral("ImportFailedShowDescription"), {QVSImportItems::withoutFullStop(readerText_), showButton_->toolTip()}));
}

void QVSImportFailedTableCellView::showFailedFile() {
  if (representedURL_.isEmpty()) return;
  const bool isFile = !QVSImportItems::isWebAddress(representedURL_);
  if (opener())
    opener()(representedURL_, isFile);
  else
    openDefault(representedURL_, isFile);
}

void QVSImportFailedTableCellView::setOpenerForTesting(Opener o) { opener() = std::move(o); }

// ---------------------------------------------------------------------------

QVSImportFailedWindowController* QVSImportFailedWindowController::initWithURLs(
    const QList<QVSFailedImportItem>& failedURLs, QVSImportFailedWindowDelegate* delegate, QWidget* parent) {
  if (failedURLs.isEmpty()) return nullptr;
  return new QVSImportFailedWindowController(failedURLs, delegate, parent);
}

QVSImportFailedWindowController::QVSImportFailedWindowController(const QList<QVSFailedImportItem>& failedURLs,
                                                                 QVSImportFailedWindowDelegate* delegate,
                                                                 QWidget* parent)
    : QDialog(parent), failedURLs_(failedURLs), delegate_(delegate) {
  setObjectName(QStringLiteral("importFailedWindow"));
  setWindowTitle(platform::localizedString(QStringLiteral("ImportFailedWindowTitle")));
  setWindowModality(Qt::WindowModal);
  resize(560, 420);

  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(platform::localizedString(QStringLiteral("ImportFailedWindowHeading")), this);
  heading->setObjectName(QStringLiteral("heading"));
  heading->setWordWrap(true);
  column->addWidget(heading);

  failedTableView_ = new QTableWidget(this);
  failedTableView_->setObjectName(QStringLiteral("failedTableView"));
  failedTableView_->setColumnCount(1);
  failedTableView_->horizontalHeader()->hide();
  failedTableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  failedTableView_->verticalHeader()->hide();
  failedTableView_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  // The list takes the keyboard (its current item shows by the focus frame,
  // rows cannot be selected): the arrows go from item to item, each heard
  // with why it failed; Space shows the item (as its Show button does); Tab
  // leaves the list for Done.
  failedTableView_->setSelectionMode(QAbstractItemView::NoSelection);  // rows cannot be selected
  failedTableView_->setFocusPolicy(Qt::StrongFocus);
  failedTableView_->setTabKeyNavigation(false);
  failedTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  failedTableView_->installEventFilter(this);
  failedTableView_->setShowGrid(false);
  failedTableView_->setAlternatingRowColors(true);
  // A screen reader names the list, and reads the heading as its label.
  failedTableView_->setAccessibleName(platform::localizedString(QStringLiteral("ImportFailedListName")));
  heading->setBuddy(failedTableView_);
  column->addWidget(failedTableView_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  doneButton_ = new QPushButton(platform::localizedString(QStringLiteral("ImportFailedWindowDoneButton")), this);
  doneButton_->setObjectName(QStringLiteral("doneButton"));
  doneButton_->setDefault(true);
  buttons->addWidget(doneButton_);
  column->addLayout(buttons);
  connect(doneButton_, &QPushButton::clicked, this, [this] { done(); });
  // The sheet opens with the keyboard on Done; Tab goes to the list and back.
  setTabOrder(doneButton_, failedTableView_);
  doneButton_->setFocus(Qt::OtherFocusReason);

  reloadData();
}

void QVSImportFailedWindowController::reloadData() {
  failedTableView_->clearContents();
  failedTableView_->setRowCount(int(failedURLs_.size()));
  for (int row = 0; row < failedURLs_.size(); ++row) {
    auto* cell = new QVSImportFailedTableCellView;
    cell->setItem(failedURLs_[row]);
    // The row is read out by the item's name and why it failed (the reason
    // the path's tooltip shows), the reason also as its description.
    auto* named = new QTableWidgetItem;
    named->setFlags(Qt::ItemIsEnabled);
    named->setData(Qt::AccessibleTextRole, cell->readerText());
    named->setData(Qt::AccessibleDescriptionRole, cell->pathField()->toolTip());
    failedTableView_->setItem(row, 0, named);
    failedTableView_->setCellWidget(row, 0, cell);
  }
  // The keyboard comes into the list on its first item.
  if (failedTableView_->rowCount() > 0) failedTableView_->setCurrentCell(0, 0);
}

bool QVSImportFailedWindowController::eventFilter(QObject* watched, QEvent* event) {
  // A table taking the keyboard tells only itself: its current item is told
  // as the keyboard comes (the item and why it failed, not the list again).
  if (watched == failedTableView_ && event->type() == QEvent::FocusIn && failedTableView_->hasFocus()) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(failedTableView_);
    if (QAccessibleInterface* item = list ? list->focusChild() : nullptr) {
      QAccessibleEvent told(failedTableView_, QAccessible::Focus);
      told.setChild(list->indexOfChild(item));
      QAccessible::updateAccessibility(&told);
    }
  }
  if (watched == failedTableView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      const int row = failedTableView_->currentRow();
      if (auto* cell = qobject_cast<QVSImportFailedTableCellView*>(failedTableView_->cellWidget(row, 0)))
        cell->showFailedFile();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void QVSImportFailedWindowController::done() {
  if (delegate_ && delegate_->implementsImportFailedWindowDone())
    delegate_->importFailedWindowDone(this);
  else
    QDialog::done(QDialog::Accepted);
}

void QVSImportFailedWindowController::reject() { done(); }
