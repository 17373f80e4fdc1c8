#pragma once
// JPEGs of every coding libjpeg writes (Huffman or arithmetic; one scan,
// progressive, or one scan per component), photos too large to hold whole
// (written row by row), and libjpeg's own decode of a file, as its djpeg
// makes it, to compare a reader's pixels with.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

namespace testenv {

struct JpegCoding {
  bool arithmetic = false;        // arithmetic coding instead of Huffman's
  bool progressive = false;       // libjpeg's progressive script
  bool scanPerComponent = false;  // sequential, but one scan for each component
};

// Writes `image` as a 4:2:0 colour JPEG coded that way.
bool writeCodedJpeg(const QString& path, const QImage& image, JpegCoding coding, int quality = 90);

// Writes a 4:2:0 colour JPEG of `size` whose row y is drawn by row(y, rgb)
// (three bytes a pixel), one row at a time: 16000x12000 pixels never take
// 576 MB here (a progressive coding holds its coefficients, about two
// bytes a pixel, as libjpeg must).
bool writeLargeJpeg(const QString& path, QSize size, const std::function<void(int, unsigned char*)>& row,
                    int quality = 80, JpegCoding coding = {});

// Where the last scan of a JPEG starts (its start-of-scan marker), -1 when
// it has none: the bytes before it are a file cut between two scans.
qsizetype lastScanStart(const QByteArray& jpeg);

// libjpeg alone, as djpeg decodes a file: at `eighths`/8 of the stored size,
// the accurate integer DCT and fancy upsampling, into RGB32 (a grey picture
// grey in all three; CMYK inks multiplied out, read as inverted where the
// file has Adobe's marker). Warnings only count (*warnings, when given);
// null where libjpeg gives up.
QImage libjpegDecode(const QString& path, int eighths, int* warnings = nullptr);

}  // namespace testenv
