// Photos with an embedded colour profile decode to the colours they mean, in
// sRGB: a photo stored in Adobe RGB or ProPhoto RGB comes back as the sRGB
// picture it was made from (within what 8 bits and the conversions lose),
// whether decoded whole, as a thumbnail or a few rows at a time. Photos
// without a profile, or with an sRGB one, come back exactly as stored. The
// profiled files are made here: Qt converts an sRGB picture into the wide
// space and writes that space's profile into the file, so the expected
// colours come from another colour engine than the one under test.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cmath>

#include "platform/image/image_source.h"
#include "platform/image/jpeg_rows.h"
#include "platform/image/srgb_conversion.h"
#include "tests/support/icc_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

// Saturated and muted patches, dark and light: what a wide space stores far
// from sRGB's own numbers.
QImage patches(QSize size = QSize(96, 64)) {
  const QRgb colours[] = {qRgb(200, 30, 40),  qRgb(30, 170, 60),  qRgb(40, 60, 190),  qRgb(230, 200, 40),
                          qRgb(120, 90, 70),  qRgb(90, 140, 160), qRgb(20, 20, 20),   qRgb(240, 240, 235),
                          qRgb(250, 120, 10), qRgb(150, 40, 160), qRgb(60, 110, 40),  qRgb(128, 128, 128)};
  QImage image(size, QImage::Format_RGB32);
  const int columns = 4, rows = 3;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, colours[(y * rows / size.height()) * columns + x * columns / size.width()]);
  image.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return image;
}

// The same picture with its numbers in `space`, tagged with it (the file
// written from it embeds that space's profile).
QImage inSpace(const QImage& srgb, const QColorSpace& space) {
  QImage wide = srgb.convertedToColorSpace(space);
  wide.setColorSpace(space);
  return wide.convertToFormat(QImage::Format_RGB32);
}

struct Difference {
  double mean = 0;  // per channel
  int most = 0;
};

Difference difference(const QImage& a, const QImage& b) {
  Difference d;
  if (a.size() != b.size()) return {255, 255};
  qint64 sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int c : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) {
        sum += c;
        d.most = std::max(d.most, c);
      }
    }
  d.mean = double(sum) / (3.0 * a.width() * a.height());
  return d;
}

// Whether two pictures hold the same pixels (the fourth byte aside).
bool samePixels(const QImage& a, const QImage& b) {
  return a.size() == b.size() && difference(a.convertToFormat(QImage::Format_RGB32),
                                            b.convertToFormat(QImage::Format_RGB32)).most == 0;
}

// Puts a chunk right after a PNG's header chunk (IHDR).
bool insertPngChunk(const QString& path, const char* type, const QByteArray& data) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray bytes = file.readAll();
  const qsizetype afterHeader = 8 + 8 + 13 + 4;
  bytes.insert(afterHeader, testenv::pngChunk(type, data));
  return file.seek(0) && file.write(bytes) == bytes.size();
}

struct ProfileCase {
  const char* name;
  QColorSpace space;
  const char* suffix;
  double meanLimit;  // PNG is lossless; JPEG adds its own error
  int mostLimit;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class EmbeddedProfile : public testing::TestWithParam<ProfileCase> {};

TEST_P(EmbeddedProfile, DecodesToTheSrgbColoursItWasMadeFrom) {
  const ProfileCase& c = GetParam();
  const QString dir = testenv::makeTempDir(QStringLiteral("icc"));
  const QImage original = patches();
  const QImage wide = inSpace(original, c.space);
  // The stored numbers are far from sRGB's: shown as they are, the photo
  // would look wrong.
  ASSERT_GT(difference(wide, original).mean, 8.0);
  const QString path = dir + QStringLiteral("/photo.") + c.suffix;
  ASSERT_TRUE(wide.save(path, nullptr, 100));

  platform::Error error;
  const QImage decoded = platform::decodeImage(path, 0, &error);
  ASSERT_FALSE(decoded.isNull()) << error.text().toStdString();
  // JPEG blurs the colours across the patches' edges (chroma subsampling):
  // for it the patches' inner halves are compared.
  const bool lossy = QLatin1String(c.suffix) == QLatin1String("jpg");
  const QImage shown = decoded.convertToFormat(QImage::Format_RGB32);
  Difference whole;
  if (!lossy) {
    whole = difference(shown, original);
  } else {
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column) {
        const QRect inner(column * 24 + 6, row * 21 + 5, 12, 11);
        const Difference d = difference(shown.copy(inner), original.copy(inner));
        whole.mean = std::max(whole.mean, d.mean);
        whole.most = std::max(whole.most, d.most);
      }
  }
  EXPECT_LT(whole.mean, c.meanLimit);
  EXPECT_LE(whole.most, c.mostLimit);

  // A thumbnail (what the grid and the contact sheet show) has the same
  // colours.
  const QImage thumbnail = platform::decodeImage(path, 48, &error);
  ASSERT_EQ(thumbnail.size(), QSize(48, 32));
  const QImage expected = original.scaled(48, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QRect inside(4, 4, 4, 4);  // a patch's middle, away from the edges that scaling blends
  EXPECT_LT(difference(thumbnail.copy(inside).convertToFormat(QImage::Format_RGB32), expected.copy(inside)).mean,
            c.meanLimit + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, EmbeddedProfile,
    testing::Values(ProfileCase{"adobeRgbPng", QColorSpace(QColorSpace::AdobeRgb), "png", 1.0, 3},
                    ProfileCase{"proPhotoPng", QColorSpace(QColorSpace::ProPhotoRgb), "png", 1.5, 5},
                    ProfileCase{"displayP3Png", QColorSpace(QColorSpace::DisplayP3), "png", 1.0, 3},
                    ProfileCase{"adobeRgbJpeg", QColorSpace(QColorSpace::AdobeRgb), "jpg", 2.0, 12},
                    ProfileCase{"proPhotoJpeg", QColorSpace(QColorSpace::ProPhotoRgb), "jpg", 5.0, 14},
                    ProfileCase{"adobeRgbTiff", QColorSpace(QColorSpace::AdobeRgb), "tiff", 1.0, 3}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(EmbeddedProfile, PhotosWithoutOneOrWithAnSrgbOneStayAsStored) {
  const QString dir = testenv::makeTempDir(QStringLiteral("icc"));
  QImage plain = patches();
  plain.setColorSpace(QColorSpace());
  // A profile written as sRGB's, and a PNG's bare gamma (no profile).
  QImage tagged = patches();
  tagged.setColorSpace(QColorSpace(QColorSpace::SRgb));
  struct Case {
    const char* name;
    QImage image;
    const char* suffix;
  };
  for (const Case& c : {Case{"plainJpeg", plain, "jpg"}, Case{"srgbJpeg", tagged, "jpg"},
                        Case{"plainPng", plain, "png"}, Case{"srgbPng", tagged, "png"}}) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/" + c.name + "." + c.suffix;
    ASSERT_TRUE(c.image.save(path, nullptr, 95));
    platform::Error error;
    const QImage decoded = platform::decodeImage(path, 0, &error);
    ASSERT_FALSE(decoded.isNull()) << error.text().toStdString();
    // Exactly what Qt's own reader gives, untouched.
    EXPECT_TRUE(samePixels(decoded, QImage(path)));
  }
  // A PNG that states only its gamma (a gAMA chunk, as many tools write)
  // carries no profile to convert, though Qt makes a colour space of it.
  const QString gammaPng = dir + "/gamma.png";
  ASSERT_TRUE(plain.save(gammaPng));
  ASSERT_TRUE(insertPngChunk(gammaPng, "gAMA", QByteArray("\x00\x00\xb1\x8f", 4)));  // 1/2.2
  ASSERT_TRUE(QImage(gammaPng).colorSpace().isValid());
  EXPECT_TRUE(platform::pngEmbeddedProfile(gammaPng).isEmpty());
  EXPECT_TRUE(samePixels(platform::decodeImage(gammaPng), QImage(gammaPng)));
}

TEST(EmbeddedProfile, ReadFromTheFileWhateverQtMakesOfIt) {
  const QString dir = testenv::makeTempDir(QStringLiteral("icc"));
  const QColorSpace adobe(QColorSpace::AdobeRgb);
  const QImage wide = inSpace(patches(), adobe);
  ASSERT_TRUE(wide.save(dir + "/a.png"));
  ASSERT_TRUE(wide.save(dir + "/a.jpg", nullptr, 95));
  for (const QString& path : {dir + "/a.png", dir + "/a.jpg"}) {
    SCOPED_TRACE(path.toStdString());
    const QByteArray profile = path.endsWith(".png") ? platform::pngEmbeddedProfile(path)
                                                     : platform::jpegEmbeddedProfile(path);
    ASSERT_FALSE(profile.isEmpty());
    EXPECT_EQ(QColorSpace::fromIccProfile(profile), adobe);
  }
  // Files that are not what they claim, or are cut short, give no profile.
  QFile cut(dir + "/cut.jpg");
  QFile whole(dir + "/a.jpg");
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
  cut.write(whole.read(40));
  cut.close();
  EXPECT_TRUE(platform::jpegEmbeddedProfile(cut.fileName()).isEmpty());
  EXPECT_TRUE(platform::pngEmbeddedProfile(dir + "/a.jpg").isEmpty());
  EXPECT_TRUE(platform::jpegEmbeddedProfile(dir + "/a.png").isEmpty());
}

TEST(EmbeddedProfile, RowsOfALargeJpegHaveTheWholeDecodesColours) {
  const QString dir = testenv::makeTempDir(QStringLiteral("icc"));
  const QString path = dir + "/wide.jpg";
  ASSERT_TRUE(inSpace(patches(QSize(640, 480)), QColorSpace(QColorSpace::ProPhotoRgb)).save(path, nullptr, 92));
  for (int denominator : {1, 2, 4}) {
    SCOPED_TRACE(denominator);
    platform::Error error;
    auto reader = platform::JpegRowReader::open(path, denominator, &error);
    ASSERT_TRUE(reader) << error.text().toStdString();
    QImage rows(reader->size(), QImage::Format_RGB32);
    for (int at = 0; at < rows.height();) {
      const int n = reader->read(rows, at, 16, &error);
      ASSERT_GT(n, 0) << error.text().toStdString();
      at += n;
    }
    const QImage whole = platform::decodeImage(path, 640 / denominator, &error);
    EXPECT_TRUE(samePixels(rows, whole));
  }
}

// Pictures of flat patches, 24x24 pixels each, four to a row, and their
// inner 12x12 (away from the edges JPEG blurs) compared with the colour each
// patch stands for.
constexpr int kPatch = 24;

QSize patchGrid(int patches) { return QSize(4 * kPatch, (patches + 3) / 4 * kPatch); }

Difference patchDifference(const QImage& decoded, const QList<QRgb>& expected) {
  Difference worst;
  const QImage shown = decoded.convertToFormat(QImage::Format_RGB32);
  const double scale = double(shown.width()) / (4 * kPatch);
  for (int i = 0; i < expected.size(); ++i) {
    const QRect inner(qRound((i % 4 * kPatch + 6) * scale), qRound((i / 4 * kPatch + 6) * scale),
                      std::max(1, qRound(12 * scale)), std::max(1, qRound(12 * scale)));
    QImage wanted(inner.size(), QImage::Format_RGB32);
    wanted.fill(expected[i]);
    const Difference d = difference(shown.copy(inner), wanted);
    worst.mean = std::max(worst.mean, d.mean);
    worst.most = std::max(worst.most, d.most);
  }
  return worst;
}

// The picture as the movie, the grid and the preview get it: decoded whole,
// as a half-size thumbnail, and by rows at full and half size.
struct Decodes {
  QString what;
  QImage image;
};

QList<Decodes> everyDecode(const QString& path, QSize stored) {
  QList<Decodes> decodes;
  platform::Error error;
  decodes.append({QStringLiteral("whole"), platform::decodeImage(path, 0, &error)});
  EXPECT_FALSE(decodes.last().image.isNull()) << error.text().toStdString();
  decodes.append({QStringLiteral("half-size thumbnail"),
                  platform::decodeImage(path, std::max(stored.width(), stored.height()) / 2, &error)});
  EXPECT_FALSE(decodes.last().image.isNull()) << error.text().toStdString();
  for (int denominator : {1, 2}) {
    auto reader = platform::JpegRowReader::open(path, denominator, &error);
    EXPECT_TRUE(reader) << "rows at 1/" << denominator << ": " << error.text().toStdString();
    if (!reader) continue;
    QImage rows(reader->size(), QImage::Format_RGB32);
    for (int at = 0; at < rows.height();) {
      const int n = reader->read(rows, at, 16, &error);
      EXPECT_GT(n, 0) << error.text().toStdString();
      if (n <= 0) break;
      at += n;
    }
    decodes.append({QStringLiteral("rows at 1/%1").arg(denominator), rows});
  }
  return decodes;
}

struct Inks {
  int c, m, y, k;
};

// Each ink alone, light and full; mixes; grey of all four; paper; black.
const Inks kInkPatches[] = {{0, 0, 0, 0},      {110, 0, 0, 0},    {255, 0, 0, 0},    {0, 110, 0, 0},
                            {0, 255, 0, 0},    {0, 0, 120, 0},    {0, 0, 0, 140},    {200, 40, 20, 0},
                            {30, 160, 200, 0}, {60, 60, 60, 60},  {90, 200, 0, 40},  {255, 255, 255, 255}};

// The inks of the patches, row after row, C, M, Y, K a pixel.
QByteArray inkPicture() {
  const int count = int(std::size(kInkPatches));
  const QSize size = patchGrid(count);
  QByteArray bytes;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const Inks& p = kInkPatches[std::min(count - 1, y / kPatch * 4 + x / kPatch)];
      bytes += char(p.c);
      bytes += char(p.m);
      bytes += char(p.y);
      bytes += char(p.k);
    }
  return bytes;
}

}  // namespace

// A CMYK photo that embeds its printer's profile shows the colours the
// profile gives its inks, in every decode; one without a profile shows its
// inks multiplied out. Adobe's marker says the inks are stored inverted,
// and without it they are stored as they are: either way round they are
// read the right way.
TEST(EmbeddedProfile, CmykJpegsShowTheirInksThroughTheirProfile) {
  const QString dir = testenv::makeTempDir(QStringLiteral("cmyk"));
  const QByteArray profile = testenv::printerCmykProfile();
  ASSERT_FALSE(profile.isEmpty());
  QList<QRgb> printed, multiplied;
  for (const Inks& p : kInkPatches) {
    printed << testenv::printerCmykColour(p.c, p.m, p.y, p.k);
    multiplied << qRgb((255 - p.c) * (255 - p.k) / 255, (255 - p.m) * (255 - p.k) / 255,
                       (255 - p.y) * (255 - p.k) / 255);
  }
  // The profile's colours are far from the bare inks': a decode that
  // ignored it would show.
  QImage bare(patchGrid(printed.size()), QImage::Format_RGB32);
  for (int i = 0; i < multiplied.size(); ++i)
    for (int y = 0; y < kPatch; ++y)
      for (int x = 0; x < kPatch; ++x) bare.setPixel(i % 4 * kPatch + x, i / 4 * kPatch + y, multiplied[i]);
  ASSERT_GT(patchDifference(bare, printed).mean, 12.0);

  const QSize size = patchGrid(printed.size());
  struct Case {
    const char* name;
    bool adobe;
    bool profiled;
  };
  for (const Case& c : {Case{"Adobe's inverted inks, profiled", true, true},
                        Case{"plain inks, profiled", false, true},
                        Case{"Adobe's inverted inks, no profile", true, false},
                        Case{"plain inks, no profile", false, false}}) {
    SCOPED_TRACE(c.name);
    const QString path = dir + QStringLiteral("/%1%2.jpg").arg(c.adobe ? "adobe" : "plain", c.profiled ? "-icc" : "");
    ASSERT_TRUE(testenv::writeCmykJpeg(path, size, inkPicture(), c.adobe, c.profiled ? profile : QByteArray()));
    for (const Decodes& decode : everyDecode(path, size)) {
      SCOPED_TRACE(decode.what.toStdString());
      if (decode.image.isNull()) continue;
      const Difference d = patchDifference(decode.image, c.profiled ? printed : multiplied);
      EXPECT_LT(d.mean, 2.0);
      EXPECT_LE(d.most, 6);
    }
  }
}

// A grey photo with a grey profile of its own tone curve shows the greys
// the profile means, as a JPEG (whole, thumbnail, rows) and as a PNG.
TEST(EmbeddedProfile, GreyPhotosShowTheirGreysThroughTheirProfile) {
  const QString dir = testenv::makeTempDir(QStringLiteral("grey"));
  constexpr double kGamma = 1.8;
  const QByteArray profile = testenv::greyGammaProfile(kGamma);
  ASSERT_FALSE(profile.isEmpty());
  const int greys[] = {0, 20, 45, 70, 96, 120, 140, 165, 190, 215, 235, 255};
  QList<QRgb> meant;
  QImage picture(patchGrid(int(std::size(greys))), QImage::Format_Grayscale8);
  for (int i = 0; i < int(std::size(greys)); ++i) {
    meant << testenv::greyGammaColour(greys[i], kGamma);
    for (int y = 0; y < kPatch; ++y)
      for (int x = 0; x < kPatch; ++x)
        picture.scanLine(i / 4 * kPatch + y)[i % 4 * kPatch + x] = uchar(greys[i]);
  }
  // The profile's greys are lighter than the stored numbers shown as sRGB.
  ASSERT_GT(patchDifference(picture, meant).mean, 10.0);

  const QString jpeg = dir + "/grey.jpg";
  ASSERT_TRUE(testenv::writeJpegOfKind(jpeg, picture, testenv::JpegKind::Grey, false, 95, profile));
  for (const Decodes& decode : everyDecode(jpeg, picture.size())) {
    SCOPED_TRACE(decode.what.toStdString());
    if (decode.image.isNull()) continue;
    const Difference d = patchDifference(decode.image, meant);
    EXPECT_LT(d.mean, 1.5);
    EXPECT_LE(d.most, 4);
  }

  // The PNG's profile in its iCCP chunk: a name, a zero, the method (0),
  // the profile deflated.
  const QString png = dir + "/grey.png";
  ASSERT_TRUE(picture.save(png));
  ASSERT_TRUE(insertPngChunk(png, "iCCP", QByteArray("grey", 5) + char(0) + qCompress(profile).mid(4)));
  platform::Error error;
  const QImage decoded = platform::decodeImage(png, 0, &error);
  ASSERT_FALSE(decoded.isNull()) << error.text().toStdString();
  EXPECT_LE(patchDifference(decoded, meant).most, 1);
}
