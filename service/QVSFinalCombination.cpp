#include "service/QVSFinalCombination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/files/file_names.h"
#include "platform/files/move_file.h"
#include "platform/ipc/partial_movie.h"
#include "platform/log/log.h"
#include "platform/media/remuxer.h"

QString QVSPartialMoviePath(const QString& finalPath, const QString& id) {
  const QFileInfo info(finalPath);
  // The movie's own name is shortened as far as the disk's limit asks: a
  // name that fits (up to 255 bytes) must not fail for its hidden twin.
  const int room = platform::maximumFileNameBytes(info.absolutePath()) -
                   platform::fileNameBytes(platform::ipc::partialMovieFileName(QString(), id));
  return info.dir().filePath(
      platform::ipc::partialMovieFileName(platform::textCutToBytes(info.fileName(), room), id));
}

QString QVSMoveMovieIntoPlace(QVSRendererContext& context, const QString& partialPath,
                              const QString& documentPath, platform::Error* error) {
  platform::Error moveError;
  // Another program may take the free name between the choice and the rename.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString target = context.URLForFinalVideoAtDocumentURL(documentPath);
    moveError = {};
    if (platform::moveFileWithoutReplacing(partialPath, target, &moveError)) return target;
    if (moveError.code != EEXIST) break;
  }
  QVS_LOG(QStringLiteral("cannot give the movie its name: %1").arg(moveError.text()));
  QFile::remove(partialPath);
  if (error) *error = moveError;
  return {};
}

// Blocks the job's thread while the streams are copied. A cancel is noticed at
// the next progress step; the remuxer then removes what it wrote, so neither a
// cancel nor a failure leaves a partial movie in the save folder, and the file
// is created exclusively, so nothing already there is overwritten.
QString movieByCombiningVideo(QVSRendererContext& context, const QString& videoPath,
                              const QString& soundtrackPath, const QString& documentPath,
                              platform::Error* error) {
  if (videoPath.isEmpty() || soundtrackPath.isEmpty()) return {};

  const QVSProgressImage movieIcon{QStringLiteral("mov"), {}};
  context.reportProgress({QString::fromLatin1(QVSFinalCombinationTitleCompositing), movieIcon, true, 0, 1.0,
                          QVSTimeIntervalNone});
  if (context.isCancelled()) return {};

  // Claimed while the partial movie may exist: should this process die, the
  // file is known to be left over and the client removes it.
  const platform::ipc::PartialMovieClaim claim;
  const QString partialPath = QVSPartialMoviePath(context.URLForFinalVideoAtDocumentURL(documentPath), claim.id());
  platform::Error remuxError;
  const auto outcome = media::remuxVideoWithAudio(
      videoPath, soundtrackPath, partialPath,
      [&](double fraction) {
        context.reportProgress({QString::fromLatin1(QVSFinalCombinationTitleWriting), movieIcon, true,
                                fraction, 1.0, QVSTimeIntervalNone});
        return !context.isCancelled();
      },
      &remuxError);
  if (outcome == media::RemuxOutcome::Failed) {
    QVS_LOG(QStringLiteral("writing failed: %1").arg(remuxError.text()));
    if (error) *error = remuxError;
  }
  if (outcome != media::RemuxOutcome::Completed) return {};
  if (context.isCancelled()) {
    QFile::remove(partialPath);
    return {};
  }
  return QVSMoveMovieIntoPlace(context, partialPath, documentPath, error);
}
