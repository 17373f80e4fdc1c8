// HEIF photos that state their colour by primaries and a transfer curve
// (nclx), with no ICC profile, decode to the sRGB colours they mean: a
// Display P3 or BT.2020 photo comes back as the sRGB picture it was made
// from, while one that states sRGB, BT.709 or nothing comes back exactly as
// stored. The photos are made here with libheif's encoder, their numbers by
// Qt's colour conversion, so the expected colours come from another colour
// engine than the one under test; the transfer curves are checked against
// their published formulas.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <cmath>
#include <cstring>

#include "platform/image/image_source.h"
#include "platform/image/srgb_conversion.h"
#include "tests/support/colour_patches.h"
#include "tests/support/test_environment.h"

namespace {

QImage patches(QSize size = QSize(128, 96)) { return testenv::colourPatches(size); }

// The largest difference of one channel between each patch's middle (8 x 8
// pixels averaged, away from the edges the encoder blurs) and its colour.
int largestPatchDifference(const QImage& picture) { return testenv::largestPatchDifference(picture, -4, 4); }

// Colour spaces by their primaries and white point (CIE xy), as H.273 lists
// them, with sRGB's transfer curve.
const QPointF kD65(0.3127, 0.3290);
QColorSpace displayP3() { return QColorSpace(QColorSpace::DisplayP3); }
QColorSpace bt2020WithSrgbCurve() {
  return QColorSpace(kD65, QPointF(0.708, 0.292), QPointF(0.170, 0.797), QPointF(0.131, 0.046),
                     QColorSpace::TransferFunction::SRgb);
}

// The original's numbers in `space`.
QImage numbersIn(const QImage& srgb, const QColorSpace& space) {
  QImage wide = srgb.convertedToColorSpace(space).convertToFormat(QImage::Format_RGB32);
  wide.setColorSpace(QColorSpace());
  return wide;
}

// Writes a HEIC whose only colour information is an nclx box with these
// code points (BT.601 matrix, full range). False when no HEVC encoder is
// available.
bool writeHeicStating(const QString& path, const QImage& picture, int primaries, int transfer) {
  if (!heif_have_encoder_for_format(heif_compression_HEVC)) return false;
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  bool ok = nclx && heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries)).code == heif_error_Ok &&
            heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(transfer)).code == heif_error_Ok &&
            heif_nclx_color_profile_set_matrix_coefficients(nclx, 6).code == heif_error_Ok &&
            heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
            heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              &image).code == heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code ==
                heif_error_Ok;
  if (ok) {
    nclx->full_range_flag = 1;
    heif_encoder_set_lossy_quality(encoder, 95);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
      std::memcpy(plane + size_t(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    ok = heif_image_set_nclx_color_profile(image, nclx).code == heif_error_Ok;
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    ok = ok && heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
         heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    heif_encoding_options_free(options);
  }
  heif_nclx_color_profile_free(nclx);
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok;
}

// What the file states, read back by libheif: the test's files must carry
// the nclx box and no ICC profile.
bool statesOnlyNclx(const QString& path, int primaries, int transfer) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_color_profile_nclx* nclx = nullptr;
  const bool ok =
      heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
      heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_nclx &&
      heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok &&
      int(nclx->color_primaries) == primaries && int(nclx->transfer_characteristics) == transfer;
  heif_nclx_color_profile_free(nclx);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}

struct WideCase {
  const char* name;
  int primaries;
  QColorSpace (*space)();
  int limit;  // the encoder's error, larger in the wider space
};
void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }

class HeifStatedColour : public testing::TestWithParam<WideCase> {};

TEST_P(HeifStatedColour, WidePrimariesDecodeToTheSrgbColoursTheyWereMadeFrom) {
  const WideCase& c = GetParam();
  const QImage stored = numbersIn(patches(), c.space());
  ASSERT_GT(largestPatchDifference(stored), 20);  // shown as stored, far off
  const QString path = testenv::makeTempDir(QStringLiteral("nclx")) + QStringLiteral("/photo.heic");
  if (!writeHeicStating(path, stored, c.primaries, 13)) GTEST_SKIP() << "no HEVC encoder here";
  ASSERT_TRUE(statesOnlyNclx(path, c.primaries, 13));

  for (int size : {0, 64}) {  // whole, and as a thumbnail
    platform::Error error;
    const QImage decoded = platform::decodeImage(path, size, &error);
    ASSERT_FALSE(decoded.isNull()) << error.text().toStdString();
    EXPECT_LE(largestPatchDifference(decoded), c.limit + (size ? 2 : 0)) << "size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeifStatedColour,
                         testing::Values(WideCase{"displayP3", 12, displayP3, 6},
                                         WideCase{"bt2020", 9, bt2020WithSrgbCurve, 10}),
                         [](const testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

TEST(HeifStatedColour, SrgbBt709AndUnspecifiedStayExactlyAsStored) {
  // One picture stored under four statements that all mean sRGB's or
  // BT.709's colour: the coded pictures are the same, so are the decodes.
  const QString dir = testenv::makeTempDir(QStringLiteral("nclx-srgb"));
  const QImage original = patches();
  struct Stated {
    int primaries, transfer;
  };
  QList<QImage> decodes;
  for (Stated s : {Stated{1, 13}, Stated{1, 1}, Stated{2, 2}, Stated{1, 6}}) {
    const QString path = dir + QStringLiteral("/p%1-t%2.heic").arg(s.primaries).arg(s.transfer);
    if (!writeHeicStating(path, original, s.primaries, s.transfer)) GTEST_SKIP() << "no HEVC encoder here";
    ASSERT_TRUE(statesOnlyNclx(path, s.primaries, s.transfer));
    decodes << platform::decodeImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(decodes.last().isNull());
  }
  EXPECT_LE(largestPatchDifference(decodes[0]), 6);
  for (qsizetype i = 1; i < decodes.size(); ++i) EXPECT_EQ(decodes[i], decodes[0]) << "statement " << i;
}

// The profile made for a statement, converting a grey of 128: grey stays
// grey (the primaries share D65), and its level follows the transfer curve.
int greyThrough(int primaries, int transfer) {
  const platform::StatedColour p3{primaries, transfer, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
  const QByteArray profile = platform::iccProfileForStatedColour(p3);
  if (profile.isEmpty()) return -1;
  QImage grey(4, 4, QImage::Format_RGB32);
  grey.fill(qRgb(128, 128, 128));
  const QRgb out = platform::convertedToSrgb(grey, profile).pixel(1, 1);
  EXPECT_EQ(qRed(out), qGreen(out));
  EXPECT_EQ(qGreen(out), qBlue(out));
  return qRed(out);
}

// sRGB's encoding of linear light.
double srgbEncoded(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

TEST(StatedColourProfile, TransferCurvesFollowTheirFormulas) {
  const double v = 128 / 255.0;
  const double bt709Linear = std::pow((v + 0.099) / 1.099, 1 / 0.45);  // BT.709's curve inverted
  struct Case {
    const char* name;
    int transfer;
    double linear;
  };
  const Case cases[] = {{"bt709", 1, bt709Linear},
                        {"bt2020", 14, bt709Linear},
                        {"srgb", 13, std::pow((v + 0.055) / 1.055, 2.4)},
                        {"gamma2.8", 5, std::pow(v, 2.8)},
                        {"linear", 8, v}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(greyThrough(12, c.transfer), 255 * srgbEncoded(c.linear), 1.0);
  }
}

TEST(StatedColourProfile, NothingToConvertOrNothingKnownGivesNoProfile) {
  const platform::StatedColour bt709{1, 1, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  struct Case {
    const char* name;
    platform::StatedColour colour;
  };
  platform::StatedColour p3pq{12, 16, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
  platform::StatedColour p3hlg = p3pq;
  p3hlg.transfer = 18;
  platform::StatedColour noChromaticities{12, 13};
  platform::StatedColour unknownTransfer = p3pq;
  unknownTransfer.transfer = 99;
  const Case cases[] = {{"bt709", bt709},
                        {"srgb", {1, 13}},
                        {"unspecified", {2, 2}},
                        {"bt601Curve", {1, 6}},
                        {"pq", p3pq},
                        {"hlg", p3hlg},
                        {"noChromaticities", noChromaticities},
                        {"unknownTransfer", unknownTransfer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(platform::iccProfileForStatedColour(c.colour).isEmpty());
  }
  // BT.709's primaries under another curve are converted.
  EXPECT_FALSE(platform::iccProfileForStatedColour({1, 8}).isEmpty());
}

}  // namespace
