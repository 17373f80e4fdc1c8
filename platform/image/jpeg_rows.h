#pragma once
// A JPEG decoded a few rows at a time, top to bottom, at 1/1, 1/2, 1/4 or 1/8
// of its stored size. A photo too large to hold whole in memory (a 4000x3000
// photo is 46 MB of RGB32) is drawn from the rows it needs as they come.
//
// The size is libjpeg's: the stored size divided by the denominator and
// rounded up, each side on its own (1001x667 at 1/2 is 501x334). Where the
// denominator divides both sides, the rows are byte for byte the pixels
// ImageSource::thumbnail gives for that size (a grey JPEG as RGB32 grey);
// elsewhere that decode asks libjpeg for another scale and shrinks it, and
// only the size rule holds.
//
// An embedded ICC profile is turned into sRGB (srgb_conversion.h): an RGB
// one for colour, a grey or RGB one for grey, a CMYK one for the inks of a
// CMYK (or YCCK) JPEG. Inks are stored inverted where the file carries
// Adobe's marker (APP14), as Adobe's programs write them, and plainly (0 no
// ink) where it does not; without a profile they are multiplied out.
//
// Orientation is not applied: rows are the stored ones, and the size is the
// stored size divided (callers turn the picture by the EXIF orientation
// themselves). A damaged file: where libjpeg gives up, open() or read()
// fail with an error naming the file; where its data ends before the
// picture does (a copy cut short, also inside its last row of blocks), they
// fail too, with ENODATA and a text that says so, since the rest would be
// made up (grey, or for arithmetic coding blocks decoded from zeros); where
// libjpeg only finds its way past a corrupt stretch, the rows come out as
// it makes them and no error is reported. A file that lacks only its end
// marker (EOI) holds the whole picture and is read as the intact one,
// whatever its coding (baseline, progressive, arithmetic), unless it is
// arithmetic-coded and ends in a flat stretch its encoder wrote as the zero
// bytes it leaves off: that cannot be told from a file cut before the
// stretch, and is refused as one. The file stays open until the reader is
// destroyed; the memory held is a few rows (a progressive JPEG: all its
// coefficients, about the size of the file decoded to 16-bit samples). A
// reader belongs to one thread at a time.
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

#include "platform/core/error.h"

namespace platform {

class JpegRowReader {
 public:
  // `denominator` is 1, 2, 4 or 8. Null, error set, when the file cannot be
  // read, is no JPEG, is of a colour space not known here, or its data
  // (all read before the first row when it has several scans) ends early.
  [[nodiscard]] static std::unique_ptr<JpegRowReader> open(const QString& path, int denominator,
                                                           Error* error = nullptr);
  // The same at `eighths`/8 of the stored size, 1 to 8 (each side rounded
  // up): every scale libjpeg decodes at, as the whole decode picks them.
  [[nodiscard]] static std::unique_ptr<JpegRowReader> openEighths(const QString& path, int eighths,
                                                                  Error* error = nullptr);
  // The same with libjpeg's own buffers held to `workingMemoryLimit` bytes
  // (a progressive JPEG's coefficients are most of them): a file that needs
  // more is refused, error ENOMEM, before its picture data is read.
  [[nodiscard]] static std::unique_ptr<JpegRowReader> openEighths(const QString& path, int eighths, Error* error,
                                                                  qint64 workingMemoryLimit);
  // What libjpeg's own buffers take for the file at `eighths`/8, as its
  // header tells (a few rows of blocks; a picture of several scans keeps
  // all its coefficients, 128 bytes a block). -1, error set, when the
  // header cannot be read.
  // `coefficients`, when given, is set to the part of it that is the
  // picture's coefficients (0 for a picture of one scan).
  [[nodiscard]] static qint64 workingMemory(const QString& path, int eighths, Error* error = nullptr,
                                            qint64* coefficients = nullptr);
  ~JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;

  // The decoded size: the stored size divided by the denominator, rounded up.
  QSize size() const;
  // Rows handed out so far; size().height() when done.
  int rowsRead() const;

  // Decodes the next `count` rows (fewer at the end of the picture) into rows
  // `at` onwards of `into`, a Format_RGB32 picture size().width() wide with
  // room for them (alpha bytes 0xff). Answers the number of rows decoded, 0
  // at the end, -1 with error set when the data is damaged beyond what the
  // whole decode accepts (rows may then be half written; the reader stays
  // failed) or `into` cannot take the rows (nothing written; read again).
  int read(QImage& into, int at, int count, Error* error = nullptr);

  struct Private;

 private:
  explicit JpegRowReader(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d;
};

}  // namespace platform
