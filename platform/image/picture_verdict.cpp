#include "platform/image/picture_verdict.h"

#include <QMimeDatabase>
#include <cerrno>
#include <optional>

#include "platform/files/outside_file.h"
#include "platform/image/image_errors.h"
#include "platform/image/image_source.h"
#include "platform/strings/localized_strings.h"

namespace platform {
namespace {

// Small enough to cost little (a JPEG decodes at an eighth of its size),
// whole enough to read the picture's data to its end.
constexpr int kTrialSize = 64;

// "HEIF image": the kind of picture as the desktop names it.
QString kindName(const QString& format, const QString& readPath) {
  const QMimeDatabase mimes;
  QMimeType mime = mimes.mimeTypeForName(format == QLatin1String("svg") ? QStringLiteral("image/svg+xml")
                                                                         : QStringLiteral("image/") + format);
  if (!mime.isValid()) mime = mimes.mimeTypeForFile(readPath, QMimeDatabase::MatchContent);
  return mime.isValid() && !mime.isDefault() ? mime.comment() : QString();
}

PictureVerdict refused(const Error& error, QString reason) {
  PictureVerdict verdict;
  verdict.error = error;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

bool isPhotoFormat(const QString& format) {
  static const QStringList kTaken{QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("tiff"),
                                  QStringLiteral("raw"),  QStringLiteral("jp2"),  QStringLiteral("icns"),
                                  QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("ico"),
                                  QStringLiteral("cur")};
  return kTaken.contains(format);
}

PictureVerdict pictureVerdict(const QString& path) {
  Error error;
  {
    const std::optional<OutsideFile> file = path.isEmpty() ? std::nullopt : OutsideFile::open(path, &error);
    if (file && file->size() == 0) {
      setError(&error, QStringLiteral("image"), ENODATA, QStringLiteral("the file is empty (%1)").arg(path));
      return refused(error, localizedString(QStringLiteral("PictureVerdictEmpty")));
    }
  }
  const std::unique_ptr<ImageSource> source = ImageSource::open(path, &error);
  if (!source) return refused(error, imageErrorReason(error, path));
  const QString format = source->properties().format;
  if (!isPhotoFormat(format)) {
    setError(&error, QStringLiteral("image"), ENOTSUP,
             QStringLiteral("a picture of kind %1, not taken as a photo (%2)").arg(format, path));
    const std::optional<OutsideFile> file = OutsideFile::open(path);
    // Only the file the opener checked is read for its kind: a name never is.
    const QString kind = kindName(format, file ? file->procPath() : QString());
    return refused(error, kind.isEmpty() ? localizedString(QStringLiteral("ImportKindNotPhotoUnnamed"))
                                         : localizedFormat(QStringLiteral("ImportKindNotPhoto"), {kind}));
  }
  // Read through to its end: a picture cut short or damaged is refused here,
  // not shown blank and left out of the movie later.
  const QImage trial = source->thumbnail(kTrialSize, &error);
  if (trial.isNull()) return refused(error, imageErrorReason(error, path));
  PictureVerdict verdict;
  verdict.taken = true;
  verdict.orientedSize = source->properties().pixelSize.isValid() ? source->properties().orientedPixelSize()
                                                                  : source->image(&error).size();
  if (verdict.orientedSize.isEmpty()) return refused(error, imageErrorReason(error, path));
  return verdict;
}

}  // namespace platform
