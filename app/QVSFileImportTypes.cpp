#include "app/QVSFileImportTypes.h"

#include <QMimeDatabase>

#include "model/QVSAudioWaveImage.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

namespace QVSFileImportTypes {
namespace t = platform::types;

const QStringList& imageTypes() {
  static const QStringList types{t::kJPEG, t::kPNG,  t::kTIFF, t::kCameraRawImage, t::kJPEG2000,
                                 t::kICNS, t::kGIF,  t::kBMP,  t::kICO};
  return types;
}

const QStringList& audioTypes() { return QVSAudioWaveImage::supportedAudioTypes(); }

namespace {
bool conformsToOneOf(const QString& type, const QStringList& parents) {
  if (type.isEmpty()) return false;
  for (const QString& parent : parents)
    if (t::conformsTo(type, parent)) return true;
  return false;
}
}  // namespace

bool typeIsSupportedImageType(const QString& type) { return conformsToOneOf(type, imageTypes()); }
bool typeIsSupportedAudioType(const QString& type) { return conformsToOneOf(type, audioTypes()); }
bool typeIsProject(const QString& type) { return t::conformsTo(type, t::kVimmerlyProject); }

namespace {
// The kind of file as the desktop names it ("FLAC audio"), from the shared
// MIME database; empty when it has no name for it.
QString kindName(const QString& type) {
  const QString mimeName = t::mimeTypeForType(type);
  if (mimeName.isEmpty()) return {};
  const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeName);
  return mime.isValid() ? mime.comment() : QString();
}

QString withKind(const QString& key, const QString& type) {
  const QString kind = kindName(type);
  return kind.isEmpty() ? platform::localizedString(key + QStringLiteral("Unnamed"))
                        : platform::localizedFormat(key, {kind});
}
}  // namespace

QString reasonTypeNotTaken(const QString& type, bool acceptPhotos, bool acceptAudio) {
  if (acceptAudio && t::conformsTo(type, t::kAudio) && !typeIsSupportedAudioType(type))
    return withKind(QStringLiteral("ImportKindNotSoundtrack"), type);
  if (acceptPhotos && t::conformsTo(type, t::kImage) && !typeIsSupportedImageType(type))
    return withKind(QStringLiteral("ImportKindNotPhoto"), type);
  if (acceptPhotos && acceptAudio) return platform::localizedString(QStringLiteral("ImportKindNeitherPhotoNorMusic"));
  if (acceptPhotos) return platform::localizedString(QStringLiteral("ImportKindNoPhoto"));
  return platform::localizedString(QStringLiteral("ImportKindNoMusic"));
}

}  // namespace QVSFileImportTypes
