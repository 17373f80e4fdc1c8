#pragma once
// A QuickTime movie writer: one video track, frames appended in presentation
// order with explicit times and durations, laid out for progressive playback
// (the movie header before the media data).
//
// Threads: convertImage() may be called from any number of threads at once
// (frame preparation converts on its workers, so the writing thread only
// encodes). open(), appendFrame(), finishWriting() and cancelWriting() belong
// to one thread at a time (the writing thread).
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

#include "platform/core/error.h"
#include "platform/media/video_frame.h"

namespace media {

enum class VideoCodec {
  H264,       // libx264, tag 'avc1'
  PhotoJPEG,  // mjpeg, tag 'jpeg'
};

// "h264" gives H264; "jpeg", empty and anything else give PhotoJPEG.
VideoCodec videoCodecForName(const QString& name);

class MovieWriter {
 public:
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Opens `path` for writing (an existing file is replaced: callers pass a
  // fresh path). Times are counted in 1/timeScale seconds. Null with the
  // error set when the encoder or the file cannot be opened.
  [[nodiscard]] static std::unique_ptr<MovieWriter> create(const QString& path, VideoCodec codec,
                                                           QSize frameSize, int timeScale,
                                                           platform::Error* error);
  // A writer that makes frames (newFrame(), convertRows(), convertImage(),
  // blackFrame()) but writes nothing until open(): opening an encoder takes
  // tens of milliseconds (x264 most), which a caller may spend preparing its
  // first frames instead. Null with the error set on an invalid size or time
  // scale.
  [[nodiscard]] static std::unique_ptr<MovieWriter> forFrames(const QString& path, VideoCodec codec,
                                                              QSize frameSize, int timeScale,
                                                              platform::Error* error);
  // Photo-JPEG: how many frames are encoded at once, each on a thread of its
  // own holding its frames and buffers (some 60 MB a thread at 2160p). Two
  // unless set; takes effect at open(). H.264 ignores it (x264 picks its
  // own slice threads).
  void setJpegThreads(int threads);
  // How long a frame is shown, in ticks, when the frames come at a steady
  // rate: the encoder is told that rate (timeScale / ticks frames a second).
  // H.264 names in each movie the decoding speed a player needs (its level)
  // from the frame size and this rate, and players with a limit (televisions,
  // phones, hardware decoders) refuse a movie above theirs. One second unless
  // set; takes effect at open().
  void setFrameDuration(qint64 ticks);
  // Opens the encoder and the file, once, on the writing thread; frames may
  // be made meanwhile on other threads. On failure the error is set, the
  // writer is closed, and nothing is left at path().
  [[nodiscard]] bool open(platform::Error* error);

  QSize frameSize() const;
  QString path() const;

  // Converts an image of exactly frameSize() into a frame the encoder takes.
  // Thread-safe. Null with the error set on a wrong size or a failed
  // conversion.
  [[nodiscard]] FramePtr convertImage(const QImage& image, platform::Error* error) const;
  // A picture of frameSize() in the encoder's format, to be filled by
  // convertRows(); its contents are undefined until then. Thread-safe.
  [[nodiscard]] FramePtr newFrame(platform::Error* error) const;
  // Converts `rows` (frameSize().width() wide) into the frame's rows from
  // `top` on. A frame is converted band by band from the top, each band on
  // the same thread and starting on an even row: the picture of a whole frame
  // then never exists at once. False, error set, on a wrong band.
  [[nodiscard]] bool convertRows(const QImage& rows, int top, FramePtr& frame,
                                 platform::Error* error) const;
  // A black frame of frameSize(), for a picture that could not be made.
  [[nodiscard]] FramePtr blackFrame(platform::Error* error) const;

  // Encodes `frame` to be shown from `pts` for `duration` ticks. Times must
  // increase from one call to the next. The writer must be open.
  [[nodiscard]] bool appendFrame(FramePtr frame, qint64 pts, qint64 duration,
                                 platform::Error* error);
  // Drains the encoder and completes the file (the header is moved to the
  // front here). On failure the file is removed.
  [[nodiscard]] bool finishWriting(platform::Error* error);
  // Stops writing and removes the file. Safe to call more than once.
  void cancelWriting();

 private:
  struct Private;
  explicit MovieWriter(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d;
};

}  // namespace media
