#pragma once
// The frame of one photo: decoded at the size it needs, faces found when
// borders are reduced, scaled to fit or to fill, placed so that faces stay in
// view, captioned on some frames, in the writer's picture format. The
// workers that run this for a whole run are QVSFrameWorkerPool; the geometry
// is QVSFrameGeometry, the caption QVSFrameCaption.
#include <QImage>
#include <QSize>
#include <QString>

#include "model/QVSPhoto.h"
#include "platform/core/error.h"
#include "platform/media/video_frame.h"
#include "service/QVSRendererContext.h"

namespace media {
class MovieWriter;
}

// One prepared frame, handed from a preparation worker to the writer.
struct QVSFrameRecord {
  // The picture in the writer's pixel format; null when the photo could not
  // be prepared after all (the writer then shows black for its time).
  media::FramePtr buffer;
  QVSProgressImage icon;  // the photo fitted into 53x53, or its file type
  qint64 readBytes = 0;   // the photo's file size
  int index = 0;          // position in the list being rendered
};

// Decodes `path` oriented, with its longest side at most `longestSide`
// pixels (never enlarged), without decoding at full size when the format can
// decode smaller. Null image with the error set on failure.
QImage decodeThumbnail(const QString& path, double longestSide, platform::Error* error);

// The whole frame picture for one photo (frame size, RGB32), and its icon.
// Null image with the error set when the photo cannot be decoded.
QImage frameImageForPhoto(const QVSPhoto& photo, QSize frameSize, bool reduceBorders, int index,
                          int count, QVSProgressImage* icon, platform::Error* error);

// The record of photo `index` of `count` for `writer` (its frame size and
// picture format). A photo that cannot be prepared gives a record without a
// buffer, and a log line. Thread-safe.
QVSFrameRecord prepareFrame(const QVSPhoto& photo, const media::MovieWriter& writer,
                            bool reduceBorders, int index, int count);

// What preparing one photo for a frame of `frame` size holds at its peak, in
// bytes.
qint64 preparationBytes(const QVSPhoto& photo, QSize frame, bool reduceBorders);

// Frames in progress may hold about this much memory together.
qint64 preparationBudget();
