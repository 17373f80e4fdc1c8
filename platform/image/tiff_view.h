#pragma once
// Internal to platform/image: a TIFF file (classic or BigTIFF, either byte
// order) as its picture's readers are given it, libtiff and Qt's TIFF
// reader alike. Both read every entry of a directory whole when they open
// it, whatever it holds: an XMP packet, a colour profile, IPTC or Photoshop
// data, tags of any maker, each of any size. So the readers see the file
// through this view, in which the first directory holds only the entries
// its picture's decode uses (its size, samples, coding, strips or tiles,
// palette, ...), each within its bound, and its colour profile when it is
// within the profile bound (srgb_conversion.h); every other entry whose data
// lies outside the directory is left out and its data never read. The file's
// other bytes are read as they are, a read at a time: what a TIFF carries
// besides its pixels costs no memory. The capture date is read from the file
// itself (exif_orientation.h).
#include <QIODevice>
#include <QSize>
#include <QString>
#include <memory>

#include <tiffio.h>

#include "platform/core/error.h"
#include "platform/files/outside_file.h"

namespace platform::imagedecoders {

// Whether the bytes a file starts with are a TIFF's header.
bool looksLikeTiff(const QByteArray& head);

class TiffView final : public QIODevice {
 public:
  // The TIFF file at `path`, open for reading through the view; null when
  // it is no TIFF or cannot be opened (error set then: EACCES).
  static std::unique_ptr<TiffView> open(const QString& path, Error* error = nullptr);
  ~TiffView() override;

  // The stored size the first directory tells; invalid when it does not.
  QSize pixelSize() const { return pixelSize_; }

  // libtiff reading the view ("r"), with `options` (may be null). To be
  // closed (TIFFClose) before the view goes; one at a time.
  TIFF* openTiff(TIFFOpenOptions* options);

  bool isSequential() const override { return false; }
  qint64 size() const override { return file_.size(); }

  // `length` bytes of the view at `at` into `into`: fewer at its end, -1
  // when the file cannot be read.
  qint64 readAt(qint64 at, char* into, qint64 length) const;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  friend struct TiffProcs;
  explicit TiffView(OutsideFile file);
  bool readFirstDirectory();

  OutsideFile file_;
  QString name_;
  // The first directory as the view shows it, laid over the file's at its
  // place (it is never longer).
  qint64 directoryAt_ = 0;
  QByteArray directory_;
  QSize pixelSize_;
  qint64 tiffPosition_ = 0;  // libtiff's place in the view
};

}  // namespace platform::imagedecoders
