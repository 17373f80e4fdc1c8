#include "model/QVSTalloryCommons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/apps/applications.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/private_temp_dir.h"
#include "platform/image/image_source.h"
#include "platform/log/log.h"
#include "platform/numbers/number_format.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

namespace {

const QString kStringTable = QStringLiteral("QVSTalloryCommons");

// Set once, by the first customSaveDirectory() call that resolved a folder.
// There is no sandbox to open, so the flag is all that access amounts to.
std::atomic<bool> gAccessStarted{false};
std::atomic<bool> gAccessDecided{false};

// Our own desktop entries (the application and its helpers) are never
// offered as editors of a file.
bool isOurOwnApplication(const platform::ApplicationEntry& app) {
  return app.id.contains(QLatin1String("vimmerly"), Qt::CaseInsensitive) ||
         QFileInfo(app.desktopFile).fileName().contains(QLatin1String("vimmerly"), Qt::CaseInsensitive) ||
         QFileInfo(app.executable).fileName().startsWith(QLatin1String("vimmerly"), Qt::CaseInsensitive);
}

}  // namespace

QString QVSTalloryCommons::defaultSaveDirectory() {
  QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (movies.isEmpty()) movies = QDir::homePath() + QStringLiteral("/Videos");
  const QString path = QDir(movies).filePath(QStringLiteral("Vimmerly"));
  QDir().mkpath(path);  // errors ignored: an existing folder is no error
  return path;
}

QString QVSTalloryCommons::customSaveDirectory() {
  auto& defaults = platform::UserDefaults::standard();
  const QByteArray data = defaults.dataValue(kDestinationURLKey);
  bool stale = false;
  // A missing, damaged or vanished choice resolves to nothing; the stored
  // data is then left as it is.
  const QString resolved = data.isEmpty() ? QString() : platform::resolveBookmark(data, &stale);

  if (!gAccessDecided.exchange(true) && !resolved.isEmpty()) gAccessStarted = true;

  if (resolved.isEmpty()) return defaultSaveDirectory();
  if (!stale) return resolved;

  const QByteArray fresh = platform::createBookmark(resolved);
  if (!fresh.isEmpty()) {
    defaults.setValue(kDestinationURLKey, fresh);
    return resolved;
  }
  const QString fallback = defaultSaveDirectory();
  const QByteArray fallbackBookmark = platform::createBookmark(fallback);
  if (!fallbackBookmark.isEmpty()) defaults.setValue(kDestinationURLKey, fallbackBookmark);
  return fallback;
}

QString QVSTalloryCommons::temporarySaveDirectory() {
  const QString path = QDir(customSaveDirectory()).filePath(kTemporaryFolderName);
  if (QDir().mkpath(path) || QFileInfo(path).isDir()) return path;
  // Never a fixed name in the shared /tmp: the fallback lies in the
  // per-user private folder.
  const QString privateDir = platform::privateTemporaryDirectory();
  if (privateDir.isEmpty()) return {};
  const QString fallback = QDir(privateDir).filePath(kTemporaryFolderName);
  return QDir().mkpath(fallback) ? fallback : QString();
}

QString QVSTalloryCommons::soundtrackDurationStringForTimeInterval(double seconds) {
  // Whole seconds first, as "%.0f" rounds them, then minutes and seconds.
  qint64 total = 0;
  if (!platform::parseInteger(platform::formatFixed(seconds, 0), &total)) total = 0;
  const bool negative = total < 0;
  const qint64 magnitude = negative ? -total : total;
  const qint64 minutes = magnitude / 60, rest = magnitude % 60;
  using platform::localizedFormat;
  using platform::localizedString;
  const QString minuteText = minutes == 1 ? localizedString(QStringLiteral("DurationOneMinute"), kStringTable)
                                          : localizedFormat(QStringLiteral("DurationMinutes"),
                                                            {QString::number(minutes)}, kStringTable);
  const QString secondText = rest == 1 ? localizedString(QStringLiteral("DurationOneSecond"), kStringTable)
                                       : localizedFormat(QStringLiteral("DurationSeconds"),
                                                         {QString::number(rest)}, kStringTable);
  // Zero units are left out, except a zero duration, which reads "0 seconds".
  QString text;
  if (minutes > 0 && rest > 0)
    text = localizedFormat(QStringLiteral("DurationMinutesAndSeconds"), {minuteText, secondText}, kStringTable);
  else if (minutes > 0)
    text = minuteText;
  else
    text = secondText;
  return negative ? QStringLiteral("-") + text : text;
}

QSizeF QVSTalloryCommons::sizeOfImageAtURL(const QString& path) {
  if (path.isEmpty()) return QSizeF(0, 0);
  if (!platform::types::conformsTo(platform::types::typeOfFile(path), platform::types::kImage))
    return QSizeF(0, 0);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    QVS_LOG(QStringLiteral("failed to calculate size for photo at url: %1").arg(path));
    return QSizeF(0, 0);
  }
  file.close();
  const auto source = platform::ImageSource::open(path);
  if (source && source->properties().pixelSize.isValid()) return QSizeF(source->properties().orientedPixelSize());
  // The header did not tell the size: decode the picture to learn it.
  const QImage image = source ? source->image() : QImage();
  if (image.isNull()) {
    QVS_LOG(QStringLiteral("file could not be read for determining dimensions, could not even load properties: %1")
                .arg(path));
    return QSizeF(0, 0);
  }
  return QSizeF(image.size());
}

QStringList QVSTalloryCommons::URLsOfApplicationsForOpeningFileURL(const QString& path) {
  if (path.isEmpty()) return {};
  QStringList result;
  for (const platform::ApplicationEntry& app : platform::applicationsForOpeningFile(path))
    if (!isOurOwnApplication(app)) result << app.desktopFile;
  std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
    return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
  });
  return result;
}

bool QVSTalloryCommons::isAtLeastYosemite() { return true; }
bool QVSTalloryCommons::supportsTouchBar() { return true; }
bool QVSTalloryCommons::isAtLeastElCapitan() { return true; }
bool QVSTalloryCommons::isAtLeastMavericks() { return true; }

bool QVSTalloryCommons::hasStartedAccessingSaveFolder() { return gAccessStarted.load(); }
