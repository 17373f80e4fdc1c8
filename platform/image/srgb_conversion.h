#pragma once
// Photos whose file embeds an ICC colour profile (Adobe RGB, ProPhoto RGB,
// Display P3, ...) hold numbers that mean other colours than the same numbers
// in sRGB: shown as they are, an Adobe RGB photo looks dull. The decoders
// convert such pictures to sRGB (the colour space of the screen and, with
// BT.709's primaries, of the movie) through LittleCMS, so the grid, the
// preview, the contact sheet and the movie all show the photo's own colours.
//
// HEIF and AVIF files may instead state their colour by primaries and a
// transfer curve (nclx): the decoder has a profile made for it here and
// converts the same way.
//
// Grey and CMYK photos may embed a profile of their own kind (a printer's
// CMYK profile, a grey one with its own tone curve): they are converted the
// same way, a CMYK picture from its four inks (JpegRowReader hands them over).
//
// Pictures without a profile, or with one that describes sRGB, are left
// exactly as decoded. Profiles of other kinds (Lab, ...) or that LittleCMS
// cannot read are ignored: the picture stays as decoded.
//
// Thread-safe: converters are shared between threads (LittleCMS transforms
// made without their one-pixel cache may run on several threads at once).
#include <QByteArray>
#include <QImage>
#include <memory>

namespace platform {

class SrgbConverter {
 public:
  // The colours a profile describes, and so the pictures it converts.
  enum class Space { Rgb, Grey, Cmyk };

  // The converter for an embedded profile, or null when there is nothing to
  // convert: no profile, an sRGB one, a profile that is not RGB, grey or
  // CMYK, or one that cannot be read. Converters are kept for the profiles
  // seen last, so photo after photo of one camera builds the transform once.
  [[nodiscard]] static std::shared_ptr<const SrgbConverter> forProfile(const QByteArray& iccProfile);

  ~SrgbConverter();
  SrgbConverter(const SrgbConverter&) = delete;
  SrgbConverter& operator=(const SrgbConverter&) = delete;

  Space space() const;

  // RGB and grey profiles: converts `rows` rows of `width` pixels in place,
  // 32 bits a pixel in Qt's RGB32/ARGB32 byte order (B, G, R, A in memory),
  // `bytesPerLine` apart. The fourth byte (opaque filler or straight alpha)
  // is left as it is. A grey profile reads the first of the three colour
  // bytes: its picture is grey, the grey in all three. A CMYK profile leaves
  // the rows as they are.
  void convertRows(uchar* bits, int width, int rows, qsizetype bytesPerLine) const;
  // CMYK profiles: `rows` rows of `width` pixels of four bytes (C, M, Y, K;
  // 0 no ink, or 0 full ink where `inverted`, as Adobe's JPEGs store them),
  // `cmykBytesPerLine` apart, into the RGB32 rows at `bits` (alpha 0xff).
  // Other profiles write nothing.
  void convertCmykRows(const uchar* cmyk, qsizetype cmykBytesPerLine, bool inverted, uchar* bits, int width,
                       int rows, qsizetype bytesPerLine) const;
  // The whole picture: RGB32 or ARGB32 (other formats are converted to one
  // of these first), tagged sRGB. A grey profile converts only a grey
  // picture; a CMYK profile none (its inks are gone once decoded): those
  // come back as they are.
  [[nodiscard]] QImage converted(QImage image) const;

  struct Private;
  explicit SrgbConverter(std::unique_ptr<Private> d);

 private:
  std::unique_ptr<Private> d;
};

// `image` in sRGB when `iccProfile` asks for a conversion, otherwise
// `image` itself.
[[nodiscard]] QImage convertedToSrgb(QImage image, const QByteArray& iccProfile);

// Converts CMYK rows (as convertCmykRows takes them) into RGB32 rows
// without a profile: each ink takes its share of the light away, the plain
// arithmetic every decoder uses for a CMYK photo that names no profile.
void cmykRowsToRgb32(const uchar* cmyk, qsizetype cmykBytesPerLine, bool inverted, uchar* bits, int width, int rows,
                     qsizetype bytesPerLine);

// A picture's colour as coded pictures state it without an ICC profile
// (ITU-T H.273 code points: the "nclx" colour of HEIF and AVIF files): its
// primaries and white point as CIE xy chromaticities, with the code points
// of the primaries and of the transfer characteristics.
struct StatedColour {
  int primaries = 2;  // 1 BT.709 (sRGB's), 2 unspecified, 9 BT.2020, 12 Display P3, ...
  int transfer = 2;   // 1 BT.709, 2 unspecified, 8 linear, 13 sRGB, 16 PQ, 18 HLG, ...
  double redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0, whiteX = 0, whiteY = 0;
};

// An RGB ICC profile describing `colour`, to hand to convertedToSrgb; empty
// when the picture stays as decoded: sRGB's (BT.709's) or unspecified
// primaries with sRGB's, BT.709's or an unspecified transfer; a transfer for
// high dynamic range (PQ, HLG) or one not known here; chromaticities that
// make no colour space. Unspecified primaries count as BT.709's and an
// unspecified transfer as sRGB's.
[[nodiscard]] QByteArray iccProfileForStatedColour(const StatedColour& colour);

// The most an embedded profile is read for: a profile is a few kilobytes,
// anything near this is damage (a larger one is not read, nor applied).
constexpr qsizetype kMaxProfileBytes = qsizetype(16) << 20;

// The ICC profile a JPEG file embeds (its APP2 "ICC_PROFILE" segments, in
// order), empty when it has none or its pieces do not make one whole. Only
// the segments before the picture data are read.
[[nodiscard]] QByteArray jpegEmbeddedProfile(const QString& path);

// The ICC profile a PNG file embeds (its iCCP chunk), uncompressed; empty when
// it has none, or when it would inflate past the 16 MB a profile may have.
// Only the chunks before the picture data are read.
[[nodiscard]] QByteArray pngEmbeddedProfile(const QString& path);

// A profile stored zlib-compressed, inflated to 16 MB at most: empty when its
// data is damaged or it would inflate further (the inflating stops there).
[[nodiscard]] QByteArray inflatedProfile(const QByteArray& compressed);

}  // namespace platform
