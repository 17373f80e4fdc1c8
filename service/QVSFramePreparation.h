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
  // The picture in the writer's pixel format; null when the frame could not
  // be made although the photo decodes (no memory for it: the writer then
  // shows black for its time).
  media::FramePtr buffer;
  // The photo's file holds no picture that decodes (no decoder knows it, its
  // data is damaged, or it went): the writer leaves it out of the movie, as
  // the sizing leaves out a file that is gone, and names it to the user.
  bool unreadable = false;
  QVSProgressImage icon;  // the photo fitted into 53x53, or its file type
  qint64 readBytes = 0;   // the photo's file size
  int index = 0;          // position in the list being rendered
};

// Decodes `path` oriented, with its longest side at most `longestSide`
// pixels (never enlarged), without decoding at full size when the format can
// decode smaller. Null image with the error set on failure.
QImage decodeThumbnail(const QString& path, double longestSide, platform::Error* error);

// A JPEG (stored upright) whose whole decode for its frame would take more
// than this many bytes is not decoded whole: each band of the frame is drawn
// from the few rows of the photo it needs, decoded as the bands move down.
// In fill every row also goes to the face search, and a photo its faces move
// from the centre is drawn again from a second decode. The frame is the
// same; a 4000x3000 photo for a 2160p frame then holds about 3 MB of rows
// instead of 46 MB. Below it (1080p), the whole decode is small: rows take as
// long there, but a photo its faces move would pay its second decode.
qint64 rowDecodingThreshold();

// The whole frame picture for one photo (frame size, RGB32), and its icon.
// Null image with the error set when the photo cannot be decoded.
// `rowDecodingAbove` is the threshold above.
QImage frameImageForPhoto(const QVSPhoto& photo, QSize frameSize, bool reduceBorders, int index,
                          int count, QVSProgressImage* icon, platform::Error* error,
                          qint64 rowDecodingAbove = rowDecodingThreshold());

// The record of photo `index` of `count` for `writer` (its frame size and
// picture format). A photo that cannot be decoded gives an unreadable record,
// one whose frame cannot be made a record without a buffer; both with a log
// line. Thread-safe.
QVSFrameRecord prepareFrame(const QVSPhoto& photo, const media::MovieWriter& writer,
                            bool reduceBorders, int index, int count,
                            qint64 rowDecodingAbove = rowDecodingThreshold());

// What preparing one photo for a frame of `frame` size holds at its peak, in
// bytes. Reads the photo's header when its decode may be drawn from rows.
qint64 preparationBytes(const QVSPhoto& photo, QSize frame, bool reduceBorders,
                        qint64 rowDecodingAbove = rowDecodingThreshold());

// Frames in progress may hold about this much memory together.
qint64 preparationBudget();
