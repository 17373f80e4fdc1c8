#include "app/QVSFileImportWalk.h"

#include <QDir>
#include <QFileInfo>

#include "app/QVSFileImportTypes.h"
#include "platform/files/file_names.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

namespace {

namespace t = platform::types;

QVSFailedImportItem undecodableName(const QString& path) {
  return QVSImportItems::failedItem(path, std::nullopt,
                                    platform::localizedString(QStringLiteral("ImportFileNameNotText")));
}

struct Walker {
  bool acceptPhotos;
  bool acceptAudio;
  const std::atomic<bool>* cancel;
  QVSFileImportWalk* result;

  bool isCancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

  bool accepts(const QString& type) const {
    return (acceptPhotos && QVSFileImportTypes::typeIsSupportedImageType(type)) ||
           (acceptAudio && QVSFileImportTypes::typeIsSupportedAudioType(type));
  }

  // False when the walk must end (a cancel). A folder that cannot be read is
  // a failure of its own; the walk goes on with what follows it.
  bool walk(const QString& folder) {
    QDir dir(folder);
    if (!dir.isReadable() || !QFileInfo(folder).isExecutable()) {
      QVS_LOG(QStringLiteral("cannot read folder %1; skipped").arg(folder));
      result->failures.append(QVSImportItems::failedItem(
          folder, std::nullopt, platform::localizedString(QStringLiteral("ImportWalkFolderUnreadable"))));
      return true;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                          QDir::Name);
    for (const QFileInfo& entry : entries) {
      if (isCancelled()) {
        result->cancelled = true;
        return false;
      }
      if (entry.fileName().startsWith(QLatin1Char('.')) || entry.isSymLink()) continue;
      const QString path = entry.absoluteFilePath();
      const QString type = t::typeOfFile(path);
      if (entry.isDir()) {
        if (t::conformsTo(type, t::kPackage)) continue;  // its contents belong to it
        if (!walk(path)) return false;
        continue;
      }
      if (accepts(type)) result->files.append(path);
    }
    // Qt leaves out what it cannot name: a file whose name is not UTF-8
    // text. One the import would have taken (by its extension), or a folder
    // that may hold such files, is listed with the reason instead.
    for (const platform::UndecodableEntry& entry : platform::undecodableEntries(folder)) {
      if (!entry.isFolder && !accepts(t::typeForFilenameExtension(QFileInfo(entry.path).suffix()))) continue;
      result->failures.append(undecodableName(entry.path));
    }
    return true;
  }
};

}  // namespace

QVSFileImportWalk QVSFileImportWalk::collect(const QStringList& paths, bool acceptPhotos, bool acceptAudio,
                                             const std::atomic<bool>* cancel) {
  QVSFileImportWalk result;
  Walker walker{acceptPhotos, acceptAudio, cancel, &result};
  for (const QString& given : paths) {
    if (walker.isCancelled()) {
      result.cancelled = true;
      break;
    }
    const QFileInfo info(given);
    if (info.isDir()) {
      // A package given directly is walked like a folder: the user chose it.
      walker.walk(info.absoluteFilePath());
      if (result.cancelled) break;
      continue;
    }
    const QString type = t::typeOfFile(given);
    if (type.isEmpty()) {
      // Nothing there, or a file whose name Qt cannot give back to the disk.
      if (platform::namesUndecodableEntry(given))
        result.failures.append(undecodableName(given));
      else if (!info.exists())
        result.failures.append(QVSImportItems::failedItem(
            given, std::nullopt, platform::localizedString(QStringLiteral("ImportGivenFileMissing"))));
      continue;
    }
    if (walker.accepts(type))
      result.files.append(info.absoluteFilePath());
    else
      result.failures.append(QVSImportItems::failedItem(
          given, std::nullopt, QVSFileImportTypes::reasonTypeNotTaken(type, acceptPhotos, acceptAudio)));
  }
  return result;
}
