#include "app/QVSPreferencesWindowController.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/delegates/QVSPreferencesDelegate.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/file_errors.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/window_accessibility.h"
#include "platform/ui/window_keys.h"

namespace {
class PreferencesWindow : public QWidget {
 public:
  explicit PreferencesWindow(std::function<void()> onClose)
      : QWidget(nullptr, Qt::Window), onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->accept();
    if (onClose_) onClose_();
  }

 private:
  std::function<void()> onClose_;
};

// The folder's name as the file manager shows it ("/" for the root).
QString displayName(const QString& folder) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QString name = QFileInfo(clean).fileName();
  return name.isEmpty() ? clean : name;
}

// The system's reason a new file cannot be made in the folder (errno), or 0.
// The check is a real file, made and removed again: permissions, a read-only
// disk and the like all show, whoever runs the program.
int errorMakingAFileIn(const QString& folder) {
  const QByteArray probe = QFile::encodeName(
      QDir(folder).filePath(QStringLiteral(".vimmerly-write-check-") + QUuid::createUuid().toString(QUuid::Id128)));
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.constData());  // our own file, made a moment ago
  return 0;
}
}  // namespace

QString QVSPreferencesWindowController::reasonFolderCannotBeUsed(const QString& folder) {
  if (folder.isEmpty()) return platform::fileErrorReason(ENOENT);
  const QString package = QVSTalloryCommons::projectPackageHolding(folder);
  if (!package.isEmpty()) {
    const QString name = QFileInfo(package).completeBaseName();
    const bool isPackage = package == QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) ||
                           package == QFileInfo(folder).canonicalFilePath();
    return platform::localizedFormat(
        isPackage ? QStringLiteral("PreferencesFolderIsProject") : QStringLiteral("PreferencesFolderInProject"),
        {name});
  }
  const QFileInfo info(folder);
  int err = 0;
  if (!info.exists())
    err = ENOENT;
  else if (!info.isDir())
    err = ENOTDIR;
  else
    err = errorMakingAFileIn(folder);
  if (err == 0) return {};
  return platform::localizedFormat(QStringLiteral("PreferencesFolderNotWritable"), {platform::fileErrorReason(err)});
}

QWidget* QVSPreferencesWindowController::refusalSheet() const {
  return refusalSheet_ && refusalSheet_->isVisible() ? refusalSheet_.data() : nullptr;
}

QVSPreferencesWindowController::QVSPreferencesWindowController(QVSPreferencesDelegate* delegate,
                                                               QObject* parent)
    : QObject(parent), delegate_(delegate) {}

QVSPreferencesWindowController::~QVSPreferencesWindowController() { delete window_.data(); }

QWidget* QVSPreferencesWindowController::window() {
  if (!window_) windowDidLoad();
  return window_;
}

void QVSPreferencesWindowController::windowDidLoad() {
  auto* w = new PreferencesWindow([this] { windowWillClose(); });
  w->setObjectName(QStringLiteral("PreferencesWindow"));
  w->setWindowTitle(platform::localizedString(QStringLiteral("PreferencesWindowTitle")));
  platform::ui::setAccessibleWindowRole(w, QAccessible::Dialog);
  auto* column = new QVBoxLayout(w);
  auto* label = new QLabel(platform::localizedString(QStringLiteral("PreferencesSaveFolderLabel")), w);
  column->addWidget(label);
  auto* row = new QHBoxLayout;
  pathControl_ = new QLineEdit(w);
  pathControl_->setObjectName(QStringLiteral("pathControl"));
  pathControl_->setAccessibleName(label->text().remove(QRegularExpression(QStringLiteral(":\\s*$"))));
  pathControl_->setReadOnly(true);
  pathControl_->setMinimumWidth(360);
  chooseButton_ = new QPushButton(platform::localizedString(QStringLiteral("PreferencesChooseFolder")), w);
  chooseButton_->setObjectName(QStringLiteral("chooseFolderButton"));
  row->addWidget(pathControl_, 1);
  row->addWidget(chooseButton_);
  column->addLayout(row);
  column->addStretch(1);
  window_ = w;
  platform::ui::closeOnEscape(w);  // Ctrl+W is the application's

  // What is shown first is not written back: only a change is stored.
  saveURL_ = QVSTalloryCommons::customSaveDirectory();
  pathControl_->setText(saveURL_);
  connect(chooseButton_, &QPushButton::clicked, this, [this] {
    auto* panel = new QFileDialog(window_, platform::localizedString(QStringLiteral("PreferencesChooseFolderTitle")),
                                  saveURL_);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { _pathControlChangePath(folder); });
    panel->open();
  });
  w->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    w->move(screen->availableGeometry().center() - w->rect().center());
}

void QVSPreferencesWindowController::_pathControlChangePath(const QString& folder) {
  if (folder.isEmpty()) return;
  const quint64 pick = ++pickCount_;
  auto* watcher = new QFutureWatcher<QString>(this);
  connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, folder, pick] {
    watcher->deleteLater();
    if (pick != pickCount_) return;  // another folder was picked since
    const QString reason = watcher->result();
    if (reason.isEmpty()) {
      setSaveURL(folder);
      emit chosenFolderHandled(folder, saveURL_ == folder);
      return;
    }
    QVS_LOG(QStringLiteral("refused %1 as the save folder: %2; keeping %3").arg(folder, reason, saveURL_));
    if (refusalSheet_) refusalSheet_->close();
    if (window_) {
      auto* alert = platform::ui::Alert::alertWithStyle(
          platform::ui::Alert::Style::Warning,
          platform::localizedFormat(QStringLiteral("PreferencesFolderRefused"), {displayName(folder)}),
          platform::localizedString(QStringLiteral("PreferencesFolderRefusedOKButton")), QString(), QString(),
          reason);
      alert->setObjectName(QStringLiteral("saveFolderRefusedAlert"));
      refusalSheet_ = alert;
      alert->beginSheetModalForWindow(window_, [](const QString&, int) {});
    }
    if (pathControl_) pathControl_->setText(saveURL_);
    emit chosenFolderHandled(folder, false);
  });
  watcher->setFuture(QtConcurrent::run([folder] { return reasonFolderCannotBeUsed(folder); }));
}

bool QVSPreferencesWindowController::storeBookmark(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  platform::Error error;
  const QByteArray bookmark = platform::createBookmark(folder, &error);
  if (bookmark.isEmpty()) {
    QVS_LOG(QStringLiteral("no bookmark of %1: %2").arg(folder, error.text()));
    return false;
  }
  auto& defaults = platform::UserDefaults::standard();
  defaults.setValue(QVSTalloryCommons::kDestinationURLKey, bookmark);
  defaults.sync();
  return true;
}

void QVSPreferencesWindowController::setSaveURL(const QString& folder) {
  if (storeBookmark(folder)) {
    saveURL_ = folder;
  } else {
    // The default folder, tried once; when that fails as well nothing changes.
    const QString fallback = QVSTalloryCommons::defaultSaveDirectory();
    if (storeBookmark(fallback)) {
      saveURL_ = fallback;
    } else {
      QVS_LOG(QStringLiteral("neither %1 nor the default folder %2 can be stored; keeping %3")
                  .arg(folder, fallback, saveURL_));
    }
  }
  if (pathControl_) pathControl_->setText(saveURL_);
}

void QVSPreferencesWindowController::windowWillClose() {
  platform::runAfterDelay(0.25, [this] {
    // Shown again since (Preferences chosen once more): it did not close, and
    // the report would take away a window that is on screen.
    if (window_ && window_->isVisible()) return;
    if (delegate_) delegate_->preferencesDidClose(this);
  }, this);
}
