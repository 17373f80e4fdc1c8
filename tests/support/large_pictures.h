#pragma once
// Pictures of a few colours that are large in pixels and small on disk, as
// scans and crafted files are: horizontal bands of colour, written by small
// writers here (Qt writes no GIF, no run-length BMP and no palette TIFF).
// Each answers the whole file's bytes.
#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QSize>

namespace testenv {

// The colours of the bands, top to bottom; each band is size.height() /
// colours.size() rows high (the last takes the rest). At most 256 colours.
using BandColours = QList<QRgb>;
BandColours fourBandColours();

// A GIF (one image, LZW coded, a global colour table); interlaced, its rows
// in GIF's four passes.
QByteArray bandedGif(QSize size, const BandColours& colours = fourBandColours(), bool interlaced = false);
// A BMP with eight-bit run-length coded rows (BI_RLE8) and an end of picture.
QByteArray bandedRleBmp(QSize size, const BandColours& colours = fourBandColours());
// A TIFF with an eight-bit palette, its rows in strips packed with PackBits.
QByteArray bandedPaletteTiff(QSize size, const BandColours& colours = fourBandColours());
// A PNG with a two-bit palette (at most four colours).
QByteArray bandedPalettePng(QSize size, const BandColours& colours = fourBandColours());

// The colour of the band a row falls in.
QRgb bandColourAt(QSize size, const BandColours& colours, int row);

}  // namespace testenv
