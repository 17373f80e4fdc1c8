/*
 * Measures, cuts and matches file names as the bytes the disk stores: the limit comes from
 * pathconf on the folder, and lengths and cuts come from the encoded name. Names Qt cannot decode
 * are found by reading the folder with readdir. namesUndecodableEntry checks a path against that
 * list, and entryNamedAlike falls back to a folder listing compared in NFC.
 */
#include "platform/files/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool isValidUtf8(const QByteArray& bytes) {
  // Stateless, so an incomplete sequence at the end counts as an error rather than being kept for
  // a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString ignored = decoder(bytes);
  return !decoder.hasError();
}

}  // namespace

int maximumFileNameBytes(const QString& folder) {
  const long limit = ::pathconf(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                                _PC_NAME_MAX);
  // pathconf gives -1 on failure or when there is no limit; anything outside 1..65535 falls back
  // to NAME_MAX.
  return limit > 0 && limit < 65536 ? int(limit) : NAME_MAX;
}

int fileNameBytes(const QString& name) { return int(QFile::encodeName(name).size()); }

bool fileNameFits(const QString& folder, const QString& name) {
  return !name.isEmpty() && fileNameBytes(name) <= maximumFileNameBytes(folder);
}

QString textCutToBytes(const QString& text, int maxBytes) {
  if (fileNameBytes(text) <= maxBytes) return text;
  if (maxBytes <= 0) return {};
  // The last boundary between whole characters (graphemes) that keeps the
  // start within the limit.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype best = 0;
  // Example: "café" spelled with e plus a combining accent has boundaries 1, 2, 3, 5; with
  // maxBytes 4, boundary 5 needs 6 bytes, so "caf" is kept.
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    if (fileNameBytes(text.left(at)) > maxBytes) break;
    best = at;
  }
  return text.left(best);
}

QList<UndecodableEntry> undecodableEntries(const QString& folder, bool includeHidden) {
  QList<UndecodableEntry> found;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return found;
  const QDir base(folder);
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == ".." || (!includeHidden && name.startsWith('.'))) continue;
    if (isValidUtf8(name)) continue;
    struct stat st {};
    // A link to a folder, or an entry fstatat cannot read, counts as no folder.
    const bool isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    // decodeName turns each bad byte into U+FFFD, the same path Qt gives for such a name.
    found.append({base.filePath(QFile::decodeName(name)), isFolder});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

bool namesUndecodableEntry(const QString& path) {
  const QFileInfo info(path);
  if (info.exists() || info.isSymLink()) return false;
  const QString name = info.fileName();
  if (!name.contains(QChar::ReplacementCharacter)) return false;
  const QString wanted = QDir(info.absolutePath()).filePath(name);
  // Hidden entries are included, since the name asked about may start with a dot.
  for (const UndecodableEntry& entry : undecodableEntries(info.absolutePath(), true))
    if (entry.path == wanted) return true;
  return false;
}

QString comparableFileName(const QString& name) { return name.normalized(QString::NormalizationForm_C); }

QString entryNamedAlike(const QString& path) {
  const QFileInfo info(path);
  if (info.exists() || info.isSymLink()) return path;
  const QString wanted = comparableFileName(info.fileName());
  QString found;
  for (const QString& name : QDir(info.absolutePath())
                                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    if (comparableFileName(name) != wanted) continue;
    if (!found.isEmpty()) return {};  // which of them is meant cannot be told
    found = info.absolutePath() + QLatin1Char('/') + name;
  }
  return found;
}

}  // namespace platform
