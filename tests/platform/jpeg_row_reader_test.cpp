// JpegRowReader against libjpeg's own decode (called here as djpeg calls
// it, so a fault of the reader cannot hide in what it is compared with) and
// against the whole decode of ImageSource: photos drawn here, written by
// another encoder (ffmpeg's) and by libjpeg at camera and odd sizes, in
// every chroma layout, grey, progressive and arithmetic-coded, read at every
// scale in chunks of several sizes; damaged files; files it must refuse.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTransform>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/image/image_source.h"
#include "platform/image/jpeg_rows.h"
#include "tests/support/drawn_photos.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_codings.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/movie_probe.h"

namespace {

using testenv::JpegKind;

struct Photo {
  const char* name;
  QSize size;
  JpegKind kind = JpegKind::Chroma420;
  bool progressive = false;
  const char* ffmpegLayout = nullptr;  // written by ffmpeg's own encoder in this pixel format
  std::optional<testenv::JpegCoding> coding = std::nullopt;  // 4:2:0 written with this coding
};

const Photo kPhotos[] = {
    {"548x342 4:2:0 by ffmpeg", {548, 342}, JpegKind::Chroma420, false, "yuvj420p"},
    {"512x480 4:2:2 by ffmpeg", {512, 480}, JpegKind::Chroma422, false, "yuvj422p"},
    {"640x480 grey", {640, 480}, JpegKind::Grey},
    {"4000x3000 4:2:0", {4000, 3000}, JpegKind::Chroma420},
    {"4000x3000 4:4:4", {4000, 3000}, JpegKind::Chroma444},
    {"3000x4000 4:2:2", {3000, 4000}, JpegKind::Chroma422},
    {"2000x1504 progressive", {2000, 1504}, JpegKind::Chroma420, true},
    {"1600x1200 RGB", {1600, 1200}, JpegKind::Rgb},
    {"1001x667 4:2:0", {1001, 667}, JpegKind::Chroma420},
    {"1001x667 4:4:4", {1001, 667}, JpegKind::Chroma444},
    {"1001x667 grey", {1001, 667}, JpegKind::Grey},
    {"1001x667 grey progressive", {1001, 667}, JpegKind::Grey, true},
    {"1001x667 arithmetic", {1001, 667}, JpegKind::Chroma420, false, nullptr, testenv::JpegCoding{.arithmetic = true}},
    {"1024x768 arithmetic progressive", {1024, 768}, JpegKind::Chroma420, false, nullptr,
     testenv::JpegCoding{.arithmetic = true, .progressive = true}},
    {"800x600 a scan per component", {800, 600}, JpegKind::Chroma420, false, nullptr,
     testenv::JpegCoding{.scanPerComponent = true}},
};

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

// The photo's file, drawn and written once for the whole run.
QString photoPath(const Photo& p) {
  static QMap<QString, QString> written;
  const QString name = QString::fromUtf8(p.name);
  if (!written.contains(name)) {
    const QString path = folder().filePath(QString("photo%1.jpg").arg(written.size()));
    const QImage picture = testenv::drawnPhoto(p.size, {{{0.4, 0.4}, 0.2}}, int(written.size()) + 1);
    if (p.ffmpegLayout) {
      const QString png = folder().filePath(QString("photo%1.png").arg(written.size()));
      EXPECT_TRUE(picture.save(png)) << p.name;
      EXPECT_TRUE(testenv::ffmpeg({"-i", png, "-pix_fmt", QString::fromLatin1(p.ffmpegLayout), "-q:v", "3", path}))
          << p.name;
    } else if (p.coding) {
      EXPECT_TRUE(testenv::writeCodedJpeg(path, picture, *p.coding)) << p.name;
    } else {
      EXPECT_TRUE(testenv::writeJpegOfKind(path, picture, p.kind, p.progressive)) << p.name;
    }
    written.insert(name, path);
  }
  return written.value(name);
}

// Every row, read `chunk` rows at a time (0: all at once) into a band that
// is used again for each chunk, as a renderer's window of rows is. Null
// with *failed set when a read answered -1.
QImage readRows(platform::JpegRowReader& reader, int chunk, platform::Error* error, bool* failed) {
  *failed = false;
  const QSize size = reader.size();
  if (chunk <= 0 || chunk > size.height()) chunk = size.height();
  QImage band(size.width(), chunk, QImage::Format_RGB32);
  QImage whole(size, QImage::Format_RGB32);
  whole.fill(Qt::magenta);
  for (int y = 0;;) {
    const int n = reader.read(band, 0, chunk, error);
    if (n < 0) {
      *failed = true;
      return {};
    }
    if (n == 0) break;
    EXPECT_EQ(n, std::min(chunk, size.height() - y));
    for (int i = 0; i < n; ++i)
      std::memcpy(whole.scanLine(y + i), band.constScanLine(i), size_t(size.width()) * 4);
    y += n;
    EXPECT_EQ(reader.rowsRead(), y);
  }
  EXPECT_EQ(reader.rowsRead(), size.height());
  return whole;
}

// The whole decode at 1/denominator, as the renderer asks for it.
QImage wholeDecode(const QString& path, int denominator, platform::Error* error) {
  std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path, error);
  if (!source) return {};
  const QSize stored = source->properties().pixelSize;
  const int longest = std::max(stored.width(), stored.height());
  const QImage image = source->thumbnail(denominator > 1 ? longest / denominator : 0, error);
  return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// libjpeg's own decode at 1/denominator, with no code of the reader's.
QImage libjpegDecode(const QString& path, int denominator, int* warnings = nullptr) {
  return testenv::libjpegDecode(path, 8 / denominator, warnings);
}

// Where two pictures of one size first differ, for a test's message.
std::string firstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return QString("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height()).toStdString();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QString("first at (%1, %2): %3 against %4")
            .arg(x)
            .arg(y)
            .arg(a.pixel(x, y), 8, 16, QChar('0'))
            .arg(b.pixel(x, y), 8, 16, QChar('0'))
            .toStdString();
  return "none";
}

QSize dividedUp(QSize size, int denominator) {
  return QSize((size.width() + denominator - 1) / denominator, (size.height() + denominator - 1) / denominator);
}

}  // namespace

// The rows are libjpeg's own pixels at that scale, byte for byte, whatever
// the chunks; and where the scale divides the size, the whole decode's too
// (elsewhere that one asks for another scale and shrinks its result). The
// size is the stored one divided and rounded up (libjpeg's own).
TEST(JpegRowReader, RowsAreTheWholeDecodesPixels) {
  for (const Photo& p : kPhotos) {
    const QString path = photoPath(p);
    const QSize stored = QImage(path).size();
    ASSERT_FALSE(stored.isEmpty()) << p.name;
    for (const int denominator : {1, 2, 4, 8}) {
      int warnings = 0;
      const QImage expected = libjpegDecode(path, denominator, &warnings);
      ASSERT_FALSE(expected.isNull()) << p.name;
      EXPECT_EQ(warnings, 0) << p.name;
      QImage whole;
      if (stored.width() % denominator == 0 && stored.height() % denominator == 0) {
        platform::Error error;
        whole = wholeDecode(path, denominator, &error);
        ASSERT_FALSE(whole.isNull()) << p.name << ": " << error.text().toStdString();
      }
      for (const int chunk : {0, 1, 7, 128}) {
        const std::string what = std::string(p.name) + " at 1/" + std::to_string(denominator) + " by " +
                                 (chunk ? std::to_string(chunk) : std::string("all"));
        platform::Error error;
        std::unique_ptr<platform::JpegRowReader> reader = platform::JpegRowReader::open(path, denominator, &error);
        ASSERT_TRUE(reader) << what << ": " << error.text().toStdString();
        EXPECT_EQ(reader->size(), dividedUp(stored, denominator)) << what;
        EXPECT_EQ(reader->rowsRead(), 0) << what;
        bool failed = false;
        const QImage rows = readRows(*reader, chunk, &error, &failed);
        ASSERT_FALSE(failed) << what << ": " << error.text().toStdString();
        EXPECT_FALSE(error.isSet()) << what;
        EXPECT_TRUE(rows == expected) << what << ": libjpeg's own decode differs, " << firstDifference(rows, expected);
        if (!whole.isNull())
          EXPECT_TRUE(rows == whole) << what << ": the whole decode differs, " << firstDifference(rows, whole);
        QImage more(reader->size().width(), 1, QImage::Format_RGB32);
        EXPECT_EQ(reader->read(more, 0, 1, &error), 0) << what << ": nothing after the last row";
      }
    }
  }
}

// A damaged file comes out as libjpeg's own decode makes it where the
// picture is all there (libjpeg finds its way past a corrupt stretch; a
// file lacks only its end marker, whatever its coding), and as the whole
// decode does; a clear error where libjpeg gives up or the data ends
// before the picture does (a copy cut short, also between two scans);
// never a crash.
TEST(JpegRowReader, DamagedFilesComeOutAsFromTheWholeDecode) {
  struct Damage {
    const char* name;
    QByteArray (*apply)(QByteArray);
    int pictureKept;  // 1 kept, 0 refused, -1 either; the whole decode does the same
    bool several = false;  // only for a picture of several scans
  };
  // The bytes after the header's end: the start-of-scan segment's end.
  static const auto scanStart = [](const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf("\xff\xda");
    return sos < 0 ? jpeg.size() : sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
  };
  static const auto garbage = [](qsizetype n, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(n, 0);
    for (char& c : bytes) c = char(random.bounded(256));
    return bytes;
  };
  const Damage damages[] = {
      {"cut in half", [](QByteArray j) { return j.left(j.size() / 2); }, 0},
      {"cut at 90 %", [](QByteArray j) { return j.left(j.size() * 9 / 10); }, 0},
      {"cut at 2000 bytes", [](QByteArray j) { return j.left(2000); }, 0},
      {"cut after the header", [](QByteArray j) { return j.left(scanStart(j)); }, 0},
      {"cut before its last scan", [](QByteArray j) { return j.left(testenv::lastScanStart(j)); }, 0, true},
      {"without its end marker", [](QByteArray j) { return j.left(j.size() - 2); }, 1},
      {"garbage after the header",
       [](QByteArray j) { return j.left(scanStart(j)) + garbage(j.size() - scanStart(j), 7); }, -1},
      {"garbage in the middle",
       [](QByteArray j) { return j.left(j.size() / 3) + garbage(j.size() / 3, 11) + j.mid(2 * j.size() / 3); },
       -1},
      {"garbage after the end", [](QByteArray j) { return j + garbage(5000, 13); }, -1},
      {"garbage in the header", [](QByteArray j) { return j.left(200) + garbage(j.size() - 200, 17); }, 0},
      {"a bogus segment length", [](QByteArray j) {
         const qsizetype sof = j.indexOf("\xff\xc0");
         j[sof + 2] = char(0xff);  // the frame header runs past its end
         return j;
       }, 0},
  };
  const Photo photos[] = {kPhotos[0], kPhotos[2], kPhotos[3], kPhotos[6], kPhotos[9],
                          kPhotos[12], kPhotos[13], kPhotos[14]};
  for (const Photo& p : photos) {
    QFile original(photoPath(p));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray jpeg = original.readAll();
    const bool severalScans = jpeg.indexOf("\xff\xda") != testenv::lastScanStart(jpeg);
    const QSize stored = QImage(photoPath(p)).size();
    for (const Damage& damage : damages) {
      if (damage.several && !severalScans) continue;
      const QString path = folder().filePath("damaged.jpg");
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(damage.apply(jpeg));
      file.close();
      for (const int denominator : {1, 2}) {
        const std::string what = std::string(p.name) + ", " + damage.name + ", 1/" + std::to_string(denominator);
        const bool divides = stored.width() % denominator == 0 && stored.height() % denominator == 0;
        platform::Error wholeError;
        const QImage whole = wholeDecode(path, denominator, &wholeError);
        if (damage.pictureKept >= 0)
          EXPECT_EQ(!whole.isNull(), damage.pictureKept == 1) << what << ": " << wholeError.text().toStdString();
        platform::Error error;
        std::unique_ptr<platform::JpegRowReader> reader = platform::JpegRowReader::open(path, denominator, &error);
        bool failed = !reader;
        QImage rows;
        if (reader) {
          EXPECT_FALSE(error.isSet()) << what;
          rows = readRows(*reader, 128, &error, &failed);
        }
        if (damage.pictureKept >= 0) EXPECT_EQ(!failed, damage.pictureKept == 1) << what << ": " << error.text().toStdString();
        if (whole.isNull()) {
          EXPECT_TRUE(failed) << what;
          EXPECT_TRUE(error.isSet()) << what;
          EXPECT_TRUE(error.text().contains(path)) << what << ": " << error.text().toStdString();
          if (damage.pictureKept == 0 && QByteArray(damage.name).startsWith("cut"))
            EXPECT_TRUE(error.text().contains(QLatin1String("data ends early"))) << what << ": " << error.text().toStdString();
        } else {
          ASSERT_FALSE(failed) << what << ": " << error.text().toStdString();
          const QImage expected = libjpegDecode(path, denominator);
          EXPECT_TRUE(rows == expected) << what << ": libjpeg's own decode differs, " << firstDifference(rows, expected);
          // (Where the scale does not divide the size the whole decode shrinks another scale's result.)
          if (divides) EXPECT_TRUE(rows == whole) << what << ": the whole decode differs, " << firstDifference(rows, whole);
          if (damage.pictureKept == 1) {
            const QImage intact = libjpegDecode(photoPath(p), denominator);
            EXPECT_TRUE(rows == intact) << what << ": the intact file's picture differs, " << firstDifference(rows, intact);
          }
        }
      }
    }
  }
}

// A file cut short inside the last row of blocks of its last scan, where
// only the end marker is missing from a whole one, and a picture of one row
// of blocks cut anywhere in its data, in every coding: named as damaged by
// the reader and by the whole decode, though libjpeg itself decodes each
// into a full picture without an error (arithmetic coding reads on past the
// end as if the data went on in zeros, so the rows after the cut are made
// up). The same files without only their end marker are read, pixel for
// pixel the intact file's.
TEST(JpegRowReader, FilesCutInTheirLastRowOfBlocksAreNamed) {
  struct Picture {
    const char* name;
    QSize size;
    testenv::JpegCoding coding;
    bool oneRow;  // cut anywhere in its data; else 20 to 800 bytes short
  };
  const Picture pictures[] = {
      {"1001x667 arithmetic", {1001, 667}, {.arithmetic = true}, false},
      {"1024x768 arithmetic progressive", {1024, 768}, {.arithmetic = true, .progressive = true}, false},
      {"1001x667 baseline", {1001, 667}, {}, false},
      {"1024x768 progressive", {1024, 768}, {.progressive = true}, false},
      {"800x600 a scan per component", {800, 600}, {.scanPerComponent = true}, false},
      {"640x16 arithmetic", {640, 16}, {.arithmetic = true}, true},
      {"333x8 arithmetic", {333, 8}, {.arithmetic = true}, true},
      {"640x16 arithmetic progressive", {640, 16}, {.arithmetic = true, .progressive = true}, true},
      {"640x16 baseline", {640, 16}, {}, true},
      {"640x16 progressive", {640, 16}, {.progressive = true}, true},
      {"640x16 a scan per component", {640, 16}, {.scanPerComponent = true}, true},
  };
  int seed = 40;
  for (const Picture& p : pictures) {
    const QString intact = folder().filePath(QString("cut-intact-%1.jpg").arg(seed));
    ASSERT_TRUE(testenv::writeCodedJpeg(intact, testenv::drawnPhoto(p.size, {}, seed++), p.coding)) << p.name;
    QFile file(intact);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    ASSERT_TRUE(jpeg.endsWith("\xff\xd9")) << p.name;
    const bool severalScans = jpeg.indexOf("\xff\xda") != testenv::lastScanStart(jpeg);
    // Lengths of the cut copies: where the data of the first scan starts
    // and on, for a picture of one row; else 20 to 800 bytes short.
    QList<qsizetype> lengths;
    if (p.oneRow) {
      const qsizetype sos = jpeg.indexOf("\xff\xda");
      ASSERT_GT(sos, 0) << p.name;
      const qsizetype data = sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
      const qsizetype end = jpeg.size() - 2;
      for (int i = 0; i < 8; ++i) lengths << data + (end - data) * i / 8;
      for (const qsizetype shortBy : {20, 100}) lengths << end - shortBy;
    } else {
      for (const qsizetype shortBy : {20, 100, 300, 800}) lengths << jpeg.size() - shortBy;
    }
    const QImage expected = libjpegDecode(intact, 1);
    ASSERT_FALSE(expected.isNull()) << p.name;
    for (const qsizetype length : lengths) {
      const std::string what = std::string(p.name) + " cut to " + std::to_string(length) + " of " +
                               std::to_string(jpeg.size()) + " bytes";
      const QString path = folder().filePath("cut-short.jpg");
      ASSERT_TRUE(testenv::writeCutCopy(intact, path, length)) << what;
      // What libjpeg alone makes of it: a picture of the full size (it
      // gives up only where a cut falls in the header of a later scan).
      const bool madeUp = !libjpegDecode(path, 1).isNull();
      if (!severalScans) EXPECT_TRUE(madeUp) << what;
      platform::Error wholeError;
      EXPECT_TRUE(wholeDecode(path, 1, &wholeError).isNull()) << what << ": the whole decode takes it";
      if (madeUp)
        EXPECT_TRUE(wholeError.text().contains(QLatin1String("data ends early")))
            << what << ": " << wholeError.text().toStdString();
      for (const int denominator : {1, 2}) {
        platform::Error error;
        std::unique_ptr<platform::JpegRowReader> reader = platform::JpegRowReader::open(path, denominator, &error);
        bool failed = !reader;
        if (reader) readRows(*reader, 4, &error, &failed);
        EXPECT_TRUE(failed) << what << " at 1/" << denominator << ": read as whole";
        if (madeUp) EXPECT_EQ(error.code, ENODATA) << what << ": " << error.text().toStdString();
        EXPECT_TRUE(error.text().contains(path)) << what << ": " << error.text().toStdString();
      }
    }
    const QString noEnd = folder().filePath("cut-no-end-marker.jpg");
    ASSERT_TRUE(testenv::writeCutCopy(intact, noEnd, jpeg.size() - 2));
    platform::Error error;
    const QImage whole = wholeDecode(noEnd, 1, &error);
    EXPECT_TRUE(whole == expected) << p.name << " without its end marker: " << error.text().toStdString() << ", "
                                   << firstDifference(whole, expected);
    std::unique_ptr<platform::JpegRowReader> reader = platform::JpegRowReader::open(noEnd, 1, &error);
    ASSERT_TRUE(reader) << p.name << " without its end marker: " << error.text().toStdString();
    bool failed = false;
    const QImage rows = readRows(*reader, 4, &error, &failed);
    EXPECT_FALSE(failed) << p.name << " without its end marker: " << error.text().toStdString();
    EXPECT_TRUE(rows == expected) << p.name << " without its end marker: " << firstDifference(rows, expected);
  }
}

// A CMYK JPEG is read by rows too: the rows are libjpeg's inks multiplied
// out, and the whole decode's pixels.
TEST(JpegRowReader, CmykRowsAreTheWholeDecodesPixels) {
  const QString cmyk = folder().filePath("cmyk.jpg");
  ASSERT_TRUE(testenv::writeJpegOfKind(cmyk, testenv::drawnPhoto({548, 342}), JpegKind::Cmyk));
  for (const int denominator : {1, 2}) {
    const QImage expected = libjpegDecode(cmyk, denominator);
    ASSERT_FALSE(expected.isNull());
    platform::Error error;
    const QImage whole = wholeDecode(cmyk, denominator, &error);
    ASSERT_FALSE(whole.isNull()) << error.text().toStdString();
    std::unique_ptr<platform::JpegRowReader> reader = platform::JpegRowReader::open(cmyk, denominator, &error);
    ASSERT_TRUE(reader) << error.text().toStdString();
    bool failed = false;
    const QImage rows = readRows(*reader, 100, &error, &failed);
    EXPECT_FALSE(failed) << error.text().toStdString();
    EXPECT_TRUE(rows == expected) << "1/" << denominator << ": libjpeg's own decode differs, "
                                  << firstDifference(rows, expected);
    EXPECT_TRUE(rows == whole) << "1/" << denominator << ": the whole decode differs, " << firstDifference(rows, whole);
  }
}

// What is no JPEG is refused with an error, and a scale libjpeg cannot
// decode at.
TEST(JpegRowReader, RefusesWhatItCannotReadByRows) {
  const QString png = folder().filePath("picture.png");
  ASSERT_TRUE(testenv::drawnPhoto({548, 342}).save(png));
  const QString text = folder().filePath("text.jpg");
  const QString empty = folder().filePath("empty.jpg");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all, only words that go on for a while\n");
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
  }

  const struct {
    QString path;
    int denominator;
  } cases[] = {
      {png, 1}, {text, 2}, {empty, 1}, {folder().filePath("missing.jpg"), 1},
      {photoPath(kPhotos[0]), 3}, {photoPath(kPhotos[0]), 16}, {photoPath(kPhotos[0]), 0},
  };
  for (const auto& c : cases) {
    platform::Error error;
    EXPECT_FALSE(platform::JpegRowReader::open(c.path, c.denominator, &error)) << c.path.toStdString();
    EXPECT_TRUE(error.isSet()) << c.path.toStdString();
    EXPECT_TRUE(error.text().contains(c.path)) << error.text().toStdString();
  }
}

// The EXIF orientation is left to the caller: the rows of a turned photo
// are those of the same photo without it, at its stored size.
TEST(JpegRowReader, RowsAreTheStoredOnes) {
  const QImage image = testenv::drawnPhoto({548, 342}).scaled(800, 600);
  const QString plain = folder().filePath("plain.jpg");
  const QString turned = folder().filePath("turned.jpg");
  ASSERT_TRUE(testenv::writeJpeg(plain, image));
  ASSERT_TRUE(testenv::writeJpeg(turned, image, 6));
  platform::Error error;
  auto a = platform::JpegRowReader::open(plain, 2, &error);
  auto b = platform::JpegRowReader::open(turned, 2, &error);
  ASSERT_TRUE(a && b) << error.text().toStdString();
  EXPECT_EQ(b->size(), QSize(400, 300));
  bool failed = false;
  const QImage rows = readRows(*b, 64, &error, &failed);
  EXPECT_TRUE(rows == readRows(*a, 64, &error, &failed));
  EXPECT_TRUE(rows.transformed(QTransform().rotate(90)) == wholeDecode(turned, 2, &error));
}

// Rows asked into a picture they do not fit: an error, nothing written, and
// the rows are still there for the next read.
TEST(JpegRowReader, RowsThatDoNotFitAreAnError) {
  platform::Error error;
  std::unique_ptr<platform::JpegRowReader> reader =
      platform::JpegRowReader::open(photoPath(kPhotos[0]), 2, &error);
  ASSERT_TRUE(reader) << error.text().toStdString();
  const int width = reader->size().width();
  QImage narrow(width - 1, 16, QImage::Format_RGB32);
  QImage otherFormat(width, 16, QImage::Format_ARGB32_Premultiplied);
  QImage low(width, 16, QImage::Format_RGB32);
  for (auto [into, at] : {std::pair(&narrow, 0), std::pair(&otherFormat, 0), std::pair(&low, 10),
                          std::pair(&low, -1)}) {
    platform::Error e;
    EXPECT_EQ(reader->read(*into, at, 8, &e), -1);
    EXPECT_TRUE(e.isSet());
  }
  EXPECT_EQ(reader->rowsRead(), 0);
  bool failed = false;
  const QImage rows = readRows(*reader, 16, &error, &failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(rows == wholeDecode(photoPath(kPhotos[0]), 2, &error));
}
