#pragma once
// Face detection for face-aware framing: OpenCV's frontal-face LBP cascade
// (Debian's opencv-data), run on a reduced grey copy of the picture.
//
// Thread-safe: every thread gets its own classifier (a classifier must not be
// shared between threads), loaded on that thread's first call.
#include <QImage>
#include <QRectF>
#include <memory>
#include <optional>

namespace platform {

// The union of all faces found in `image`, in image pixels with the origin at
// the bottom left; nothing when no face is found or no detector can be made.
std::optional<QRectF> faceUnionRect(const QImage& image);

// Each face found, in image pixels with the origin at the bottom left.
QList<QRectF> faceRects(const QImage& image);

// The grey copy faces are searched on: OpenCV's luma, shrunk to at most
// 640x480 pixels by area averaging. It is made a few rows at a time;
// `wholePicture` makes it from a grey copy of the whole picture instead,
// which gives the same bytes (kept to check that).
QImage faceSearchGrey(const QImage& image, bool wholePicture = false);

// The search of a picture that comes a few rows at a time, top to bottom (a
// photo too large to hold whole): each row is folded into the grey copy as it
// comes, and the faces found are those faceUnionRect finds in the whole
// picture. One search belongs to one thread at a time.
class FaceSearch {
 public:
  explicit FaceSearch(QSize picture);
  ~FaceSearch();
  FaceSearch(const FaceSearch&) = delete;
  FaceSearch& operator=(const FaceSearch&) = delete;

  // Rows `from` to `from + count` of `rows` (Format_RGB32, the picture's
  // width) are the picture's next rows.
  void addRows(const QImage& rows, int from, int count);
  // Once every row was added: the union of the faces, as faceUnionRect.
  std::optional<QRectF> faceUnionRect();
  // The grey copy the faces are searched on, as faceSearchGrey makes it
  // (rows not yet added are black).
  QImage grey() const;

  struct Private;

 private:
  std::unique_ptr<Private> d;
};

// How many threads one search may use (OpenCV's own pool, process-wide; 1
// at first). Callers that search several photos at once keep it at 1: the
// searches then fill the cores themselves.
void setFaceSearchThreads(int threads);

// Whether the cascade file can be loaded on this machine.
bool faceDetectorAvailable();

}  // namespace platform
