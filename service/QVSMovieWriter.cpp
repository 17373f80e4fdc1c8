#include "service/QVSMovieWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <malloc.h>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/media/movie_writer.h"
#include "service/QVSFrameCaption.h"
#include "service/QVSFrameGeometry.h"
#include "service/QVSFramePreparation.h"
#include "service/QVSFrameWorkerPool.h"
#include "service/QVSPhotoLeftOut.h"
#include "service/QVSServiceStages.h"
#include "service/QVSTimeEstimate.h"

namespace {

// Movie times are counted in 1/10000 s.
constexpr int kTimeScale = 10000;
// The writer starts once this many frames are ready (or all of them), or
// fewer large ones: the frames waiting take memory the workers could use.
constexpr int kHeadStart = 5;
constexpr qint64 kHeadStartBytes = qint64(32) << 20;

// The preparation's share of memory, less what the encoder keeps of its own
// (x264 its input pictures with the lookahead's quarter-size copies and the
// reference with its half-pixel planes, about 7 frames; mjpeg a copy with
// borders on each thread, about 2.5), counted in frames of the movie's size
// as measured at 2160p. Each codec counts frames more than that (4.5 for
// H.264, one for Photo-JPEG): the service's own process beside the render,
// and the application (or vimmerly-render) that drives it, take some 50 MiB
// more, and at 2160p H.264 the photos drawn from rows run several at once,
// each with its decoders and face search. At 2160p this leaves the
// preparation some 210 MiB for Photo-JPEG and 120 MiB for H.264, which keeps
// a render and its client together within 512 MiB (about 490 at most); at
// 1080p and below the budget stays as it was.
constexpr qint64 kPreparationShare = qint64(255) << 20;
constexpr double kH264HeldFrames = 11.5;
constexpr double kJpegHeldFrames = 3.5;

// Photo-JPEG's encoder threads. Fit frames above 1080p are cheap to prepare
// (no face search) and large to encode: the encoder is then the slowest step,
// and a third thread makes a 2160p render some 15 % faster (1.25-1.41 s
// against 1.06-1.19 s for 60 photos on 8 cores). Elsewhere a third thread
// gains nothing, and at 2160p with faces searched the preparation needs the
// memory it takes.
constexpr int kJpegThreads = 2;
constexpr int kJpegThreadsForLargeFitFrames = 3;
// What each thread beyond two holds, in frames of the movie's size (62 MB
// at 2160p, measured). Fit photos leave the preparation's share unused, so
// counting it costs them no speed.
constexpr double kJpegHeldFramesPerExtraThread = 5;

int jpegThreadsFor(QSize frame, bool reduceBorders) {
  return !reduceBorders && frame.height() > 1080 ? kJpegThreadsForLargeFitFrames : kJpegThreads;
}

qint64 budgetFor(media::VideoCodec codec, qint64 frameBytes, int jpegThreads) {
  const double held = codec == media::VideoCodec::H264
                          ? kH264HeldFrames
                          : kJpegHeldFrames + (jpegThreads - kJpegThreads) * kJpegHeldFramesPerExtraThread;
  return std::clamp(kPreparationShare - qint64(held * frameBytes), 2 * frameBytes,
                    std::max(2 * frameBytes, preparationBudget()));
}

// x264 encodes each frame on slice threads of its own and is the slowest
// step when no faces are searched: workers beyond what keeps it fed only take
// cores from those threads (60 photos fit at 1080p on 8 cores: 0.87-0.99 s
// on 3 or 4 workers, 0.95-1.24 s on 6). With faces searched, or with
// Photo-JPEG, the preparation is the slowest step and takes every worker.
int workersFor(media::VideoCodec codec, bool reduceBorders) {
  const int all = QVSFrameWorkerPool::workerCount();
  if (codec != media::VideoCodec::H264 || reduceBorders) return all;
  return std::min(all, std::max(2, QThread::idealThreadCount() / 2));
}

qint64 ticksAt(int index, double secondsPerPhoto) {
  return std::llround(index * secondsPerPhoto * kTimeScale);
}

}  // namespace

int headStartFrames(qint64 frameBytes, int count, int workers) {
  const qint64 most = std::max(1, std::min({kHeadStart, count, workers}));
  return int(std::clamp<qint64>(kHeadStartBytes / std::max<qint64>(1, frameBytes), 1, most));
}

FrameAppender::FrameAppender(media::MovieWriter& writer, const platform::CancelToken& cancel,
                             std::function<void(const Item&)> appended,
                             std::function<void()> released)
    : writer_(writer),
      cancel_(cancel),
      appended_(std::move(appended)),
      released_(std::move(released)),
      cancelWake_(cancel.onCancel([this] {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
      })),
      thread_([this] { run(); }) {}

FrameAppender::~FrameAppender() { abort(); }

bool FrameAppender::ending() const { return aborted_ || cancel_.isCancelled(); }

bool FrameAppender::push(Item item, platform::Error* error) {
  std::unique_lock lock(mutex_);
  while (queue_.size() >= kQueued && !failed_ && !ending()) changed_.wait(lock);
  if (failed_) {
    if (error) *error = error_;
    return false;
  }
  if (ending()) return false;
  queue_.push_back(std::move(item));
  changed_.notify_all();
  return true;
}

bool FrameAppender::finish(platform::Error* error) {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  if (failed_ && error) *error = error_;
  return !failed_;
}

void FrameAppender::abort() {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  queue_.clear();
}

void FrameAppender::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      while (queue_.empty() && !closing_ && !ending()) changed_.wait(lock);
      if (ending() || queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    platform::Error error;
    const bool appended = writer_.appendFrame(std::move(item.frame), item.pts, item.duration, &error);
    if (released_) released_();
    if (!appended) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      error_ = error;
      changed_.notify_all();
      return;
    }
    appended_(item);
  }
}

namespace {

// The rendering stage's bar and time estimate: one for the stage, whatever
// the number of passes it takes. Frames are counted as they are appended (on
// the appender's thread) or, in a pass that will be made again, as they are
// taken without being encoded (on the writing thread); each count sends a
// report.
//
// The bar counts frames: the frames done so far of the frames expected.
// Expected frames fall as photos are left out (the bar moves on); when they
// rise (a fitted movie that has to be made again), the bar goes on from where
// it stands and fills over the frames still to come, so it never goes back.
class RenderingProgress {
 public:
  RenderingProgress(QVSRendererContext& context, int expected, qint64 totalFileSize)
      : context_(context),
        expected_(expected),
        estimate_(expected, QThread::idealThreadCount(), totalFileSize) {}

  // The estimate measures from the first frame's start (once).
  void startClock() {
    std::lock_guard lock(mutex_);
    if (!clock_.isValid()) clock_.start();
  }
  int done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  void expect(int frames) {
    std::lock_guard lock(mutex_);
    if (frames == expected_) return;
    if (frames > expected_ || rebased_) {
      baseFraction_ = expected_ > 0 ? shownLocked() / expected_ : 1.0;
      baseDone_ = done_;
      rebased_ = true;
    }
    expected_ = frames;
    estimate_.setPhotoCount(frames);
  }
  void frameDone(qint64 readBytes, const QVSProgressImage& icon) {
    std::lock_guard lock(mutex_);
    ++done_;
    const double remaining =
        estimate_.timeRemaining(done_ - 1, readBytes, clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0);
    if (context_.isCancelled()) return;
    context_.reportProgress(QVSProgressReport{QStringLiteral("VideoCreationTitleRenderingVideo"), icon, true,
                                              shownLocked(), double(expected_), remaining});
  }

 private:
  // Frames shown as done, of expected_.
  double shownLocked() const {
    if (!rebased_) return done_;
    const double left = expected_ - baseDone_;
    if (left <= 0) return expected_;
    const double base = baseFraction_ * expected_;
    return std::min(double(expected_), base + (expected_ - base) * (done_ - baseDone_) / left);
  }

  QVSRendererContext& context_;
  mutable std::mutex mutex_;
  int expected_;
  int done_ = 0;
  bool rebased_ = false;
  double baseFraction_ = 0;
  int baseDone_ = 0;
  QVSTimeEstimate estimate_;
  QElapsedTimer clock_;
};

// How a pass of the stage ended.
enum class PassEnd {
  Written,  // the movie is complete
  Again,    // photos were left out of a movie that fills a length: made again without them
  Stopped,  // cancelled or failed (the run is cancelled; the error set on a failure)
};

struct PassSettings {
  QSize frameSize;
  media::VideoCodec codec = media::VideoCodec::PhotoJPEG;
  bool reduceBorders = true;
  double durationPerPhoto = 0;
  QString outputPath;
  // A photo left out means the pass is made again (its time is shared out):
  // the frames after it are prepared, so every photo left out is known, but
  // no longer encoded.
  bool againWhenLeftOut = false;
};

// One pass: the photos of `list`, each shown durationPerPhoto seconds, into
// settings.outputPath. Photos whose files hold no picture are marked in
// *leftOut (one entry per photo of `list`).
PassEnd writePass(QVSRendererContext& context, const QList<QVSPhotoPtr>& list, const PassSettings& settings,
                  RenderingProgress& progress, QList<bool>* leftOut, platform::Error* error) {
  const QSize frameSize = settings.frameSize;
  const media::VideoCodec codec = settings.codec;
  const bool reduceBorders = settings.reduceBorders;
  const double durationPerPhoto = settings.durationPerPhoto;
  const int count = list.size();
  *leftOut = QList<bool>(count, false);

  platform::Error writerError;
  // The encoder is opened once the workers are on their first photos.
  std::unique_ptr<media::MovieWriter> writer =
      media::MovieWriter::forFrames(settings.outputPath, codec, frameSize, kTimeScale, &writerError);
  if (!writer) {
    QVS_LOG(QStringLiteral("could not create assetWriter: %1").arg(writerError.text()));
    if (error) *error = writerError;
    return PassEnd::Stopped;
  }
  const int jpegThreads = jpegThreadsFor(frameSize, reduceBorders);
  writer->setJpegThreads(jpegThreads);
  writer->setFrameDuration(ticksAt(1, durationPerPhoto));  // the level follows the real frame rate

  const qint64 frameBytes = qint64(frameSize.width()) * frameSize.height() * 3 / 2;
  // What each photo holds while it is prepared (a large JPEG's header says
  // whether it is drawn from rows): read by a thread of its own ahead of the
  // workers, or by the worker that needs it first, so that no photo's
  // header is read before the first frame is started, whatever the count.
  // (Declared before the workers, it outlives them.)
  std::vector<std::atomic<qint64>> costs(count);
  for (std::atomic<qint64>& cost : costs) cost.store(-1, std::memory_order_relaxed);
  const auto costOf = [&](int index) {
    qint64 cost = costs[index].load();
    if (cost < 0) costs[index].store(cost = preparationBytes(*list.at(index), frameSize, reduceBorders));
    return cost;
  };
  const int workers = workersFor(codec, reduceBorders);
  const int headStart = headStartFrames(frameBytes, count, workers);
  QVSFrameWorkerPool preparation(context, workers);
  const media::MovieWriter& target = *writer;
  // The first frame carries the caption, whose picture takes tens of
  // milliseconds to draw at 2160p: it is drawn beside the first photos'
  // decoding rather than after the first one's. (Joined before the run lets
  // the picture go.)
  std::jthread captionDrawing([frameSize] { sharedCaptionOverlay(frameSize, nullptr); });
  std::jthread costing([&](std::stop_token stop) {
    for (int i = 0; i < count && !stop.stop_requested() && !context.isCancelled(); ++i) costOf(i);
  });
  preparation.start(
      count, [&](int index) { return prepareFrame(*list.at(index), target, reduceBorders, index, count); },
      costOf, budgetFor(codec, frameBytes, jpegThreads), frameBytes);

  // Frames this pass will have: a photo whose file turns out to hold no
  // picture is left out (its record says so), and the frames after it move
  // up into its time. A pass to be made again counts its frames twice.
  const int before = progress.done();
  int frames = count;
  bool again = false;
  const auto expectFrames = [&] { progress.expect(before + frames * (again ? 2 : 1)); };
  expectFrames();
  FrameAppender appender(
      *writer, context.cancelToken(),
      [&](const FrameAppender::Item& item) { progress.frameDone(item.readBytes, item.icon); },
      [&preparation] { preparation.frameReleased(); });

  // Ends the pass without a movie: the file goes, and the run counts as
  // cancelled so the remaining work stops.
  auto abandon = [&](const platform::Error* cause) {
    appender.abort();
    preparation.stop();
    writer->cancelWriting();
    context.setCancelled();
    if (cause && error) *error = *cause;
    return PassEnd::Stopped;
  };

  if (!writer->open(&writerError)) {
    QVS_LOG(QStringLiteral("could not create assetWriter: %1").arg(writerError.text()));
    return abandon(&writerError);
  }
  if (!preparation.waitForHeadStart(headStart)) return abandon(nullptr);

  progress.startClock();
  int appended = 0;
  for (int i = 0; i < count; ++i) {
    std::optional<QVSFrameRecord> record = preparation.takeRecord(i);
    if (!record || context.isCancelled()) return abandon(nullptr);
    if (record->unreadable) {
      preparation.frameReleased();
      --frames;
      (*leftOut)[i] = true;
      again = again || settings.againWhenLeftOut;
      expectFrames();
      continue;
    }
    if (again) {
      // This movie is made again: the frame only had to show that its photo
      // decodes.
      preparation.frameReleased();
      progress.frameDone(record->readBytes, record->icon);
      continue;
    }

    platform::Error appendError;
    FrameAppender::Item item;
    item.frame = std::move(record->buffer);
    if (!item.frame) item.frame = writer->blackFrame(&appendError);
    item.pts = ticksAt(appended, durationPerPhoto);
    item.duration = ticksAt(appended + 1, durationPerPhoto) - item.pts;
    item.index = appended++;
    item.readBytes = record->readBytes;
    item.icon = std::move(record->icon);
    if (!item.frame) {
      QVS_LOG(appendError.text());
      return abandon(&appendError);
    }
    if (!appender.push(std::move(item), &appendError)) {
      if (!appendError.isSet()) return abandon(nullptr);  // cancelled
      QVS_LOG(appendError.text());
      return abandon(&appendError);
    }
  }
  if (frames == 0) {
    platform::Error none;
    platform::setError(&none, "service", 0, QStringLiteral("none of the photos could be read"));
    QVS_LOG(none.text());
    return abandon(&none);
  }
  if (again) {
    appender.abort();
    preparation.stop();
    writer->cancelWriting();
    return context.isCancelled() ? PassEnd::Stopped : PassEnd::Again;
  }
  platform::Error appendError;
  if (!appender.finish(&appendError)) {
    QVS_LOG(appendError.text());
    return abandon(&appendError);
  }
  if (context.isCancelled()) return abandon(nullptr);

  preparation.stop();
  context.reportProgress(QVSProgressReport{QStringLiteral("VideoCreationTitleWritingVideo"),
                                           QVSProgressImage{QStringLiteral("mov"), {}}, false, 0, 0,
                                           QVSTimeIntervalNone});
  platform::Error finishError;
  if (!writer->finishWriting(&finishError)) {
    QVS_LOG(finishError.text());
    context.setCancelled();
    if (error) *error = finishError;
    return PassEnd::Stopped;
  }
  return PassEnd::Written;
}

bool validDuration(double durationPerPhoto, qsizetype count) {
  // Every frame needs at least one tick, and the movie's last time must fit
  // the 64-bit clock.
  return durationPerPhoto * kTimeScale >= 1.0 && std::isfinite(durationPerPhoto) &&
         durationPerPhoto * kTimeScale * double(count + 1) <= 9e15;
}

}  // namespace

QString videoWithPhotos(QVSRendererContext& context, const QList<QVSPhotoPtr>& photos,
                        qint64 quality, bool reduceBorders, double durationPerPhoto,
                        const QString& desiredCodec, platform::Error* error, double fillDuration) {
  if (photos.isEmpty()) return {};
  // Pictures of several megabytes are made on one thread and freed on
  // another. glibc would keep such blocks in its per-thread arenas once its
  // adaptive threshold has grown, and the process would keep growing; served
  // straight from mmap they go back to the system when freed. The service
  // process exists to render, so this process-wide setting is ours to make.
  static std::once_flag allocatorTuned;
  std::call_once(allocatorTuned, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
  const bool fills = fillDuration > 0 && std::isfinite(fillDuration);
  if (!validDuration(durationPerPhoto, photos.size()) ||
      (fills && !validDuration(fillDuration / double(photos.size()), photos.size()))) {
    platform::setError(error, "service", 0,
                       QStringLiteral("invalid duration per photo: %1").arg(durationPerPhoto));
    QVS_LOG(error ? error->text() : QStringLiteral("invalid duration per photo"));
    return {};
  }

  qint64 totalFileSize = 0;
  QList<QVSPhotoPtr> failedPhotos;
  const QSize frameSize =
      videoSizeForQuality(context, quality, photos, &totalFileSize, &failedPhotos);
  if (frameSize.isEmpty()) return {};  // cancelled while sizing

  QList<QVSPhotoPtr> renderList = photos;
  for (const QVSPhotoPtr& failed : failedPhotos) renderList.removeAll(failed);
  // The photos left out, whichever step or pass finds them, are named to the
  // user in movie order once the stage ends (the run replies with them).
  QList<QVSPhotoPtr> leftOutPhotos = failedPhotos;
  const auto noteLeftOut = qScopeGuard([&] {
    QList<platform::ipc::PhotoLeftOut> leftOut;
    for (const QVSPhotoPtr& photo : photos)
      if (photo && leftOutPhotos.contains(photo)) leftOut << QVSPhotoLeftOut(*photo);
    if (!leftOut.isEmpty()) context.notePhotosNotShown(leftOut);
  });
  if (renderList.isEmpty()) {
    platform::setError(error, "service", 0, QStringLiteral("none of the photos could be read"));
    QVS_LOG(QStringLiteral("none of the photos could be read"));
    return {};
  }

  // Made inside the run's temporary folder only: one that went during the
  // run (with the movie's folder holding it) is not made again.
  const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString folder = QDir(context.temporaryURL()).filePath(name);
  if (!QDir(context.temporaryURL()).mkdir(name)) {
    platform::setError(error, "file", QFileInfo(context.temporaryURL()).isDir() ? EIO : ENOENT,
                       QStringLiteral("could not create %1").arg(folder));
    QVS_LOG(QStringLiteral("could not create temporary dir"));
    return {};
  }

  // The caption is drawn once for the run's caption frames; it goes with the
  // stage (declared before the passes, it outlives their workers).
  const auto captionRelease = qScopeGuard(releaseSharedCaptionOverlay);
  prepareCaptionFont();  // once, before the workers race for it

  PassSettings settings;
  settings.frameSize = frameSize;
  settings.codec = media::videoCodecForName(desiredCodec);
  settings.reduceBorders = reduceBorders;
  settings.outputPath = QDir(folder).filePath(QStringLiteral("videoWithoutSound.mov"));
  // A movie that fills a length (a project fitted to its music) shares it
  // among the photos it shows: those whose files are gone are known now; a
  // photo found to hold no picture while the frames are made has the pass
  // made again without it (the frame size stays the one chosen for all).
  const auto share = [&] {
    settings.durationPerPhoto = fills ? fillDuration / double(renderList.size()) : durationPerPhoto;
    if (fills && renderList.size() < photos.size())
      QVS_LOG(QStringLiteral("%1 of %2 photos go into the movie: each is shown %3 s to fill its %4 s")
                  .arg(renderList.size())
                  .arg(photos.size())
                  .arg(settings.durationPerPhoto, 0, 'f', 3)
                  .arg(fillDuration, 0, 'f', 3));
  };
  share();
  settings.againWhenLeftOut = fills;

  QElapsedTimer clock;
  clock.start();
  RenderingProgress progress(context, renderList.size(), totalFileSize);
  for (;;) {
    QList<bool> leftOut;
    const PassEnd end = writePass(context, renderList, settings, progress, &leftOut, error);
    for (qsizetype i = 0; i < renderList.size(); ++i)
      if (leftOut.at(i)) leftOutPhotos << renderList.at(i);
    if (end == PassEnd::Stopped) return {};
    if (end == PassEnd::Written) break;
    QList<QVSPhotoPtr> shown;
    for (qsizetype i = 0; i < renderList.size(); ++i)
      if (!leftOut.at(i)) shown << renderList.at(i);
    renderList = shown;
    share();
    // The second pass is the last: a photo that fails only then is left out
    // without its time being shared again.
    settings.againWhenLeftOut = false;
  }
  QVS_LOG(QStringLiteral("*!!* raw video file creation took %1 seconds")
              .arg(clock.elapsed() / 1000.0, 0, 'f', 6));
  return settings.outputPath;
}
