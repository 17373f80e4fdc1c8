#include "service/qvsVimmerlyVideoCreator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>

#include "platform/bookmark/bookmark.h"
#include "platform/files/folder_claim.h"
#include "platform/files/move_file.h"
#include "platform/files/path_inside.h"
#include "platform/image/image_source.h"
#include "platform/ipc/partial_movie.h"
#include "platform/log/log.h"
#include "platform/media/movie_info.h"
#include "platform/strings/localized_strings.h"
#include "model/QVSTalloryCommons.h"
#include "model/QVSURLCategory.h"
#include "service/QVSCreationFailure.h"
#include "service/QVSFinalCombination.h"

namespace {

// Movie lengths read from a container and counted from photos agree to within
// a millisecond when they are the same.
constexpr double kLengthSlack = 1e-3;

QString resolved(const QByteArray& bookmark) {
  if (bookmark.isEmpty()) return {};
  return platform::resolveBookmark(bookmark);
}

// Whether at least one photo decodes. Every photo passed the header check of
// its import, but a file can still hold no picture that decodes, and a movie
// of black frames only is no movie. Stops at the first photo that decodes (a
// small decode) or at a cancel; otherwise error names the first failure.
bool anyPhotoDecodes(const QList<QVSPhotoPtr>& photos, const platform::CancelToken& cancel,
                     platform::Error* error) {
  constexpr int kProbeSize = 64;
  platform::Error first;
  for (const QVSPhotoPtr& photo : photos) {
    if (cancel.isCancelled()) return true;  // the job ends as cancelled
    if (!photo) continue;
    platform::Error e;
    if (photo->photoURL().isEmpty()) {
      // Its file was gone when the request was made: no path came across.
      if (!first.isSet())
        first = platform::Error{QStringLiteral("image"), ENOENT,
                                platform::localizedFormat(QStringLiteral("PhotoFileMissing"), {photo->title()})};
      continue;
    }
    if (!platform::decodeImage(photo->photoURL(), kProbeSize, &e).isNull()) return true;
    if (!first.isSet())
      first = e.isSet() ? e
                        : platform::Error{QStringLiteral("image"), 0,
                                          QStringLiteral("%1 cannot be decoded").arg(photo->photoURL())};
  }
  platform::setError(error, QStringLiteral("service"), first.code,
                     QStringLiteral("None of the photos can be decoded (%1).").arg(first.text()));
  return false;
}

}  // namespace

qvsVimmerlyVideoCreator::qvsVimmerlyVideoCreator(QVSServiceStageSet stages, QVSProgressSink progressSink,
                                                 QObject* parent)
    : QObject(parent), stages_(std::move(stages)), progressSink_(std::move(progressSink)) {}

qvsVimmerlyVideoCreator::~qvsVimmerlyVideoCreator() {
  setCancelled();
  if (jobThread_.joinable()) jobThread_.join();
}

void qvsVimmerlyVideoCreator::createStillMotionVideoWithPhotos(const QVSCreateArguments& arguments,
                                                     QVSVideoCreationReplyBlock reply) {
  if (started_) {
    QMetaObject::invokeMethod(
        this,
        [reply] {
          if (reply)
            reply({}, platform::Error{QStringLiteral("service"), 0,
                                      QStringLiteral("This connection has already made its movie.")},
                  false);
        },
        Qt::QueuedConnection);
    return;
  }
  started_ = true;
  running_ = true;
  reply_ = std::move(reply);

  if (arguments.photos.isEmpty()) {
    // Nothing to make: no folder is looked at and no lock is taken.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (reply_) reply_({}, std::nullopt, userCancelled_);
          running_ = false;
          emit runEnded();
        },
        Qt::QueuedConnection);
    return;
  }

  arguments_ = arguments;
  destinationURL_ = resolved(arguments.saveURL);
  if (destinationURL_.isEmpty()) destinationURL_ = QVSTalloryCommons::customSaveDirectory();
  temporaryURL_ = resolved(arguments.temporaryURL);
  if (temporaryURL_.isEmpty()) temporaryURL_ = QVSTalloryCommons::temporarySaveDirectory();
  documentPath_ = resolved(arguments.documentURL);

  sleepAssertion_.create(QStringLiteral("Vimmerly"),
                         platform::localizedString(QStringLiteral("VideoCreationIOPMAssertionSleepNotice")));

  // Started from the event loop, so that a cancel that came in with the
  // create call is seen before the first stage.
  QMetaObject::invokeMethod(
      this, [this] { jobThread_ = std::thread(&qvsVimmerlyVideoCreator::job, this); },
      Qt::QueuedConnection);
}

void qvsVimmerlyVideoCreator::cancelCreation() {
  userCancelled_ = true;
  setCancelled();
}

void qvsVimmerlyVideoCreator::job() {
  QElapsedTimer timer;
  timer.start();

  // A stage that gave nothing: its own error; none after the user's cancel;
  // otherwise (a stage that stopped without saying why) an error of ours, so
  // a failed run never looks like one that was merely cancelled.
  auto failure = [this](const platform::Error& e, const QString& stage) -> std::optional<platform::Error> {
    if (e.isSet()) return e;
    if (userCancelled_) return std::nullopt;
    return platform::Error{QStringLiteral("service"), 0,
                           QStringLiteral("%1 stopped without a result.").arg(stage)};
  };

  if (isCancelled()) {
    finish({}, failure({}, QStringLiteral("The run")));
    return;
  }
  // Claimed for the run: no other process's clean-up takes the folder away
  // while the stages work in it.
  const platform::ScopedFolderClaim temporaryClaim(temporaryURL_);

  // A movie name the disk cannot take is refused now, not after the run.
  platform::Error nameError;
  if (!QVSTalloryCommons::checkMovieFileName(destinationURL_, documentPath_, &nameError)) {
    QVS_LOG(nameError.text());
    finish({}, nameError);
    return;
  }

  // A partial movie left in the folder by a run that died goes now; the
  // folder is tried before anything is rendered: a movie that could not be
  // saved is told at once, not after the whole render.
  platform::ipc::removeAbandonedPartialMovies(destinationURL_);
  platform::Error folderError;
  if (!QVSCheckMovieFolder(destinationURL_, &folderError)) {
    finish({}, folderError);
    return;
  }

  platform::Error photosError;
  if (!anyPhotoDecodes(arguments_.photos, cancelToken(), &photosError)) {
    QVS_LOG(photosError.text());
    finish({}, photosError);
    return;
  }

  QString soundtrack;
  if (!arguments_.soundtracks.isEmpty()) {
    platform::Error e;
    soundtrack = stages_.finishedSoundtrack(*this, arguments_.soundtracks, arguments_.totalVideoDuration,
                                            arguments_.totalSoundtrackDuration,
                                            arguments_.shouldLoopSoundtrack, &e);
    if (soundtrack.isEmpty()) {
      finish({}, failure(e, QStringLiteral("The soundtrack assembly")));
      return;
    }
  }

  if (isCancelled()) {
    deleteAsset(soundtrack);
    finish({}, failure({}, QStringLiteral("The soundtrack assembly")));
    return;
  }

  // A project that fits its photos to its music keeps the music's length
  // when photos are left out: the photos that go in share it. Only when the
  // project says so (a request that does not say counts as fitted when the
  // lengths agree), and only when the photos were given that length: a
  // project of 3 s a photo keeps its 3 s, whatever its song lasts.
  const bool lengthsAgree =
      !soundtrack.isEmpty() && arguments_.totalSoundtrackDuration > 0 &&
      std::abs(arguments_.totalVideoDuration - arguments_.totalSoundtrackDuration) <= kLengthSlack;
  const bool fillsSoundtracks = lengthsAgree && arguments_.durationBasedOnSoundtrack.value_or(true);
  platform::Error videoError;
  QString video = stages_.video(*this, arguments_.photos, arguments_.quality, arguments_.shouldReduceBorders,
                                arguments_.durationPerPhoto, arguments_.desiredCodec, &videoError,
                                fillsSoundtracks ? arguments_.totalVideoDuration : 0.0);
  if (video.isEmpty() || isCancelled()) {
    deleteAsset(soundtrack);
    deleteAsset(video);
    finish({}, failure(videoError, QStringLiteral("The movie writer")));
    return;
  }

  // Photos left out make the movie shorter than the application counted:
  // the sound is assembled again for the movie that was made, so that it
  // ends (and fades out) with the last photo shown.
  if (!soundtrack.isEmpty() && !photosNotShown().isEmpty()) {
    media::MovieInfo made;
    if (media::readMovieInfo(video, &made) && made.duration > 0 &&
        made.duration < arguments_.totalVideoDuration - kLengthSlack) {
      platform::Error e;
      const QString shorter = stages_.finishedSoundtrack(*this, arguments_.soundtracks, made.duration,
                                                         arguments_.totalSoundtrackDuration,
                                                         arguments_.shouldLoopSoundtrack, &e);
      deleteAsset(soundtrack);
      soundtrack = shorter;
      if (soundtrack.isEmpty() || isCancelled()) {
        deleteAsset(soundtrack);
        deleteAsset(video);
        finish({}, failure(e, QStringLiteral("The soundtrack assembly")));
        return;
      }
    }
  }

  QString finalMovie;
  platform::Error finalError;
  if (!soundtrack.isEmpty()) {
    finalMovie = stages_.combine(*this, video, soundtrack, documentPath_, &finalError);
  } else {
    // No sound to add: the soundless movie is the movie. It is brought into
    // the save folder under a hidden name first (a copy when the temporary
    // folder lies on another disk) and then renamed, never over a file that
    // appeared in the meantime.
    const platform::ipc::PartialMovieClaim claim;
    const QString partial = QVSPartialMoviePath(URLForFinalVideoAtDocumentURL(documentPath_), claim.id());
    if (platform::moveFileWithoutReplacing(video, partial, &finalError))
      finalMovie = QVSMoveMovieIntoPlace(*this, partial, documentPath_, &finalError);
    else
      QVS_LOG(QStringLiteral("cannot move the movie into the save folder: %1").arg(finalError.text()));
  }

  if (isCancelled()) {
    deleteAsset(soundtrack);
    deleteAsset(video);
    deleteAsset(finalMovie);
    finish({}, failure(finalError, QStringLiteral("The final combination")));
    return;
  }

  if (!finalMovie.isEmpty()) {
    platform::Error bookmarkError;
    const QByteArray bookmark = platform::createBookmark(finalMovie, &bookmarkError);
    QVS_LOG(QStringLiteral("*!!* creation took %1 seconds").arg(timer.elapsed() / 1000.0, 0, 'f', 6));
    // A cancel may arrive after the check above; failure() then gives no
    // error, and the run ends as cancelled.
    if (bookmark.isEmpty())
      finish({}, failure(bookmarkError, QStringLiteral("The final movie")));
    else
      finish(bookmark, std::nullopt);
    return;
  }

  deleteAsset(soundtrack);
  deleteAsset(video);
  finish({}, failure(finalError, QStringLiteral("The final combination")));
}

void qvsVimmerlyVideoCreator::finish(const QByteArray& bookmark, std::optional<platform::Error> error) {
  const bool cancelled = bookmark.isEmpty() && userCancelled_;
  // Told in the user's words; the log has the library's text.
  if (error) error = QVSCreationFailure(*error, destinationURL_, arguments_.soundtracks, temporaryURL_);
  QMetaObject::invokeMethod(
      this,
      [this, bookmark, error, cancelled] {
        sleepAssertion_.release();
        if (jobThread_.joinable()) jobThread_.join();  // it ends right after handing this over
        if (reply_) reply_(bookmark, error, cancelled);
        running_ = false;
        emit runEnded();
      },
      Qt::QueuedConnection);
}

void qvsVimmerlyVideoCreator::reportProgress(const QVSProgressReport& report) {
  QMutexLocker lock(&progressMutex_);
  // A report still waiting when a newer one of the same stage comes is
  // dropped, so a fast stage never queues up calls to the application. The
  // last report of a stage is kept when the next stage's first one follows at
  // once: it is the one that fills the bar.
  if (!pendingProgress_.empty() && pendingProgress_.back().title == report.title)
    pendingProgress_.back() = report;
  else
    pendingProgress_.push_back(report);
  if (progressScheduled_) return;
  progressScheduled_ = true;
  QMetaObject::invokeMethod(this, &qvsVimmerlyVideoCreator::deliverProgress, Qt::QueuedConnection);
}

void qvsVimmerlyVideoCreator::deliverProgress() {
  std::vector<QVSProgressReport> reports;
  {
    QMutexLocker lock(&progressMutex_);
    reports.swap(pendingProgress_);
    progressScheduled_ = false;
  }
  if (!progressSink_) return;
  for (const QVSProgressReport& report : reports) progressSink_(report);
}

QString qvsVimmerlyVideoCreator::URLForFinalVideoAtDocumentURL(const QString& documentPath) {
  return QVSURLCategory::URLForNotOverridingURL(
      QDir(destinationURL_).filePath(QVSTalloryCommons::movieFileNameForProject(documentPath)));
}

void qvsVimmerlyVideoCreator::deleteAsset(const QString& path) {
  if (path.isEmpty() || temporaryURL_.isEmpty()) return;
  // Compared as canonical paths, folder by folder: a file only named like the
  // temporary folder, or reached through a link, is not inside it.
  const QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty()) return;  // nothing there (any more)
  if (!platform::isInsideFolder(file, temporaryURL_)) {
    QVS_LOG(QStringLiteral("kept %1: it is not inside the temporary folder").arg(path));
    return;
  }
  QFile f(file);
  if (!f.remove()) QVS_LOG(QStringLiteral("cannot remove %1: %2").arg(file, f.errorString()));
}
