#include "platform/media/movie_player.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/log/log.h"
#include "platform/media/audio_asset.h"
#include "platform/media/audio_player.h"
#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_input.h"
#include "platform/media/media_error.h"
#include "platform/media/video_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace media {
namespace {

// Pictures decoded ahead of the clock. A slideshow's pictures last seconds,
// so a few are plenty; each holds only the fitted picture.
constexpr std::size_t kPicturesAhead = 3;
// How often the picture and the end are checked while playing.
constexpr int kPresentMilliseconds = 10;
// Decoding threads: a picture has seconds to be ready, and the window's
// sound and the rest of the application share the processor.
constexpr int kDecoderThreads = 2;

struct Picture {
  QImage image;
  double time = 0;          // seconds from the movie's start
  bool seekResult = false;  // the picture a seek landed on: shown at once
};

// What the thread found when it opened the movie.
struct OpenResult {
  bool ok = false;
  QString error;
  double duration = 0;
  AudioAssetPtr sound;  // null without a sound track
};

// Decodes the video track on its own thread into a short queue of fitted
// pictures. Everything under mutex_ is shared with the main thread; the
// FFmpeg contexts are the thread's alone.
class PictureDecoder {
 public:
  using Notify = std::function<void()>;

  PictureDecoder(QString path, QSize maxSize, Notify notify)
      : path_(std::move(path)), maxSize_(maxSize), notify_(std::move(notify)) {
    thread_ = std::thread([this] { run(); });
  }
  ~PictureDecoder() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  std::optional<OpenResult> openResult() {
    std::lock_guard lock(mutex_);
    return open_;
  }

  // Drops what was decoded and decodes from the picture in view at `seconds`.
  void seek(double seconds, quint64 generation) {
    {
      std::lock_guard lock(mutex_);
      seekTo_ = seconds;
      generation_ = generation;
      seekPending_ = true;
      atEnd_ = false;
      queue_.clear();
    }
    wake_.notify_all();
  }

  // The picture to show at `now`: a seek's picture at once, else the latest
  // whose time has come (older ones came too late and are dropped).
  // *drained: the movie's last picture has been taken.
  std::optional<Picture> take(double now, bool* drained) {
    std::optional<Picture> shown;
    {
      std::lock_guard lock(mutex_);
      while (!queue_.empty() && (queue_.front().seekResult || queue_.front().time <= now)) {
        const bool seekResult = queue_.front().seekResult;
        shown = std::move(queue_.front());
        queue_.pop_front();
        if (seekResult) break;
      }
      *drained = !seekPending_ && atEnd_ && queue_.empty();
    }
    if (shown) wake_.notify_all();
    return shown;
  }

 private:
  void run();
  bool openInput(OpenResult* result);
  // The next frame of the video track; false at its end or on an error.
  bool decodeNext(AVFrame* frame);
  QImage fitted(const AVFrame* frame);
  double secondsOf(const AVFrame* frame) const;
  // Queues a picture of `generation`; false when a newer seek has come.
  bool push(Picture picture, quint64 generation);

  const QString path_;
  const QSize maxSize_;
  const Notify notify_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<OpenResult> open_;
  std::deque<Picture> queue_;
  // The thread starts with a seek to the start, as generation 1.
  quint64 generation_ = 1;
  double seekTo_ = 0;
  bool seekPending_ = true;
  bool atEnd_ = false;
  bool quit_ = false;

  // The thread's own.
  InputFormatPtr input_;
  CodecContextPtr decoder_;
  PacketPtr packet_;
  SwsContext* scaler_ = nullptr;  // sws_getCachedContext's; freed at the thread's end
  int stream_ = -1;
  AVRational timeBase_{1, 1};
  qint64 startPts_ = 0;
  bool flushing_ = false;
};

bool PictureDecoder::openInput(OpenResult* result) {
  platform::Error error;
  input_ = openMediaInput(path_, &error);
  if (!input_) {
    result->error = error.text();
    return false;
  }
  int rc = avformat_find_stream_info(input_.get(), nullptr);
  const AVCodec* codec = nullptr;
  if (rc >= 0) rc = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (rc < 0 || !codec) {
    mediaFailure(&error, "av_find_best_stream", rc < 0 ? rc : AVERROR_DECODER_NOT_FOUND, path_);
    result->error = error.text();
    return false;
  }
  stream_ = rc;
  const AVStream* stream = input_->streams[stream_];
  timeBase_ = stream->time_base;
  startPts_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  decoder_.reset(avcodec_alloc_context3(codec));
  rc = decoder_ ? avcodec_parameters_to_context(decoder_.get(), stream->codecpar) : AVERROR(ENOMEM);
  if (rc >= 0) {
    decoder_->thread_count = kDecoderThreads;
    rc = avcodec_open2(decoder_.get(), codec, nullptr);
  }
  if (rc < 0) {
    mediaFailure(&error, "avcodec_open2", rc, path_);
    result->error = error.text();
    return false;
  }
  packet_ = makePacket();
  // Every other stream is skipped by the demuxer.
  for (unsigned i = 0; i < input_->nb_streams; ++i)
    if (int(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;

  if (input_->duration > 0) result->duration = double(input_->duration) / AV_TIME_BASE;
  else if (stream->duration > 0) result->duration = stream->duration * av_q2d(timeBase_);
  // The sound is played from its own reading of the file.
  platform::Error soundError;
  AudioAssetPtr sound = AudioAsset::open(path_, false, &soundError);
  if (sound && sound->hasAudioTrack()) result->sound = sound;
  result->ok = true;
  return true;
}

bool PictureDecoder::decodeNext(AVFrame* frame) {
  for (;;) {
    int rc = avcodec_receive_frame(decoder_.get(), frame);
    if (rc >= 0) return true;
    if (rc != AVERROR(EAGAIN)) return false;  // the end, or a broken stream
    if (flushing_) return false;
    rc = av_read_frame(input_.get(), packet_.get());
    if (rc < 0) {
      flushing_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);  // the end: drain the decoder
      continue;
    }
    if (packet_->stream_index == stream_) {
      rc = avcodec_send_packet(decoder_.get(), packet_.get());
      if (rc < 0 && rc != AVERROR(EAGAIN))
        QVS_LOG(QStringLiteral("a damaged picture in %1 was skipped").arg(path_));
    }
    av_packet_unref(packet_.get());
  }
}

double PictureDecoder::secondsOf(const AVFrame* frame) const {
  const qint64 pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (pts == AV_NOPTS_VALUE) return 0;
  return std::max(0.0, double(pts - startPts_) * av_q2d(timeBase_));
}

QImage PictureDecoder::fitted(const AVFrame* frame) {
  QSize size(frame->width, frame->height);
  if (maxSize_.isValid() && (size.width() > maxSize_.width() || size.height() > maxSize_.height()))
    size.scale(maxSize_, Qt::KeepAspectRatio);
  size = size.expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_RGB32);
  scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                 size.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!scaler_ || image.isNull()) return {};
  uint8_t* planes[1] = {image.bits()};
  const int strides[1] = {int(image.bytesPerLine())};
  sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  return image;
}

bool PictureDecoder::push(Picture picture, quint64 generation) {
  {
    std::lock_guard lock(mutex_);
    if (seekPending_ || generation != generation_) return false;
    queue_.push_back(std::move(picture));
  }
  notify_();
  return true;
}

void PictureDecoder::run() {
  OpenResult result;
  const bool ok = openInput(&result);
  {
    std::lock_guard lock(mutex_);
    open_ = result;
  }
  notify_();
  if (ok) {
    FramePtr frame = makeFrame();
    FramePtr candidate = makeFrame();  // while seeking: the last picture at or before the target
    bool seeking = false, haveCandidate = false, anyPicture = false;
    double target = 0;
    quint64 generation = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || seekPending_ || (!atEnd_ && queue_.size() < kPicturesAhead); });
        if (quit_) break;
        if (seekPending_) {
          seekPending_ = false;
          target = seekTo_;
          generation = generation_;
          seeking = true;
          haveCandidate = false;
          lock.unlock();
          // Back to the key picture at or before the target, then forward.
          const qint64 ts = startPts_ + qint64(std::floor(target / av_q2d(timeBase_)));
          av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD);
          avcodec_flush_buffers(decoder_.get());
          flushing_ = false;
        }
      }
      const bool got = decodeNext(frame.get());
      if (got) anyPicture = true;
      const double time = got ? secondsOf(frame.get()) : 0;
      if (seeking) {
        if (got && time <= target + 1e-6) {
          // Still at or before the target: the latest such picture is the
          // one in view there.
          av_frame_unref(candidate.get());
          av_frame_move_ref(candidate.get(), frame.get());
          haveCandidate = true;
          continue;
        }
        seeking = false;
        // The seek shows the picture in view at the target, or the first
        // one when the target lies before it. (A push refused for a newer
        // seek is simply dropped: the loop's top takes that seek.)
        if (haveCandidate) {
          push(Picture{fitted(candidate.get()), secondsOf(candidate.get()), true}, generation);
          av_frame_unref(candidate.get());
          if (got) push(Picture{fitted(frame.get()), time, false}, generation);
        } else if (got) {
          push(Picture{fitted(frame.get()), time, true}, generation);
        }
      } else if (got) {
        push(Picture{fitted(frame.get()), time, false}, generation);
      }
      if (got) {
        av_frame_unref(frame.get());
        continue;
      }
      // The end of the track (or a stream that stops decoding).
      if (!anyPicture) {
        QVS_LOG(QStringLiteral("no picture could be decoded from %1").arg(path_));
        std::lock_guard lock(mutex_);
        open_->ok = false;
        open_->error = QStringLiteral("no picture could be decoded from %1").arg(path_);
      }
      {
        std::lock_guard lock(mutex_);
        if (!seekPending_ && generation == generation_) atEnd_ = true;
      }
      notify_();
    }
  }
  sws_freeContext(scaler_);
  scaler_ = nullptr;
}

}  // namespace

struct MoviePlayer::Private {
  MoviePlayer* q = nullptr;
  QString path;
  std::unique_ptr<PictureDecoder> decoder;
  std::unique_ptr<AudioPlayer> sound;
  std::atomic<bool> notifyPending{false};
  QTimer presenter;

  bool open = false;
  bool failed = false;
  double duration = 0;
  bool playing = false;
  bool wantsToPlay = false;  // play() before the movie was open
  // The clock: the sound's time heard while it plays (soundDrives), else the
  // position at the last change plus the time since.
  bool soundDrives = false;
  double clockBase = 0;
  QElapsedTimer wall;
  double pausedAt = 0;
  quint64 generation = 1;  // the decoder's first
  QImage picture;
  double pictureTime = 0;

  double end() const { return duration > 0 ? duration : std::numeric_limits<double>::infinity(); }

  double position() const {
    if (!playing) return pausedAt;
    const double t = soundDrives ? sound->currentTime() : clockBase + wall.nsecsElapsed() / 1e9;
    return std::min(t, end());
  }

  void startClock(double at) {
    clockBase = at;
    wall.restart();
    // The sound leads while it has sound left to play from there.
    soundDrives = sound && at < sound->duration() - 1e-3;
    if (soundDrives) {
      sound->play();
    } else if (sound) {
      sound->pause();
    }
  }

  void notified() {
    notifyPending = false;
    if (!open && !failed) {
      const std::optional<OpenResult> result = decoder->openResult();
      if (!result) return;
      if (!result->ok) {
        fail(result->error);
        return;
      }
      finishOpening(*result);
    } else if (!failed) {
      // A movie without any picture is found out at the track's end.
      const std::optional<OpenResult> result = decoder->openResult();
      if (result && !result->ok) {
        fail(result->error);
        return;
      }
    }
    present();
  }

  void finishOpening(const OpenResult& result) {
    open = true;
    duration = result.duration;
    if (result.sound) {
      platform::Error error;
      sound = makeAudioPlayer(result.sound, &error);
      if (!sound) QVS_LOG(QStringLiteral("the movie plays without its sound: %1").arg(error.text()));
    }
    if (sound) {
      QObject::connect(sound.get(), &AudioPlayer::rateChanged, q, [this](double rate) {
        // The sound ended before the pictures: the clock runs on without it.
        if (rate == 0 && playing && soundDrives) {
          const double at = sound->currentTime();
          soundDrives = false;
          clockBase = at;
          wall.restart();
        }
      });
    }
    emit q->opened();
    if (wantsToPlay) q->play();
  }

  void fail(const QString& message) {
    if (failed) return;
    failed = true;
    presenter.stop();
    if (sound) sound->pause();
    const bool wasPlaying = playing;
    playing = false;
    QVS_LOG(message);
    if (wasPlaying) emit q->playingChanged(false);
    emit q->failed(message);
  }

  void present() {
    if (!open || failed) return;
    bool drained = false;
    const double now = position();
    if (std::optional<Picture> shown = decoder->take(now, &drained)) {
      if (!shown->image.isNull()) {
        picture = shown->image;
        pictureTime = shown->time;
        emit q->pictureChanged(picture, pictureTime);
      }
    }
    if (playing && drained && now >= end() - 1e-3) reachEnd();
    else if (playing && drained && !(duration > 0)) reachEnd();
  }

  void reachEnd() {
    pausedAt = duration > 0 ? duration : pictureTime;
    playing = false;
    presenter.stop();
    if (sound) sound->pause();
    emit q->playingChanged(false);
    emit q->reachedEnd();
  }
};

MoviePlayer::MoviePlayer(const QString& path, const QSize& maxPictureSize, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()) {
  d->q = this;
  d->path = path;
  d->presenter.setInterval(kPresentMilliseconds);
  d->presenter.setTimerType(Qt::PreciseTimer);
  connect(&d->presenter, &QTimer::timeout, this, [this] { d->present(); });
  Private* p = d.get();
  QPointer<MoviePlayer> self(this);
  // The thread's news reaches the main thread as one queued call at a time;
  // a call queued for a player that is gone is dropped with it.
  d->decoder = std::make_unique<PictureDecoder>(path, maxPictureSize, [p, self] {
    if (p->notifyPending.exchange(true)) return;
    QMetaObject::invokeMethod(
        self.data(), [p] { p->notified(); }, Qt::QueuedConnection);
  });
}

MoviePlayer::~MoviePlayer() {
  d->presenter.stop();
  d->decoder.reset();  // joins the thread
  d->sound.reset();
}

QString MoviePlayer::path() const { return d->path; }
bool MoviePlayer::isOpen() const { return d->open; }
double MoviePlayer::duration() const { return d->duration; }
bool MoviePlayer::hasSound() const { return bool(d->sound); }
double MoviePlayer::position() const { return d->position(); }
bool MoviePlayer::isPlaying() const { return d->playing; }
QImage MoviePlayer::picture() const { return d->picture; }
double MoviePlayer::pictureTime() const { return d->pictureTime; }

void MoviePlayer::play() {
  if (d->failed || d->playing) return;
  if (!d->open) {
    d->wantsToPlay = true;
    return;
  }
  d->wantsToPlay = false;
  if (d->duration > 0 && d->pausedAt >= d->duration - 1e-3) seek(0);
  d->playing = true;
  d->startClock(d->pausedAt);
  d->presenter.start();
  emit playingChanged(true);
  d->present();
}

void MoviePlayer::pause() {
  d->wantsToPlay = false;
  if (!d->playing) return;
  d->pausedAt = d->position();
  d->playing = false;
  d->presenter.stop();
  if (d->sound) d->sound->pause();
  emit playingChanged(false);
}

void MoviePlayer::seek(double seconds) {
  if (d->failed || !std::isfinite(seconds)) return;
  const double to = std::clamp(seconds, 0.0, d->duration > 0 ? d->duration : std::max(0.0, seconds));
  ++d->generation;
  d->decoder->seek(to, d->generation);
  d->pausedAt = to;
  if (d->sound) d->sound->seekToTime(to, 0, 0);
  if (d->playing) d->startClock(to);
}

}  // namespace media
