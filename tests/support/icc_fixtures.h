#pragma once
// Colour profiles that tests make themselves with LittleCMS, with the colours
// they stand for computed here from the model each profile samples (not
// through a LittleCMS transform of the profile), so a decoder's conversion
// is checked against an answer of its own.
#include <QByteArray>
#include <QRgb>

namespace testenv {

// A printer's CMYK profile (ICC v2, output class, CMYK to Lab): inks that
// spread on the paper (more coverage than their numbers say in the middle
// tones) and are not pure (cyan takes some green, magenta some blue and
// red, yellow a little green), laid over a white paper. Shown as its bare
// numbers (each ink taking its share of the light), a CMYK photo of this
// profile is far off its colours.
QByteArray printerCmykProfile();
// The sRGB colour of inks under that profile: C, M, Y, K bytes, 0 no ink.
QRgb printerCmykColour(int c, int m, int y, int k);

// A grey profile (ICC v2) whose tone curve is a plain power of `gamma`.
QByteArray greyGammaProfile(double gamma);
// The sRGB grey of a stored grey under that profile.
QRgb greyGammaColour(int grey, double gamma);

}  // namespace testenv
