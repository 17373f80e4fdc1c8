// The main window's state between launches: the last project (a bookmark),
// the grid's selection, zoom and scroll position, and the window geometry.
// One JSON file in the XDG state folder, replaced whole and atomically after
// every open and save and at quit. A project that was never saved writes an
// empty state, so the next launch starts empty.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerWindowController.h"
#include "model/QVSCurrentDocument.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/own_file.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"

namespace {
// The window key names the object at the file's root that holds the project entries; the next four
// keys name entries inside it, while kGeometry sits beside it at the root.
const QString kWindowKey = QStringLiteral("vimmerlyMainWindow");
const QString kLastOpenedProject = QStringLiteral("lastOpenedProject");
const QString kSelectionIndexes = QStringLiteral("selectionIndexes");
const QString kZoomValue = QStringLiteral("zoomValue");
const QString kVisibleRect = QStringLiteral("visibleRect");
const QString kGeometry = QStringLiteral("windowGeometry");
// Bounds on what a state file may ask for: it is read at every launch.
constexpr qint64 kMaxStateFileBytes = 4 * 1024 * 1024;
// Caps how many selection indexes a restore keeps; entries past the cap are skipped, not treated
// as an error.
constexpr int kMaxIndexes = 1000000;
}  // namespace

// XDG_STATE_HOME is used only when it is set and absolute, otherwise ~/.local/state; for example
// XDG_STATE_HOME=/tmp/s gives /tmp/s/vimmerly/window-state.json.
QString TalloryAppDelegate::restorationStateFile() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QStringLiteral("/vimmerly/window-state.json");
}

// Returns an empty map when there is no document, the document has no file URL, or no bookmark can
// be made; that empty map becomes an empty window object in the file, so the next launch restores
// no project.
QVariantMap TalloryAppDelegate::windowWillEncodeRestorableState() const {
  QVariantMap state;
  const auto doc = QVSCurrentDocument::currentDocument();
  if (!doc || doc->fileURL().isEmpty()) return state;
  platform::Error error;
  const QByteArray bookmark = platform::createBookmark(doc->fileURL(), &error);
  if (bookmark.isEmpty()) {
    QVS_LOG(QStringLiteral("no bookmark of %1: %2").arg(doc->fileURL(), error.text()));
    return state;
  }
  state.insert(kLastOpenedProject, bookmark);
  QVariantList indexes;
  for (int i : gridSelectionIndexes()) indexes << i;
  state.insert(kSelectionIndexes, indexes);
  // Passing the zoom through float first means the stored double carries only float precision.
  state.insert(kZoomValue, double(float(gridZoomValue())));
  const QRectF r = gridVisibleRect();
  // Stored as the list x, y, width, height; decoding accepts it only when exactly four entries are
  // present.
  state.insert(kVisibleRect, QVariantList{r.x(), r.y(), r.width(), r.height()});
  return state;
}

// Only fills the restored fields and opens nothing; a missing or unresolvable bookmark returns
// before any field is touched, so they keep whatever they held.
void TalloryAppDelegate::windowDidDecodeRestorableState(const QVariantMap& state) {
  const QByteArray bookmark = state.value(kLastOpenedProject).toByteArray();
  if (bookmark.isEmpty()) return;
  platform::Error error;
  const QString path = platform::resolveBookmark(bookmark, nullptr, &error);
  if (path.isEmpty()) {
    QVS_LOG(QStringLiteral("last project not found: %1").arg(error.text()));
    return;
  }
  restoredLastOpenURL_ = path;
  restoredIndexSet_.clear();
  const QVariantList indexes = state.value(kSelectionIndexes).toList();
  for (const QVariant& v : indexes) {
    bool ok = false;
    const int i = v.toInt(&ok);
    // Non-integer and negative entries are dropped, and once kMaxIndexes are kept the rest are
    // ignored.
    if (ok && i >= 0 && restoredIndexSet_.size() < kMaxIndexes) restoredIndexSet_ << i;
  }
  // Sorting and then removing neighbouring duplicates turns, for example, [5, 2, 5, 0] into [0, 2,
  // 5].
  std::sort(restoredIndexSet_.begin(), restoredIndexSet_.end());
  restoredIndexSet_.erase(std::unique(restoredIndexSet_.begin(), restoredIndexSet_.end()),
                          restoredIndexSet_.end());
  bool ok = false;
  const double zoom = state.value(kZoomValue).toDouble(&ok);
  // NaN stands for no stored zoom when the value is missing or not a number.
  restoredZoomValue_ = ok ? zoom : std::nan("");
  const QVariantList r = state.value(kVisibleRect).toList();
  // A list of any other length resets the rectangle to an empty QRectF.
  if (r.size() == 4)
    restoredVisibleRect_ = QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
  else
    restoredVisibleRect_ = QRectF();
}

// Rebuilds the whole file from the current state on each call; the bookmark is raw bytes, which
// JSON cannot hold, so it is written as Base64 text and restoreWindowState decodes it back.
void TalloryAppDelegate::invalidateRestorableState() {
  const QVariantMap state = windowWillEncodeRestorableState();
  QJsonObject window;
  for (auto it = state.begin(); it != state.end(); ++it) {
    if (it.key() == kLastOpenedProject)
      window.insert(it.key(), QString::fromLatin1(it.value().toByteArray().toBase64()));
    else
      window.insert(it.key(), QJsonValue::fromVariant(it.value()));
  }
  QJsonObject root;
  root.insert(kWindowKey, window);
  // The geometry is written even when the window object is empty.
  root.insert(kGeometry, QString::fromLatin1(window_->saveGeometry().toBase64()));

  const QString path = restorationStateFile();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    QVS_LOG(QStringLiteral("cannot make the folder of %1").arg(path));
    return;
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the previous state file in place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return;
  }
  file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
  if (!file.commit()) QVS_LOG(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// The import panel restore is queued with zero delay, so it runs on a later loop turn whether or
// not a state file exists.
void TalloryAppDelegate::restoreWindowState() {
  // The import panel keeps its own state; it comes back once the main window shows.
  platform::runAfterDelay(0, [this] { QVSImportContainerWindowController::restoreSavedPanel(this); }, this);
  if (!QFileInfo::exists(restorationStateFile())) return;
  platform::Error error;
  const std::optional<QByteArray> bytes = platform::readOwnFile(restorationStateFile(), kMaxStateFileBytes, &error);
  if (!bytes) {
    QVS_LOG(QStringLiteral("window state not read: %1").arg(error.text()));
    return;
  }
  QJsonParseError parseError;
  const QJsonDocument json = QJsonDocument::fromJson(*bytes, &parseError);
  // Both a parse error and a valid non-object document end the restore here, before geometry is
  // applied.
  if (!json.isObject()) {
    QVS_LOG(QStringLiteral("window state damaged: %1").arg(parseError.errorString()));
    return;
  }
  const QJsonObject root = json.object();
  // A missing or non-string geometry value decodes to empty bytes and is skipped.
  const QByteArray geometry = QByteArray::fromBase64(root.value(kGeometry).toString().toLatin1());
  if (!geometry.isEmpty()) window_->restoreGeometry(geometry);
  const QJsonObject window = root.value(kWindowKey).toObject();
  QVariantMap state = window.toVariantMap();
  // toVariantMap leaves the bookmark as a Base64 string; replacing it with the decoded bytes gives
  // windowDidDecodeRestorableState the same form that windowWillEncodeRestorableState produced.
  if (window.contains(kLastOpenedProject))
    state.insert(kLastOpenedProject,
                 QByteArray::fromBase64(window.value(kLastOpenedProject).toString().toLatin1()));
  windowDidDecodeRestorableState(state);
}
