#include "app/QVSFileImportDrop.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

#include "app/QVSFileImportTypes.h"
#include "platform/files/file_names.h"
#include "platform/net/http_client.h"
#include "platform/types/type_identifier.h"

namespace QVSFileImportDrop {
namespace t = platform::types;

QByteArray importURLData(const QList<QVSImportRequestItem>& items) {
  QStringList lines;
  for (const QVSImportRequestItem& item : items) {
    const QString thumb = QVSImportItems::thumbURL(item);
    lines << QVSImportItems::downloadURL(item) + kBoundary + (thumb.isEmpty() ? QStringLiteral("(null)") : thumb);
  }
  return lines.join(QLatin1Char('\n')).toUtf8();
}

QList<QVSImportRequestItem> requestItemsFromImportURLData(const QByteArray& data) {
  QList<QVSImportRequestItem> items;
  for (const QString& line : QString::fromUtf8(data).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype at = line.indexOf(kBoundary);
    if (at < 0) continue;
    const QString address = line.left(at).trimmed();
    if (!address.contains(QLatin1Char('/')) || !platform::net::isWebAddress(address)) continue;
    const QString preview = line.mid(at + kBoundary.size()).trimmed();
    items << QVSImportItems::requestItem(address, preview.contains(QLatin1Char('/')) ? preview : QString());
  }
  return items;
}

QStringList localPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

QString firstProject(const QStringList& paths) {
  for (const QString& path : paths)
    if (QVSFileImportTypes::typeIsProject(t::typeOfFile(path))) return path;
  return {};
}

QStringList importablePaths(const QStringList& paths) {
  QStringList taken;
  for (const QString& path : paths) {
    // A file whose name is not UTF-8 text: the import lists it with that
    // reason rather than the drop leaving it out without a word.
    if (platform::namesUndecodableEntry(path)) {
      taken << path;
      continue;
    }
    const QString type = t::typeOfFile(path);
    if (QVSFileImportTypes::typeIsSupportedImageType(type) || QVSFileImportTypes::typeIsSupportedAudioType(type) ||
        (t::conformsTo(type, t::kFolder) && !QVSFileImportTypes::typeIsProject(type)))
      taken << path;
  }
  return taken;
}

Qt::DropAction operationForPaths(const QStringList& paths) {
  for (const QString& path : paths) {
    if (platform::namesUndecodableEntry(path)) return Qt::CopyAction;  // see importablePaths()
    const QString type = t::typeOfFile(path);
    if (type.isEmpty()) continue;
    if (QVSFileImportTypes::typeIsProject(type)) return Qt::MoveAction;
    if (QVSFileImportTypes::typeIsSupportedImageType(type) || QVSFileImportTypes::typeIsSupportedAudioType(type) ||
        t::conformsTo(type, t::kFolder))
      return Qt::CopyAction;
  }
  return Qt::IgnoreAction;
}

QList<QVSFileImportOperation::DropItem> remoteItems(const QMimeData* data) {
  QList<QVSFileImportOperation::DropItem> items;
  if (!data) return items;
  for (const QUrl& url : data->urls()) {
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!url.isLocalFile() && platform::net::isWebAddress(text)) items.append({text, {}, {}, {}});
  }
  if (!items.isEmpty()) return items;
  // Picture data: the first encoded picture as it came, else Qt's image.
  const QMimeDatabase db;
  for (const QString& format : data->formats()) {
    if (!format.startsWith(QLatin1String("image/"))) continue;
    const QMimeType mime = db.mimeTypeForName(format);
    const QString type = t::typeForMimeType(format);
    if (!QVSFileImportTypes::typeIsSupportedImageType(type)) continue;
    const QString suffix = mime.preferredSuffix().isEmpty() ? QStringLiteral("img") : mime.preferredSuffix();
    items.append({{}, data->data(format), QStringLiteral("image.") + suffix, {}});
    return items;
  }
  if (data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) items.append({{}, {}, QStringLiteral("image.png"), image});
  }
  return items;
}

}  // namespace QVSFileImportDrop
