#include "model/QVSRecordCoding.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

#include "platform/archive/keyed_archive.h"
#include "platform/log/log.h"
#include "platform/numbers/number_format.h"

QString QVSStringFromSize(QSizeF size) {
  // In the C locale, never the user's.
  return QLatin1Char('{') + platform::formatShortest(size.width()) + QStringLiteral(", ") +
         platform::formatShortest(size.height()) + QLatin1Char('}');
}

QSizeF QVSSizeFromString(const QString& text) {
  static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
  double values[2] = {0, 0};
  int found = 0;
  for (auto it = number.globalMatch(text); it.hasNext() && found < 2;) {
    bool ok = false;
    const double v = it.next().captured().toDouble(&ok);  // locale-free
    values[found++] = ok && std::isfinite(v) ? v : 0;
  }
  return QSizeF(values[0], values[1]);
}

namespace {
// The path from "Resources/" at `at` on, appended to the package path;
// empty when, once cleaned, it would leave the package's "Resources/".
QString rerootedAt(const QString& storedPath, qsizetype at, const QString& packagePath) {
  static const QString kResources = QStringLiteral("Resources/");
  // A record from a foreign package could say "Resources/../../x"; cleaned,
  // such a path leaves the folder and is refused like one without it.
  const QString relative = QDir::cleanPath(storedPath.mid(at));
  if (!relative.startsWith(kResources) || relative.size() == kResources.size()) return {};
  return QDir::cleanPath(packagePath + QLatin1Char('/') + relative);
}
}  // namespace

QString QVSRerootedResourcePath(const QString& storedPath, const QString& packagePath) {
  static const QString kResources = QStringLiteral("Resources/");
  const qsizetype last = storedPath.lastIndexOf(kResources);
  if (last < 0 || packagePath.isEmpty()) return {};
  // Written where the package is now: its own "Resources/" is the one right
  // after the package's path, whatever folders named so lie below it (a
  // project kept inside the photos folder of another).
  const QString package = QDir::cleanPath(packagePath);
  const QString own = package + QLatin1Char('/') + kResources;
  if (storedPath.startsWith(own)) return rerootedAt(storedPath, package.size() + 1, packagePath);
  // Written where the package was before (moved, copied): of the folders
  // named "Resources" on the path, the first under which the medium is
  // there in the package now; none: the last.
  for (qsizetype at = storedPath.indexOf(kResources); at >= 0 && at < last;
       at = storedPath.indexOf(kResources, at + 1)) {
    if (at > 0 && storedPath[at - 1] != QLatin1Char('/')) continue;
    const QString candidate = rerootedAt(storedPath, at, packagePath);
    if (!candidate.isEmpty() && QFileInfo(candidate).isFile()) return candidate;
  }
  return rerootedAt(storedPath, last, packagePath);
}

QString QVSFileURLText(const QString& path) {
  return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

const platform::ArchiveValue& QVSRecordValue(const platform::ArchiveDictionary& fields, const QString& key) {
  static const platform::ArchiveValue kNull;
  const auto it = fields.constFind(key);
  return it == fields.cend() ? kNull : *it;
}

namespace {
const QString kSaveRecordVersion = QStringLiteral("1.0");
}  // namespace

QByteArray QVSSaveRecordData(platform::ArchiveDictionary fields) {
  fields.insert(QStringLiteral("version"), kSaveRecordVersion);
  platform::Error error;
  QByteArray data = platform::archivedData(fields, &error);
  if (data.isEmpty()) QVS_LOG(error.text());
  return data;
}

std::optional<platform::ArchiveDictionary> QVSOpenSaveRecord(const QByteArray& data,
                                                             const QString& pathKey,
                                                             const QString& saveLocation,
                                                             QString* path) {
  if (data.isEmpty()) return std::nullopt;
  platform::Error error;
  const auto value =
      platform::unarchivedValue(data, platform::ArchiveAllowedClasses::plainValues(), &error);
  if (!value) {
    QVS_LOG(error.text());
    return std::nullopt;
  }
  const platform::ArchiveDictionary* record = value->dictionary();
  if (!record) return std::nullopt;
  const QString* version = QVSRecordValue(*record, QStringLiteral("version")).string();
  if (!version || *version != kSaveRecordVersion) return std::nullopt;
  const QString* stored = QVSRecordValue(*record, pathKey).string();
  if (!stored) return std::nullopt;
  *path = QVSRerootedResourcePath(*stored, saveLocation);
  if (path->isEmpty()) return std::nullopt;
  return *record;
}

bool QVSSaveRecordIsUnderstood(const QByteArray& data, const QString& pathKey) {
  if (data.isEmpty()) return false;
  const auto value =
      platform::unarchivedValue(data, platform::ArchiveAllowedClasses::plainValues(), nullptr);
  const platform::ArchiveDictionary* record = value ? value->dictionary() : nullptr;
  if (!record) return false;
  const QString* version = QVSRecordValue(*record, QStringLiteral("version")).string();
  const QString* stored = QVSRecordValue(*record, pathKey).string();
  return version && *version == kSaveRecordVersion && stored &&
         stored->contains(QStringLiteral("Resources/"));
}
