#pragma once
// Output size and frame preparation for the movie writer: the frame size of
// a run, and one finished frame per photo (scaled to fit or to fill, placed
// so that faces stay in view, captioned on some frames), prepared in
// parallel ahead of the writer.
//
// Geometry below is in the bottom-left convention (y grows upwards) where it
// says so; conversion to Qt's top-left happens in platform/geometry only.
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "model/QVSPhoto.h"
#include "platform/core/error.h"
#include "platform/media/video_frame.h"
#include "service/QVSRendererContext.h"

// One prepared frame, handed from a preparation worker to the writer.
struct QVSFrameRecord {
  // The picture in the writer's pixel format; null when the photo could not
  // be prepared after all (the writer then shows black for its time).
  media::FramePtr buffer;
  QVSProgressImage icon;  // the photo fitted into 53x53, or its file type
  qint64 readBytes = 0;   // the photo's file size
  int index = 0;          // position in the list being rendered
};

// The fixed frame size of a quality (240 ... 2160 lines); an invalid size for
// any other value, which means automatic.
QSize frameSizeForQuality(qint64 quality);
// The largest standard size no wider than smallestWidth and no taller than
// smallestHeight, at least 320x240.
QSize automaticVideoSize(double smallestWidth, double smallestHeight);

// The frame size of a run. Sums the photos' file sizes into *totalFileSize
// and lists the photos that cannot be read (missing, not an image) in
// *failedPhotos; both may be null. The automatic size considers only the
// readable photos. Answers the empty size when the run is cancelled meanwhile.
QSize videoSizeForQuality(QVSRendererContext& context, qint64 quality,
                          const QList<QVSPhotoPtr>& photos, qint64* totalFileSize,
                          QList<QVSPhotoPtr>* failedPhotos);

// The longest side of the decoded picture of a W x H photo (orientation
// applied) for a frame: fit keeps the whole photo inside the frame, fill
// covers the frame when the photo is large enough; never enlarges.
double thumbnailLongestSide(QSizeF photo, QSizeF frame, bool reduceBorders);

// Where a tw x th picture goes in the frame, bottom-left convention: centred,
// shifted to bring the face rectangle (bottom-left, picture pixels) into view
// along an axis where the picture covers the frame.
QRectF drawingRect(QSizeF picture, QSizeF frame, std::optional<QRectF> faces);

// Whether frame `index` of a `count`-photo movie carries the caption: the
// first, the last, and for 10 photos or more the nine around the middle.
bool frameHasCaption(int index, int count);

// The caption's two lines (the second is the service setting
// "VideoCreationCaptionSecondLine").
QString captionFirstLine();
QString captionSecondLine();

// Decodes `path` oriented, with its longest side at most `longestSide`
// pixels (never enlarged), without decoding at full size when the format can
// decode smaller. Null image with the error set on failure.
QImage decodeThumbnail(const QString& path, double longestSide, platform::Error* error);

// The whole frame picture for one photo (frame size, RGB32), and its icon.
// Null image with the error set when the photo cannot be decoded.
QImage frameImageForPhoto(const QVSPhoto& photo, QSize frameSize, bool reduceBorders, int index,
                          int count, QVSProgressImage* icon, platform::Error* error);

// Prepares the frames of one run on its own workers and hands them to the
// writer in any order; the writer takes them by index.
//
// Threads: fillBufferArrayUsingPhotos(), waitForHeadStart(), takeRecord()
// and stop() are called by the writing thread; the workers only add records.
// Every member below is guarded by mutex_.
class QVSFramePreparation {
 public:
  // Turns a finished frame picture into the writer's buffer; called on the
  // workers, so it must be thread-safe.
  using BufferMaker = std::function<media::FramePtr(const QImage&, platform::Error*)>;

  QVSFramePreparation(QVSRendererContext& context, BufferMaker makeBuffer);
  ~QVSFramePreparation();  // stops the workers and waits for them
  QVSFramePreparation(const QVSFramePreparation&) = delete;
  QVSFramePreparation& operator=(const QVSFramePreparation&) = delete;

  // At most n - floor(n/4) workers for n processors, at least 1.
  static int workerCount();
  // How far preparation may run ahead of the writer, in frames (ready or in
  // progress): memory stays bounded whatever the photo count.
  int aheadLimit() const;

  // Starts preparing one frame per photo; returns at once.
  void fillBufferArrayUsingPhotos(const QList<QVSPhotoPtr>& photos, QSize maxVidSize,
                                  bool reduceBorders);
  // Blocks until `count` frames are ready; false when the run was cancelled
  // or preparation stopped first.
  bool waitForHeadStart(int count);
  // Blocks until the frame of `index` is ready and takes it; nothing when the
  // run was cancelled or preparation stopped first.
  std::optional<QVSFrameRecord> takeRecord(int index);
  // Stops the workers (a frame in progress is finished and dropped).
  void stop();

  // The most frames that were ever held ready at once (for tests and the
  // benchmark).
  int peakReadyCount() const;

 private:
  void workerLoop();
  bool shouldEnd() const;  // mutex_ held

  QVSRendererContext& context_;
  BufferMaker makeBuffer_;
  int workers_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<QVSFrameRecord> imageBuffers_;  // ready, not yet taken by the writer
  int currentNeededPhotoIndex_ = 0;           // next index the writer takes
  int nextIndexToPrepare_ = 0;
  qint64 inFlightBytes_ = 0;  // estimated memory of the frames in progress
  bool stopped_ = false;
  int peakReady_ = 0;
  QList<QVSPhotoPtr> photos_;
  QSize frameSize_;
  bool reduceBorders_ = false;

  std::vector<std::thread> threads_;
};
