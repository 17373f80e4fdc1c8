#include "model/QVSCreationRequest.h"

#include <QFileInfo>
#include <cmath>

#include "platform/bookmark/bookmark.h"
#include "platform/strings/localized_strings.h"

namespace QVSCreationRequest {

namespace {

const QString kDomain = QStringLiteral("create");

bool positiveFinite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

QString codecForDesiredCodec(const QVariant& value) {
  // Read as an unsigned integer the way the setting always was: only an
  // exact 1 asks for H.264.
  bool ok = false;
  const qulonglong n = value.toULongLong(&ok);
  return ok && n == 1 ? kCodecH264 : kCodecJPEG;
}

QVSSoundtrackPtr firstUnreadableSoundtrack(const QVSCurrentDocument& document) {
  for (const QVSSoundtrackPtr& soundtrack : document.soundtracks())
    if (!soundtrack || !positiveFinite(soundtrack->duration())) return soundtrack;
  return nullptr;
}

std::optional<platform::ipc::CreateRequest> requestForDocument(const QVSCurrentDocument& document,
                                                               const QString& codec, const QString& saveFolder,
                                                               const QString& temporaryFolder,
                                                               platform::Error* error) {
  if (document.photos().isEmpty()) {
    platform::setError(error, kDomain, NoPhotos, platform::localizedString(QStringLiteral("CreateErrorNoPhotos")));
    return std::nullopt;
  }
  // A soundtrack that cannot be read measures NaN, which every later check
  // lets through and every duration sent would carry.
  for (const QVSSoundtrackPtr& soundtrack : document.soundtracks()) {
    if (soundtrack && positiveFinite(soundtrack->duration())) continue;
    const QString name = soundtrack ? QFileInfo(soundtrack->soundtrackURL()).fileName() : QString();
    platform::setError(error, kDomain, UnreadableSoundtrack,
                       platform::localizedFormat(QStringLiteral("CreateErrorSoundtrackUnreadable"), {name}));
    return std::nullopt;
  }
  const double perPhoto = document.effectiveDurationPerPhoto();
  if (!positiveFinite(perPhoto)) {
    platform::setError(error, kDomain, BadDuration,
                       platform::localizedString(QStringLiteral("CreateErrorBadDuration")));
    return std::nullopt;
  }

  platform::Error bookmarkError;
  const QByteArray save = platform::createBookmark(saveFolder, &bookmarkError);
  const QByteArray temporary =
      save.isEmpty() ? QByteArray() : platform::createBookmark(temporaryFolder, &bookmarkError);
  if (save.isEmpty() || temporary.isEmpty() || !QFileInfo(saveFolder).isDir() ||
      !QFileInfo(temporaryFolder).isDir()) {
    platform::setError(error, kDomain, NoFolder,
                       platform::localizedFormat(QStringLiteral("CreateErrorNoFolder"),
                                                 {save.isEmpty() ? saveFolder : temporaryFolder}));
    return std::nullopt;
  }

  platform::ipc::CreateRequest request;
  for (const QVSPhotoPtr& photo : document.photos()) request.photos << platform::ArchiveValue(photo->encodeWithCoder());
  for (const QVSSoundtrackPtr& soundtrack : document.soundtracks())
    request.soundtracks << platform::ArchiveValue(soundtrack->encodeWithCoder());
  request.totalVideoDuration = perPhoto * double(document.photos().size());
  request.totalSoundtrackDuration = document.durationOfSoundtracks();
  request.shouldLoopSoundtrack = document.shouldLoopSoundtrack();
  request.durationPerPhoto = perPhoto;
  // The choice itself, not a guess from the lengths: a project that is not
  // fitted keeps its seconds per photo even when its lengths happen to agree.
  request.durationBasedOnSoundtrack = document.durationBasedOnSoundtrack() && !document.soundtracks().isEmpty();
  request.desiredCodec = codec.isEmpty() ? kCodecJPEG : codec;
  request.quality = document.quality();
  request.shouldReduceBorders = document.reduceBorders();
  // A package saved and then removed sends no bookmark: the movie is then
  // named like an untitled project's rather than the run failing.
  if (!document.fileURL().isEmpty()) request.documentURL = platform::createBookmark(document.fileURL());
  request.saveURL = save;
  request.temporaryURL = temporary;
  return request;
}

}  // namespace QVSCreationRequest
