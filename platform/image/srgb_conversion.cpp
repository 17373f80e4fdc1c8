// Embedded ICC profiles to sRGB through LittleCMS.
#include "platform/image/srgb_conversion.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QtEndian>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include <lcms2.h>
#include <zlib.h>

#include "platform/files/outside_file.h"

namespace platform {
namespace {

// Profiles kept with their converters (or with the answer that there is
// nothing to convert): a run's photos come from a few cameras at most.
constexpr int kKeptProfiles = 8;

struct ProfileDeleter {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;

// Whether the profile describes sRGB itself (the usual profile of cameras
// and of most files that carry one): then the numbers are sRGB already and
// the picture stays exactly as decoded. Qt recognises sRGB by its primaries
// and curve, whoever wrote the profile.
bool describesSrgb(const QByteArray& icc) {
  const QColorSpace space = QColorSpace::fromIccProfile(icc);
  return space.isValid() && space == QColorSpace(QColorSpace::SRgb);
}

}  // namespace

struct SrgbConverter::Private {
  Space space = Space::Rgb;
  // RGB and grey profiles: made with the converter.
  cmsHTRANSFORM transform = nullptr;
  // CMYK profiles: the profile, and a transform for each way of storing the
  // inks (plain, inverted), each made when first needed.
  ProfilePtr cmykProfile;
  std::once_flag cmykOnce[2];
  cmsHTRANSFORM cmyk[2] = {nullptr, nullptr};

  ~Private() {
    if (transform) cmsDeleteTransform(transform);
    for (cmsHTRANSFORM t : cmyk)
      if (t) cmsDeleteTransform(t);
  }

  cmsHTRANSFORM cmykTransform(bool inverted) {
    const int i = inverted ? 1 : 0;
    std::call_once(cmykOnce[i], [&] {
      const ProfilePtr srgb(cmsCreate_sRGBProfile());
      if (srgb)
        cmyk[i] = cmsCreateTransform(cmykProfile.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                                     TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    });
    return cmyk[i];
  }
};

SrgbConverter::SrgbConverter(std::unique_ptr<Private> p) : d(std::move(p)) {}
SrgbConverter::~SrgbConverter() = default;

namespace {

// A grey picture in RGB32: the grey is read from the first of the four
// bytes, the other three passed over.
constexpr cmsUInt32Number kGreyOfRgb32 = COLORSPACE_SH(PT_GRAY) | EXTRA_SH(3) | CHANNELS_SH(1) | BYTES_SH(1);

std::shared_ptr<const SrgbConverter> makeConverter(const QByteArray& icc) {
  if (describesSrgb(icc)) return nullptr;
  ProfilePtr source(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
  if (!source) return nullptr;
  auto p = std::make_unique<SrgbConverter::Private>();
  cmsUInt32Number input = 0;
  switch (cmsGetColorSpace(source.get())) {
    case cmsSigRgbData:
      p->space = SrgbConverter::Space::Rgb;
      input = TYPE_BGRA_8;
      break;
    case cmsSigGrayData:
      p->space = SrgbConverter::Space::Grey;
      input = kGreyOfRgb32;
      break;
    case cmsSigCmykData:
      // The transforms wait for the first rows: whether the inks are stored
      // inverted is the file's to say.
      p->space = SrgbConverter::Space::Cmyk;
      p->cmykProfile = std::move(source);
      return std::make_shared<const SrgbConverter>(std::move(p));
    default:
      return nullptr;
  }
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  // Without the one-pixel cache a transform may run on several threads at
  // once. Perceptual: profiles with perceptual tables map their gamut
  // gently; matrix profiles (Adobe RGB, ProPhoto) fall back to colorimetric.
  p->transform = cmsCreateTransform(source.get(), input, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOCACHE);
  if (!p->transform) return nullptr;
  return std::make_shared<const SrgbConverter>(std::move(p));
}

// Sets the fourth byte of RGB32 rows: opaque.
void makeOpaque(uchar* bits, int width, int rows, qsizetype bytesPerLine) {
  for (int y = 0; y < rows; ++y) {
    uchar* pixel = bits + y * bytesPerLine + 3;
    for (int x = 0; x < width; ++x, pixel += 4) *pixel = 0xff;
  }
}

}  // namespace

std::shared_ptr<const SrgbConverter> SrgbConverter::forProfile(const QByteArray& iccProfile) {
  if (iccProfile.isEmpty()) return nullptr;
  static std::mutex mutex;
  static std::list<std::pair<QByteArray, std::shared_ptr<const SrgbConverter>>> kept;
  const QByteArray key = QCryptographicHash::hash(iccProfile, QCryptographicHash::Sha1);
  {
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->first == key) {
        kept.splice(kept.begin(), kept, it);
        return kept.front().second;
      }
  }
  std::shared_ptr<const SrgbConverter> converter = makeConverter(iccProfile);
  std::lock_guard lock(mutex);
  kept.emplace_front(key, converter);
  if (kept.size() > size_t(kKeptProfiles)) kept.pop_back();
  return converter;
}

SrgbConverter::Space SrgbConverter::space() const { return d->space; }

void SrgbConverter::convertRows(uchar* bits, int width, int rows, qsizetype bytesPerLine) const {
  if (!bits || width <= 0 || rows <= 0 || !d->transform) return;
  // In place: LittleCMS leaves the fourth byte alone (no alpha copying asked).
  cmsDoTransformLineStride(d->transform, bits, bits, cmsUInt32Number(width), cmsUInt32Number(rows),
                           cmsUInt32Number(bytesPerLine), cmsUInt32Number(bytesPerLine), 0, 0);
}

void SrgbConverter::convertCmykRows(const uchar* cmyk, qsizetype cmykBytesPerLine, bool inverted, uchar* bits,
                                    int width, int rows, qsizetype bytesPerLine) const {
  if (!cmyk || !bits || width <= 0 || rows <= 0 || d->space != Space::Cmyk) return;
  cmsHTRANSFORM transform = d->cmykTransform(inverted);
  if (!transform) {
    // A CMYK profile LittleCMS reads but cannot convert from: the inks
    // as they are.
    cmykRowsToRgb32(cmyk, cmykBytesPerLine, inverted, bits, width, rows, bytesPerLine);
    return;
  }
  cmsDoTransformLineStride(transform, cmyk, bits, cmsUInt32Number(width), cmsUInt32Number(rows),
                           cmsUInt32Number(cmykBytesPerLine), cmsUInt32Number(bytesPerLine), 0, 0);
  makeOpaque(bits, width, rows, bytesPerLine);
}

QImage SrgbConverter::converted(QImage image) const {
  if (image.isNull() || !d->transform) return image;
  // A grey profile on a colour picture (a file that contradicts itself):
  // its colours are kept rather than lost to the grey of one channel.
  if (d->space == Space::Grey && !image.isGrayscale()) return image;
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  convertRows(image.bits(), image.width(), image.height(), image.bytesPerLine());
  image.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return image;
}

void cmykRowsToRgb32(const uchar* cmyk, qsizetype cmykBytesPerLine, bool inverted, uchar* bits, int width, int rows,
                     qsizetype bytesPerLine) {
  // What is left of the light is the product of what each ink lets through;
  // stored inverted, a byte is that share itself.
  const int flip = inverted ? 0 : 255;
  for (int y = 0; y < rows; ++y) {
    const uchar* in = cmyk + y * cmykBytesPerLine;
    auto* out = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
    for (int x = 0; x < width; ++x, in += 4) {
      const int c = in[0] ^ flip, m = in[1] ^ flip, yellow = in[2] ^ flip, k = in[3] ^ flip;
      out[x] = qRgb(k * c / 255, k * m / 255, k * yellow / 255);
    }
  }
}

QImage convertedToSrgb(QImage image, const QByteArray& iccProfile) {
  const std::shared_ptr<const SrgbConverter> converter = SrgbConverter::forProfile(iccProfile);
  return converter ? converter->converted(std::move(image)) : image;
}

namespace {

// H.273 code points.
constexpr int kPrimariesBt709 = 1, kPrimariesUnspecified = 2;
constexpr int kTransferBt709 = 1, kTransferUnspecified = 2, kTransferGamma22 = 4, kTransferGamma28 = 5,
              kTransferBt601 = 6, kTransferSmpte240 = 7, kTransferLinear = 8, kTransferSrgb = 13,
              kTransferBt2020TenBit = 14, kTransferBt2020TwelveBit = 15;

struct CurveDeleter {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// The curve from coded values to linear light for a transfer, or null for
// one not handled here. LittleCMS's parametric type 4 is
// Y = (aX + b)^g for X >= d, Y = cX below.
CurvePtr decodingCurve(int transfer) {
  auto piecewise = [](double gamma, double a, double b, double c, double d) {
    const cmsFloat64Number p[5] = {gamma, a, b, c, d};
    return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, p));
  };
  switch (transfer) {
    case kTransferBt709:
    case kTransferBt601:
    case kTransferBt2020TenBit:
    case kTransferBt2020TwelveBit:
      // V = 1.099 L^0.45 - 0.099 from L = 0.018 (V = 0.081), 4.5 L below.
      return piecewise(1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081);
    case kTransferSmpte240:
      // V = 1.1115 L^0.45 - 0.1115 from L = 0.0228 (V = 0.0913), 4 L below.
      return piecewise(1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913);
    case kTransferUnspecified:
    case kTransferSrgb:
      return piecewise(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045);
    case kTransferGamma22:
      return CurvePtr(cmsBuildGamma(nullptr, 2.2));
    case kTransferGamma28:
      return CurvePtr(cmsBuildGamma(nullptr, 2.8));
    case kTransferLinear:
      return CurvePtr(cmsBuildGamma(nullptr, 1.0));
    default:
      return nullptr;
  }
}

bool isChromaticity(double x, double y) { return x > 0 && y > 0 && x + y <= 1; }

}  // namespace

QByteArray iccProfileForStatedColour(const StatedColour& colour) {
  StatedColour c = colour;
  const bool bt709Primaries = c.primaries == kPrimariesBt709 || c.primaries == kPrimariesUnspecified;
  const bool srgbLikeTransfer = c.transfer == kTransferBt709 || c.transfer == kTransferUnspecified ||
                                c.transfer == kTransferBt601 || c.transfer == kTransferSrgb ||
                                c.transfer == kTransferBt2020TenBit || c.transfer == kTransferBt2020TwelveBit;
  if (bt709Primaries && srgbLikeTransfer) return {};
  if (bt709Primaries) c = {c.primaries, c.transfer, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  if (!isChromaticity(c.redX, c.redY) || !isChromaticity(c.greenX, c.greenY) ||
      !isChromaticity(c.blueX, c.blueY) || !isChromaticity(c.whiteX, c.whiteY))
    return {};
  const CurvePtr curve = decodingCurve(c.transfer);
  if (!curve) return {};
  const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
  const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  const ProfilePtr profile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  QByteArray bytes(qsizetype(size), '\0');
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  bytes.resize(qsizetype(size));
  return bytes;
}

QByteArray jpegEmbeddedProfile(const QString& path) {
  QFile file;
  const std::optional<OutsideFile> outside = OutsideFile::open(path);
  if (!outside || !file.open(outside->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
  if (file.read(2) != QByteArray("\xff\xd8", 2)) return {};
  static const QByteArray kSignature("ICC_PROFILE\0", 12);
  QList<QByteArray> pieces;
  int expected = 0;
  for (;;) {
    char c = 0;
    if (!file.getChar(&c)) return {};
    if (uchar(c) != 0xff) return {};
    uchar marker = 0xff;
    while (marker == 0xff) {  // fill bytes
      if (!file.getChar(&c)) return {};
      marker = uchar(c);
    }
    if (marker == 0xda || marker == 0xd9) break;  // the picture data (or the end) begins
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    const QByteArray lengthBytes = file.read(2);
    if (lengthBytes.size() != 2) return {};
    const int length = qFromBigEndian<quint16>(lengthBytes.constData()) - 2;
    if (length < 0) return {};
    if (marker != 0xe2 || length < kSignature.size() + 2) {
      if (!file.seek(file.pos() + length)) return {};
      continue;
    }
    const QByteArray segment = file.read(length);
    if (segment.size() != length) return {};
    if (!segment.startsWith(kSignature)) continue;
    const int sequence = uchar(segment[kSignature.size()]);
    const int count = uchar(segment[kSignature.size() + 1]);
    if (count == 0 || sequence < 1 || sequence > count || (expected && expected != count)) return {};
    expected = count;
    if (pieces.size() < count) pieces.resize(count);
    pieces[sequence - 1] = segment.mid(kSignature.size() + 2);
  }
  QByteArray profile;
  for (const QByteArray& piece : pieces) {
    if (piece.isEmpty()) return {};  // a piece is missing
    profile += piece;
  }
  return profile;
}

QByteArray inflatedProfile(const QByteArray& compressed) {
  // Inflated into a buffer of the bound at most, never grown past it: a
  // few kilobytes that unpack to gigabytes of zeros stop at the bound.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  QByteArray profile;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = uInt(compressed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    const qsizetype done = profile.size();
    const qsizetype room = std::min<qsizetype>(kMaxProfileBytes + 1 - done, std::max<qsizetype>(64 << 10, done));
    if (room <= 0) break;  // past the bound: damage
    profile.resize(done + room);
    stream.next_out = reinterpret_cast<Bytef*>(profile.data() + done);
    stream.avail_out = uInt(room);
    rc = inflate(&stream, Z_NO_FLUSH);
    profile.resize(done + room - qsizetype(stream.avail_out));
    if (rc == Z_BUF_ERROR && stream.avail_out > 0) break;  // the data ends early
  }
  inflateEnd(&stream);
  return rc == Z_STREAM_END && profile.size() <= kMaxProfileBytes ? profile : QByteArray();
}

QByteArray pngEmbeddedProfile(const QString& path) {
  QFile file;
  const std::optional<OutsideFile> outside = OutsideFile::open(path);
  if (!outside || !file.open(outside->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
  if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return {};
  for (;;) {
    const QByteArray head = file.read(8);
    if (head.size() != 8) return {};
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    const QByteArray type = head.mid(4);
    if (type == "IDAT" || type == "IEND") return {};  // the profile comes before the picture
    if (type != "iCCP") {
      if (!file.seek(file.pos() + qint64(length) + 4)) return {};
      continue;
    }
    if (length > quint32(kMaxProfileBytes)) return {};
    const QByteArray chunk = file.read(length);
    // A name of 1 to 79 bytes, its terminating zero, the compression method
    // (0: zlib), then the compressed profile.
    const qsizetype nameEnd = chunk.indexOf('\0');
    if (chunk.size() != qsizetype(length) || nameEnd < 1 || nameEnd + 2 > chunk.size() || chunk[nameEnd + 1] != 0)
      return {};
    return inflatedProfile(chunk.mid(nameEnd + 2));
  }
}

}  // namespace platform
