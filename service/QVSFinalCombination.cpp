#include "service/QVSFinalCombination.h"

#include "platform/media/remuxer.h"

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

  const QString finalPath = context.URLForFinalVideoAtDocumentURL(documentPath);
  const auto outcome = media::remuxVideoWithAudio(
      videoPath, soundtrackPath, finalPath,
      [&](double fraction) {
        context.reportProgress({QString::fromLatin1(QVSFinalCombinationTitleWriting), movieIcon, true,
                                fraction, 1.0, QVSTimeIntervalNone});
        return !context.isCancelled();
      },
      error);
  return outcome == media::RemuxOutcome::Completed ? finalPath : QString();
}
