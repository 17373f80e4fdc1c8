#include "app/QVSOpenPanel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/strings/localized_strings.h"

namespace {
const QString kExtension = QStringLiteral("vimmerly");

// Shows a package as a document, not as a folder.
class PackageIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    if (QVSOpenPanel::isPackage(info.absoluteFilePath()))
      return QIcon::fromTheme(QStringLiteral("application-x-vimmerly-project"),
                              QIcon::fromTheme(QStringLiteral("video-x-generic")));
    return QFileIconProvider::icon(info);
  }
  QString type(const QFileInfo& info) const override {
    if (QVSOpenPanel::isPackage(info.absoluteFilePath()))
      return platform::localizedString(QStringLiteral("ProjectFileKind"));
    return QFileIconProvider::type(info);
  }
};
}  // namespace

bool QVSOpenPanel::isPackage(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && info.suffix().compare(kExtension, Qt::CaseInsensitive) == 0;
}

QVSOpenPanel::QVSOpenPanel(QWidget* parent, bool save) : QFileDialog(parent), save_(save) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::DontResolveSymlinks, false);
  setWindowModality(Qt::WindowModal);
  setIconProvider(new PackageIconProvider);
  setObjectName(save ? QStringLiteral("savePanel") : QStringLiteral("openPanel"));
  if (save) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(kExtension);
    setWindowTitle(platform::localizedString(QStringLiteral("SavePanelTitle")));
    // What the user did last decides what the button does: a name typed,
    // or an item clicked in the list. A project clicked there is named in
    // the name field, as a file is (the dialog leaves folders out of it).
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
      if (path.isEmpty()) return;
      namedInList_ = true;
      auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (edit && isPackage(path)) edit->setText(QFileInfo(path).fileName());
    });
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      connect(edit, &QLineEdit::textEdited, this, [this] { namedInList_ = false; });
    if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
      acceptButton_ = box->button(QDialogButtonBox::Save);
      if (acceptButton_) {
        acceptLabel_ = acceptButton_->text();  // nothing is named yet: the save label
        acceptButton_->installEventFilter(this);
      }
    }
  } else {
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setWindowTitle(platform::localizedString(QStringLiteral("OpenPanelTitle")));
  }
  connect(this, &QFileDialog::directoryEntered, this, &QVSOpenPanel::onDirectoryEntered);
  applyFilters();
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->installEventFilter(this);
}

QString QVSOpenPanel::typedPath(QString text) const {
  if (text == QLatin1String("~") || text.startsWith(QStringLiteral("~/")))
    text = QDir::homePath() + text.mid(1);
  return QDir::isAbsolutePath(text) ? text : QDir(directory().absolutePath()).absoluteFilePath(text);
}

QString QVSOpenPanel::plainFolder(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir() && !isPackage(path) ? path : QString();
}

QString QVSOpenPanel::typedFolder(const QString& typed) const {
  const QString text = typed.trimmed();
  if (text.isEmpty() || text.startsWith(QLatin1Char('"'))) return {};  // quoted names: files
  return plainFolder(typedPath(text));
}

bool QVSOpenPanel::enterTypedFolder(const QString& typed) {
  const QString folder = typedFolder(typed);
  if (folder.isEmpty()) return false;
  setDirectory(QFileInfo(folder).absoluteFilePath());
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->clear();
  return true;
}

bool QVSOpenPanel::eventFilter(QObject* watched, QEvent* event) {
  // Before the button is drawn with another title, it gets its own back.
  // A save panel's button reads "Open" while a folder is named (it enters
  // it), but a project package is saved over, never entered.
  if (watched == acceptButton_ && event->type() == QEvent::Paint && acceptButton_->text() != acceptLabel_ &&
      (!save_ || folderToEnter().isEmpty()))
    acceptButton_->setText(acceptLabel_);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        enterTypedFolder(edit->text())) {
      key->accept();
      return true;
    }
  }
  return QFileDialog::eventFilter(watched, event);
}

QVSOpenPanel* QVSOpenPanel::openPanel(QWidget* parent) { return new QVSOpenPanel(parent, false); }
QVSOpenPanel* QVSOpenPanel::savePanel(QWidget* parent) { return new QVSOpenPanel(parent, true); }

void QVSOpenPanel::setAllowedKinds(Kinds kinds) {
  kinds_ = kinds;
  applyFilters();
}

void QVSOpenPanel::setAllowsMultipleSelection(bool on) {
  multiple_ = on;
  if (!save_) setFileMode(on ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

void QVSOpenPanel::applyFilters() {
  QStringList patterns;
  if (save_ || kinds_.testFlag(Projects)) patterns << QStringLiteral("*.") + kExtension;
  if (!save_ && kinds_.testFlag(Images)) patterns << imagePatterns_;
  if (!save_ && kinds_.testFlag(Audio)) patterns << audioPatterns_;
  setNameFilter(QStringLiteral("%1 (%2)").arg(filterLabel(save_ ? Kinds(Projects) : kinds_),
                                               patterns.join(QLatin1Char(' '))));
}

QString QVSOpenPanel::filterLabel(Kinds kinds) {
  // What the filter holds, and nothing it does not.
  const bool projects = kinds.testFlag(Projects), images = kinds.testFlag(Images), audio = kinds.testFlag(Audio);
  const char* key = images && audio ? (projects ? "SupportedFilesKind" : "PhotosAndMusicFileKind")
                    : images        ? (projects ? "PhotosAndProjectsFileKind" : "PhotosFileKind")
                    : audio         ? (projects ? "MusicAndProjectsFileKind" : "MusicFileKind")
                                    : "ProjectFileKind";
  return platform::localizedString(QString::fromLatin1(key));
}

void QVSOpenPanel::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (save_ || acceptButton_) return;
  // The dialog retitles its button "Open" while a folder is selected; in an
  // open panel the same button chooses (or enters) the folder, so it keeps
  // the title it opened with ("Import" where it imports).
  if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    acceptButton_ = box->button(QDialogButtonBox::Open);
    if (acceptButton_) {
      acceptLabel_ = acceptButton_->text();
      acceptButton_->installEventFilter(this);
    }
  }
}

QString QVSOpenPanel::savePath() const {
  // The name field holds the name, typed or filled in from the list: it is
  // one name, whatever it holds. (The dialog itself reads quotes in it as
  // marks around several names and would save under one of the parts.)
  const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString typed = edit ? edit->text() : QString();
  QString path;
  if (!typed.trimmed().isEmpty()) {
    path = typedPath(typed);
  } else {
    const QStringList paths = selectionFromView();
    if (paths.isEmpty()) return {};
    path = paths.first();
  }
  if (QFileInfo(path).suffix().compare(kExtension, Qt::CaseInsensitive) != 0)
    path += QLatin1Char('.') + kExtension;
  return path;
}

QString QVSOpenPanel::folderToEnter() const {
  if (namedInList_) return plainFolder(selectedInView());
  const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return edit ? typedFolder(edit->text()) : QString();
}

QString QVSOpenPanel::selectedInView() const {
  // The one item selected in the list (or the detail view) shown, if any.
  for (const char* name : {"listView", "treeView"}) {
    auto* view = findChild<QAbstractItemView*>(QLatin1String(name));
    if (!view || !view->isVisible() || !view->selectionModel()) continue;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.size() == 1) return rows.first().data(QFileSystemModel::FilePathRole).toString();
  }
  return {};
}

QStringList QVSOpenPanel::selectionFromView() const {
  // What the user selected in the list, as paths (the line edit may hold a
  // typed name instead; selectedFiles() covers that).
  QStringList out = selectedFiles();
  out.removeAll(QString());
  return out;
}

void QVSOpenPanel::onDirectoryEntered(const QString& dir) {
  // Something entered a package (a double click): go back out and choose it.
  if (finishing_ || !isPackage(dir)) return;
  const QString parent = QFileInfo(dir).absolutePath();
  QTimer::singleShot(0, this, [this, dir, parent] {
    setDirectory(parent);
    if (!save_ && (kinds_.testFlag(Projects))) {
      finishWith({dir});
    } else if (save_) {
      selectFile(QFileInfo(dir).fileName());
    }
  });
}

void QVSOpenPanel::accept() {
  // Return in the name field (the field has the keyboard; a click on the
  // button takes it): a typed folder is entered, never chosen. The completer
  // hands Return to the field past its event filter, so it is checked here too.
  if (!choosingForTesting_) {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit && edit->hasFocus() && enterTypedFolder(edit->text())) return;
  }
  if (save_) {
    // A plain folder, named or clicked (the button reads "Open"): entered.
    if (const QString folder = folderToEnter(); !folder.isEmpty()) {
      if (!namedInList_) findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clear();
      namedInList_ = false;
      setDirectory(folder);
      return;
    }
    const QString path = savePath();
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    if (info.exists() && !isPackage(path)) {
      // A plain file or folder of that name is not ours to replace.
      QMessageBox::warning(this, windowTitle(),
                           platform::localizedFormat(QStringLiteral("SavePanelNameTaken"),
                                                     {info.fileName()}));
      return;
    }
    if (info.exists()) {
      const auto answer = QMessageBox::question(
          this, windowTitle(),
          platform::localizedFormat(QStringLiteral("SavePanelReplace"), {info.fileName()}),
          QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
      if (answer != QMessageBox::Yes) return;
    }
    finishWith({info.absoluteFilePath()});
    return;
  }
  const QStringList paths = selectionFromView();
  if (paths.isEmpty()) return;
  // One plain folder selected while folders are not chosen: enter it.
  QStringList chosen;
  for (const QString& p : paths) {
    const QFileInfo info(p);
    if (!info.exists()) continue;
    if (isPackage(p)) {
      if (kinds_.testFlag(Projects)) chosen << info.absoluteFilePath();
    } else if (info.isDir()) {
      if (kinds_.testFlag(Folders)) {
        chosen << info.absoluteFilePath();
      } else if (paths.size() == 1) {
        setDirectory(info.absoluteFilePath());
        return;
      }
    } else if (kinds_ != Kinds(Projects) || info.suffix().compare(kExtension, Qt::CaseInsensitive) == 0) {
      chosen << info.absoluteFilePath();
    }
  }
  if (chosen.isEmpty()) return;
  if (!multiple_) chosen = chosen.mid(0, 1);
  finishWith(chosen);
}

void QVSOpenPanel::finishWith(const QStringList& paths) {
  if (finishing_) return;
  finishing_ = true;
  chosen_ = paths;
  QDialog::accept();  // not QFileDialog::accept(): that would enter a package
}

void QVSOpenPanel::chooseForTesting(const QStringList& paths) {
  if (paths.isEmpty()) return;
  setDirectory(QFileInfo(paths.first()).absolutePath());
  if (save_) {
    selectFile(QFileInfo(paths.first()).fileName());
    accept();
    return;
  }
  QStringList names;
  for (const QString& p : paths) names << QStringLiteral("\"%1\"").arg(QFileInfo(p).fileName());
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    edit->setText(paths.size() == 1 ? QFileInfo(paths.first()).fileName() : names.join(QLatin1Char(' ')));
  // As a selection confirmed with the button: a folder is chosen, not entered.
  choosingForTesting_ = true;
  accept();
  choosingForTesting_ = false;
}
