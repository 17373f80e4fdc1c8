/*
 * Builds ICC profiles in memory with LittleCMS and computes, from the same ink or gamma model, the
 * sRGB colour each should decode to. The CMYK profile's table is filled by running printedLight at
 * each grid point and turning the result into Lab through an sRGB-to-Lab transform, while
 * printerCmykColour runs the same model straight to sRGB. The grey pair does the same with a plain
 * power curve. Each profile function returns an empty array when a LittleCMS step fails.
 */
#include "icc_fixtures.h"

#include <algorithm>
#include <cmath>

#include <lcms2.h>

namespace testenv {
namespace {

// The sRGB transfer curve, with input clamped to 0..1: linear 0.5 becomes about 0.735, which
// srgbOfLinear rounds to byte 188.
double encodeSrgb(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

QRgb srgbOfLinear(double r, double g, double b) {
  return qRgb(int(std::lround(255 * encodeSrgb(r))), int(std::lround(255 * encodeSrgb(g))),
              int(std::lround(255 * encodeSrgb(b))));
}

// The light left of each of red, green and blue under inks of coverage 0
// to 1, in linear light.
void printedLight(double c, double m, double y, double k, double rgb[3]) {
  // Dot gain: a dot prints larger than its number.
  const auto spread = [](double a) { return 1 - std::pow(1 - a, 1.5); };
  // Spreading lifts mid-tone coverage and leaves 0 and 1 unchanged: 0.5 becomes 1 - 0.5^1.5, about
  // 0.65.
  c = spread(c);
  m = spread(m);
  y = spread(y);
  k = spread(k);
  // Black only scales everything down, while each other ink removes its own channel and a share of
  // its neighbours: full magenta still leaves red at 0.92 of the paper.
  const double paper = 1 - k;
  rgb[0] = (1 - c) * (1 - 0.08 * m) * paper;
  rgb[1] = (1 - m) * (1 - 0.18 * c) * (1 - 0.06 * y) * paper;
  rgb[2] = (1 - y) * (1 - 0.22 * m) * paper;
}

// Saves in two passes: the first call, with no buffer, only reports the size, and the second fills
// an array of that size.
QByteArray saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
  QByteArray bytes(qsizetype(size), '\0');
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
  return bytes;
}

struct Sampling {
  cmsHTRANSFORM toLab;
};

// One grid point of the profile's table: inks (0 to 65535) to Lab in the
// encoding of a v2 16-bit table.
int sampleInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  double light[3];
  printedLight(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0, light);
  // Encoded to sRGB because the toLab transform takes sRGB values, not linear light.
  const double encoded[3] = {encodeSrgb(light[0]), encodeSrgb(light[1]), encodeSrgb(light[2])};
  cmsCIELab lab;
  cmsDoTransform(static_cast<Sampling*>(cargo)->toLab, encoded, &lab, 1);
  // The v2 encoding matches the version printerCmykProfile gives the profile.
  cmsFloat2LabEncodedV2(out, &lab);
  return TRUE;
}

}  // namespace

QByteArray printerCmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  Sampling sampling{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE)};
  // Only the transform is used after this point, and it is deleted at the end on every path.
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  if (!sampling.toLab) return {};
  QByteArray bytes;
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
  // Seventeen points on each of four inks make 17^4 = 83521 samples, one sampleInks call each.
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
  if (profile && table && grid && cmsStageSampleCLut16bit(grid, sampleInks, &sampling, 0) &&
      cmsPipelineInsertStage(table, cmsAT_END, grid)) {
    grid = nullptr;  // the table holds it
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Test printer CMYK");
    if (cmsWriteTag(profile, cmsSigProfileDescriptionTag, description) &&
        cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
        cmsWriteTag(profile, cmsSigAToB0Tag, table))
      bytes = saved(profile);
    cmsMLUfree(description);
  }
  // Still set only when the stage never reached the table; once inserted, freeing the table frees
  // it.
  if (grid) cmsStageFree(grid);
  if (table) cmsPipelineFree(table);
  if (profile) cmsCloseProfile(profile);
  cmsDeleteTransform(sampling.toLab);
  return bytes;
}

// Byte 0 means no ink, so all four at 0 leave full light and give white, 255 in each channel.
QRgb printerCmykColour(int c, int m, int y, int k) {
  double light[3];
  printedLight(c / 255.0, m / 255.0, y / 255.0, k / 255.0, light);
  return srgbOfLinear(light[0], light[1], light[2]);
}

QByteArray greyGammaProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = curve ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : nullptr;
  QByteArray bytes;
  if (profile) {
    cmsSetProfileVersion(profile, 2.1);
    bytes = saved(profile);
    cmsCloseProfile(profile);
  }
  if (curve) cmsFreeToneCurve(curve);
  return bytes;
}

// Grey 128 at gamma 2.2 gives linear light of about 0.22, which encodes to roughly sRGB 129.
QRgb greyGammaColour(int grey, double gamma) {
  const double light = std::pow(grey / 255.0, gamma);
  return srgbOfLinear(light, light, light);
}

}  // namespace testenv
