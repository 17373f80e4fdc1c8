// Rows of a JPEG straight from libjpeg(-turbo), decoded into the caller's
// RGB32 rows. The settings are those QImageReader's JPEG plugin uses when
// ImageSource asks it for a reduced size with quality 90 (the scale as M/8,
// the accurate integer DCT, fancy upsampling), so the pixels are the same.
#include "platform/image/jpeg_rows.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <jpeglib.h>
// (after jpeglib.h, which it needs)
#include <jerror.h>

#include "platform/files/outside_file.h"
#include "platform/image/srgb_conversion.h"

namespace platform {
namespace {

// The whole decode refuses pictures over QImageReader's allocation limit
// (image_decoder_qt.cpp); so do these rows, and libjpeg's own buffers (a
// progressive file keeps all its coefficients) stay under it too.
constexpr qint64 kAllocationLimit = qint64(1024) << 20;

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the call that ran into it. Warnings only count, and the
// decode goes on: libjpeg fills what it cannot read with grey. One of them
// says that a Huffman-coded block needed data past where the data ended (a
// file cut short, a copy broken off mid-transfer); the reader then fails,
// since the photo would show a grey part of nothing. Others (a stray byte,
// a corrupt stretch libjpeg finds its way past) leave the picture kept.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool dataMissing = false;  // a Huffman-coded block still needed data where it ended
};

void exitOnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void noteMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // tracing
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  ++manager->pub.num_warnings;
  if (manager->pub.msg_code == JWRN_HIT_MARKER) manager->dataMissing = true;
}

// An arithmetic-coded scan has no end the decoder would see: libjpeg's
// decoder reads on past the end of its data (a marker, or the end of the
// file) as if it went on in zero bytes, and its encoder leaves off the zero
// bytes its code ends with. A file cut inside such a scan is decoded to its
// last block without a word, the blocks after the cut made up from zeros.
// What tells a cut from a whole scan is how many of those zeros the decoder
// took to finish it: for whole data only what the encoder left off, the two
// bytes its code is rounded to and now and then a third that happened to be
// zero (1 to 3 over two thousand photos drawn at many sizes and qualities);
// for a cut, what making up the rest of the scan took, more than 3 but for
// a few cuts in a thousand that leave only cheap blocks to make up (as a
// cut of 1 to 3 bytes may). Past the end of the file the source hands the
// decoder those zeros itself, the ones libjpeg would make up, and counts
// what it takes. A whole file that ends in a flat stretch of blocks, which
// the encoder writes as zero bytes it leaves off too, is refused as cut: it
// cannot be told from a file cut before that stretch.
constexpr int kZerosAfterWholeData = 3;

// The zeros handed out at once, more than a whole scan takes; then end
// markers, on which libjpeg makes up zeros of its own.
constexpr size_t kZeroRun = 16;
const JOCTET kZeros[kZeroRun] = {};
// What libjpeg's own sources hand out past the end of a file: an end
// marker, so that the decode ends there.
const JOCTET kEndMarker[2] = {0xff, JPEG_EOI};

// The file as libjpeg reads it: its bytes, bar a run of 0xff bytes it ends
// in (a marker broken off after its first byte: the data ended before it),
// then zeros within an arithmetic-coded scan, counted, else end markers.
struct Source {
  jpeg_source_mgr pub;
  std::FILE* file = nullptr;
  qint64 left = 0;  // bytes of the file still to hand out
  // Where the file ended (at the first time libjpeg asked past its end): in
  // the last row of blocks of the scan being read, or after that scan.
  bool ended = false;
  bool endedAtScanEnd = false;
  bool zerosHandedOut = false;
  bool inZeros = false;  // the bytes in hand are those zeros
  JOCTET buffer[4096];

  // The zeros past the end of the file the decode has taken so far.
  int zerosTaken() const {
    if (inZeros) return int(kZeroRun - pub.bytes_in_buffer);
    return zerosHandedOut ? int(kZeroRun) : 0;
  }
};

void startInput(j_decompress_ptr) {}
void endInput(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<Source*>(info->src);
  if (source->left > 0) {
    const size_t got =
        std::fread(source->buffer, 1, size_t(std::min<qint64>(qint64(sizeof source->buffer), source->left)),
                   source->file);
    if (got > 0) {
      source->left -= qint64(got);
      source->pub.next_input_byte = source->buffer;
      source->pub.bytes_in_buffer = got;
      return TRUE;
    }
    source->left = 0;  // unreadable from here on: the same as its end
  }
  if (!source->ended) {
    source->ended = true;
    source->endedAtScanEnd = info->input_scan_number > 0 && info->input_iMCU_row + 1 >= info->total_iMCU_rows;
    WARNMS(info, JWRN_JPEG_EOF);
  }
  const bool inArithmeticScan =
      info->arith_code && info->input_scan_number > 0 && info->input_iMCU_row < info->total_iMCU_rows;
  source->inZeros = inArithmeticScan && !source->zerosHandedOut;
  if (source->inZeros) {
    source->zerosHandedOut = true;
    source->pub.next_input_byte = kZeros;
    source->pub.bytes_in_buffer = kZeroRun;
  } else {
    source->pub.next_input_byte = kEndMarker;
    source->pub.bytes_in_buffer = sizeof kEndMarker;
  }
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  jpeg_source_mgr* source = info->src;
  if (count <= 0) return;
  while (count > long(source->bytes_in_buffer)) {
    count -= long(source->bytes_in_buffer);
    (void)fillInput(info);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= size_t(count);
}

// Makes `source` read `file` from its start (one that cannot seek, as it
// comes, its final 0xff bytes and all).
void openSource(Source* source, std::FILE* file) {
  source->file = file;
  source->left = std::numeric_limits<qint64>::max();
  qint64 size = std::fseek(file, 0, SEEK_END) == 0 ? qint64(std::ftell(file)) : -1;
  if (size >= 0) {
    // A run of 0xff bytes at the end is not handed out (a 0xff byte of data
    // is always followed by a 0 byte, and a run of them before a marker is
    // only padding).
    unsigned char last = 0xff;
    while (size > 0 && std::fseek(file, long(size - 1), SEEK_SET) == 0 && std::fread(&last, 1, 1, file) == 1 &&
           last == 0xff)
      --size;
    if (std::fseek(file, 0, SEEK_SET) == 0) source->left = size;
  }
  source->pub.next_input_byte = nullptr;
  source->pub.bytes_in_buffer = 0;
  source->pub.init_source = startInput;
  source->pub.fill_input_buffer = fillInput;
  source->pub.skip_input_data = skipInput;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = endInput;
}

// The components the scans read so far have covered, one bit each, and the
// zeros past the end of the file the last scan read whole took: libjpeg
// calls the monitor before each step of its input, when the scan being read
// is the current one (and the reader calls it after each read of rows).
struct ScanMonitor {
  jpeg_progress_mgr pub;
  unsigned components = 0;
  int lastScanDone = 0;
  int zerosTakenByLastScan = 0;
};

void noteScan(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  auto* monitor = reinterpret_cast<ScanMonitor*>(info->progress);
  for (int i = 0; i < decompress->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
    monitor->components |= 1u << decompress->cur_comp_info[i]->component_index;
  // Its last row just read; the markers that follow not yet (they take the
  // zeros the scan left).
  if (decompress->input_scan_number > monitor->lastScanDone &&
      decompress->input_iMCU_row >= decompress->total_iMCU_rows) {
    monitor->lastScanDone = decompress->input_scan_number;
    monitor->zerosTakenByLastScan = reinterpret_cast<const Source*>(decompress->src)->zerosTaken();
  }
}

}  // namespace

struct JpegRowReader::Private {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  Source source{};
  ScanMonitor scans{};
  std::FILE* file = nullptr;
  bool created = false;
  bool failed = false;
  QString path;
  QSize size;
  int next = 0;
  std::vector<JSAMPROW> rows;
  // Four inks a pixel, turned into RGB32 where they were decoded; stored
  // inverted when the file has Adobe's marker (as Adobe's programs write them).
  bool cmyk = false;
  bool invertedInks = false;
  bool multipleScans = false;  // progressive, or one scan per component
  // The file's own ICC profile to sRGB (a CMYK one for inks, an RGB or grey
  // one for the rest), or null.
  std::shared_ptr<const SrgbConverter> toSrgb;

  ~Private() {
    if (created) jpeg_destroy_decompress(&info);
    if (file) std::fclose(file);
  }

  // Runs `step`, a few libjpeg calls, under the error manager: false, the
  // message kept, when libjpeg gave up. Nothing with a destructor may live
  // in `step`: the jump skips it.
  template <typename Step>
  bool guarded(Step&& step) {
    if (setjmp(errors.jump)) return false;
    step();
    return true;
  }

  void fail(Error* error, const QString& what) {
    failed = true;
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("%1: %2 (%3)").arg(what, QString::fromLocal8Bit(errors.message), path));
  }

  // Whether the data has ended before the picture did so far. A picture of
  // one scan reads its data as its rows come, and a Huffman-coded block
  // short of data says so. A picture of several scans (progressive) is read
  // whole before its first row, a cut between two scans leaving no block
  // short, and arithmetic coding fills in silently: for those the file
  // ending before its end marker tells, unless only that marker is missing,
  // the rest whole (as some writers leave files): the file ended in the last
  // row of blocks of a scan or after it, the scans so far brought every
  // component (a progressive picture: every coefficient down to its last
  // bit), and an arithmetic-coded scan took no more zeros past the end than
  // its whole data does.
  bool endedEarly() {
    if (errors.dataMissing) return true;
    if (!source.ended || !(multipleScans || info.arith_code)) return false;
    if (!(source.endedAtScanEnd && everyScanCame())) return true;
    return info.arith_code && scans.zerosTakenByLastScan > kZerosAfterWholeData;
  }

  bool everyScanCame() const {
    if (info.num_components <= 0 || info.num_components > MAX_COMPONENTS) return false;
    if (info.progressive_mode) {
      if (!info.coef_bits) return false;
      for (int c = 0; c < info.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
          if (info.coef_bits[c][k] != 0) return false;
      return true;
    }
    return scans.components == (1u << info.num_components) - 1;
  }

  void failEndedEarly(Error* error) {
    failed = true;
    setError(error, QStringLiteral("jpeg"), ENODATA,
             QStringLiteral("the picture is damaged: its data ends early (%1)").arg(path));
  }
};

namespace {

// The file as a stdio stream for libjpeg, opened as any file from outside
// (a pipe or a device in a photo's place is refused, never waited on).
std::FILE* openJpegFile(const QString& path, Error* error) {
  Error openError;
  std::optional<OutsideFile> file = OutsideFile::open(path, &openError);
  std::FILE* stream = file ? ::fdopen(file->fd(), "rb") : nullptr;
  if (!stream) {
    const int code = file ? errno : openError.code;
    setError(error, QStringLiteral("jpeg"), code,
             QStringLiteral("cannot open %1: %2")
                 .arg(path, file ? QString::fromLocal8Bit(std::strerror(code)) : openError.message));
    return nullptr;
  }
  file->release();
  return stream;
}

}  // namespace

JpegRowReader::JpegRowReader(std::unique_ptr<Private> p) : d(std::move(p)) {}
JpegRowReader::~JpegRowReader() = default;

std::unique_ptr<JpegRowReader> JpegRowReader::open(const QString& path, int denominator,
                                                   Error* error) {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("no JPEG scale 1/%1 (%2)").arg(denominator).arg(path));
    return nullptr;
  }
  return openEighths(path, 8 / denominator, error);
}

std::unique_ptr<JpegRowReader> JpegRowReader::openEighths(const QString& path, int eighths, Error* error) {
  return openEighths(path, eighths, error, 0);
}

qint64 JpegRowReader::workingMemory(const QString& path, int eighths, Error* error, qint64* coefficients) {
  if (coefficients) *coefficients = 0;
  if (eighths < 1 || eighths > 8) {
    setError(error, QStringLiteral("jpeg"), 0, QStringLiteral("no JPEG scale %1/8 (%2)").arg(eighths).arg(path));
    return -1;
  }
  Private d;
  d.path = path;
  d.file = openJpegFile(path, error);
  if (!d.file) return -1;
  d.info.err = jpeg_std_error(&d.errors.pub);
  d.errors.pub.error_exit = exitOnError;
  d.errors.pub.emit_message = noteMessage;
  d.created = true;
  jpeg_decompress_struct* info = &d.info;
  std::FILE* file = d.file;
  if (!d.guarded([info, file, eighths] {
        jpeg_create_decompress(info);
        jpeg_stdio_src(info, file);
        jpeg_read_header(info, TRUE);
        info->scale_num = unsigned(eighths);
        info->scale_denom = 8;
        jpeg_calc_output_dimensions(info);
      })) {
    d.fail(error, QStringLiteral("not a readable JPEG"));
    return -1;
  }
  const auto roundedUp = [](qint64 n, qint64 step) { return step > 0 ? (n + step - 1) / step * step : n; };
  qint64 bytes = 0;
  if (jpeg_has_multiple_scans(info)) {
    // The coefficients of the whole picture, as libjpeg lays them out.
    for (int c = 0; c < info->num_components; ++c) {
      const jpeg_component_info& component = info->comp_info[c];
      bytes += roundedUp(component.width_in_blocks, component.h_samp_factor) *
               roundedUp(component.height_in_blocks, component.v_samp_factor) * qint64(sizeof(JBLOCK));
    }
  }
  if (coefficients) *coefficients = bytes;
  // Rows of blocks of every component, the upsampler's context rows and the
  // colour converter's, at the decoded width: a generous few.
  bytes += qint64(info->output_width) * (info->num_components + 4) * std::max(1, info->max_v_samp_factor) *
           DCTSIZE * 4;
  return bytes + (qint64(64) << 10);  // and the source's buffer, the tables
}

std::unique_ptr<JpegRowReader> JpegRowReader::openEighths(const QString& path, int eighths, Error* error,
                                                          qint64 workingMemoryLimit) {
  if (eighths < 1 || eighths > 8) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("no JPEG scale %1/8 (%2)").arg(eighths).arg(path));
    return nullptr;
  }
  auto d = std::make_unique<Private>();
  d->path = path;
  d->file = openJpegFile(path, error);
  if (!d->file) return nullptr;
  openSource(&d->source, d->file);
  d->info.err = jpeg_std_error(&d->errors.pub);
  d->errors.pub.error_exit = exitOnError;
  d->errors.pub.emit_message = noteMessage;
  d->created = true;  // destroying a half-made decompressor is safe
  jpeg_decompress_struct* info = &d->info;
  jpeg_source_mgr* source = &d->source.pub;
  bool* multipleScans = &d->multipleScans;
  d->scans.pub.progress_monitor = noteScan;
  jpeg_progress_mgr* monitor = &d->scans.pub;
  if (!d->guarded([info, source, multipleScans, monitor] {
        jpeg_create_decompress(info);
        info->progress = monitor;
        info->src = source;
        jpeg_read_header(info, TRUE);
        *multipleScans = jpeg_has_multiple_scans(info);
        monitor->progress_monitor(reinterpret_cast<j_common_ptr>(info));  // the first scan
      })) {
    d->fail(error, QStringLiteral("not a readable JPEG"));
    return nullptr;
  }
  // The profile is read before the picture data, so its kind decides
  // whether it applies.
  std::shared_ptr<const SrgbConverter> toSrgb = SrgbConverter::forProfile(jpegEmbeddedProfile(path));
  const auto profileFor = [&toSrgb](SrgbConverter::Space space) {
    return toSrgb && toSrgb->space() == space ? toSrgb : nullptr;
  };
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
      d->toSrgb = profileFor(SrgbConverter::Space::Grey);
      if (!d->toSrgb) d->toSrgb = profileFor(SrgbConverter::Space::Rgb);
      // Straight into Qt's RGB32 byte order (little-endian B, G, R, 0xff),
      // the grey in all three.
      info->out_color_space = JCS_EXT_BGRX;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      d->toSrgb = profileFor(SrgbConverter::Space::Rgb);
      info->out_color_space = JCS_EXT_BGRX;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // The inks, four bytes a pixel, decoded where their RGB32 pixel goes.
      d->cmyk = true;
      d->invertedInks = info->saw_Adobe_marker;
      d->toSrgb = profileFor(SrgbConverter::Space::Cmyk);
      info->out_color_space = JCS_CMYK;
      break;
    default:
      setError(error, QStringLiteral("jpeg"), int(info->jpeg_color_space),
               QStringLiteral("a JPEG of %1 components in no colour space known here (%2)")
                   .arg(info->num_components)
                   .arg(path));
      return nullptr;
  }
  info->scale_num = unsigned(eighths);
  info->scale_denom = 8;
  info->dct_method = JDCT_ISLOW;
  info->do_fancy_upsampling = TRUE;
  // libjpeg counts what it keeps of the whole picture (a progressive file's
  // coefficients) against this, and gives up rather than go past it.
  info->mem->max_memory_to_use =
      workingMemoryLimit > 0 ? long(std::min(workingMemoryLimit, kAllocationLimit)) : long(kAllocationLimit);
  if (!d->guarded([info] { jpeg_calc_output_dimensions(info); })) {
    d->fail(error, QStringLiteral("not a readable JPEG"));
    return nullptr;
  }
  if (qint64(info->output_width) * info->output_height * 4 > kAllocationLimit) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("a %1x%2 picture is too large (%3)")
                 .arg(info->output_width)
                 .arg(info->output_height)
                 .arg(path));
    return nullptr;
  }
  if (!d->guarded([info] { jpeg_start_decompress(info); })) {
    if (d->errors.pub.msg_code == JERR_NO_BACKING_STORE) {
      setError(error, QStringLiteral("jpeg"), ENOMEM,
               QStringLiteral("decoding the picture takes more than the %1 MB it may have (%2)")
                   .arg(info->mem->max_memory_to_use >> 20)
                   .arg(path));
      return nullptr;
    }
    d->fail(error, QStringLiteral("cannot decode"));
    return nullptr;
  }
  // (A picture of several scans has read all its data by now.)
  if (d->endedEarly()) {
    d->failEndedEarly(error);
    return nullptr;
  }
  d->size = QSize(int(info->output_width), int(info->output_height));
  return std::unique_ptr<JpegRowReader>(new JpegRowReader(std::move(d)));
}

QSize JpegRowReader::size() const { return d->size; }

int JpegRowReader::rowsRead() const { return d->next; }

int JpegRowReader::read(QImage& into, int at, int count, Error* error) {
  if (d->failed) {
    if (d->endedEarly())
      d->failEndedEarly(error);
    else
      d->fail(error, QStringLiteral("cannot decode"));
    return -1;
  }
  const QSize picture = size();
  count = std::min(count, picture.height() - rowsRead());
  if (count <= 0) return 0;
  if (into.format() != QImage::Format_RGB32 || into.width() != picture.width() || at < 0 ||
      at + count > into.height()) {
    setError(error, QStringLiteral("jpeg"), 0,
             QStringLiteral("rows of %1 pixels cannot go into a %2x%3 picture of format %4 at row %5 (%6)")
                 .arg(picture.width())
                 .arg(into.width())
                 .arg(into.height())
                 .arg(int(into.format()))
                 .arg(at)
                 .arg(d->path));
    return -1;
  }
  d->rows.resize(size_t(count));
  for (int i = 0; i < count; ++i) d->rows[size_t(i)] = into.scanLine(at + i);
  jpeg_decompress_struct* info = &d->info;
  JSAMPARRAY rows = d->rows.data();
  const auto wanted = JDIMENSION(count);
  if (!d->guarded([info, rows, wanted] {
        JDIMENSION done = 0;
        while (done < wanted) {
          const JDIMENSION n = jpeg_read_scanlines(info, rows + done, wanted - done);
          if (n == 0) break;  // only a suspending source stops early; ours never does
          done += n;
        }
        noteScan(reinterpret_cast<j_common_ptr>(info));  // a scan of the rows' data may have ended
        // The whole decode reads on to the end of the file once it has the
        // last row and fails when what follows is damaged; so does this.
        if (info->output_scanline == info->output_height) jpeg_finish_decompress(info);
      })) {
    d->fail(error, QStringLiteral("cannot decode"));
    return -1;
  }
  if (d->endedEarly()) {
    d->failEndedEarly(error);
    return -1;
  }
  uchar* bits = into.scanLine(at);
  const qsizetype line = into.bytesPerLine();
  if (d->cmyk && d->toSrgb)
    d->toSrgb->convertCmykRows(bits, line, d->invertedInks, bits, picture.width(), count, line);
  else if (d->cmyk)
    cmykRowsToRgb32(bits, line, d->invertedInks, bits, picture.width(), count, line);
  else if (d->toSrgb)
    d->toSrgb->convertRows(bits, picture.width(), count, line);
  d->next += count;
  return count;
}

}  // namespace platform
