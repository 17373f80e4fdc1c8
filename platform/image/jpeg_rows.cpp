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
#include <vector>

#include <jpeglib.h>
// (after jpeglib.h, which it needs)
#include <jerror.h>

#include "platform/image/srgb_conversion.h"

namespace platform {
namespace {

// The whole decode refuses pictures over QImageReader's allocation limit
// (image_decoder_qt.cpp); so do these rows, and libjpeg's own buffers (a
// progressive file keeps all its coefficients) stay under it too.
constexpr qint64 kAllocationLimit = qint64(1024) << 20;

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the call that ran into it. Warnings only count, and the
// decode goes on: libjpeg fills what it cannot read with grey. Two of them
// say that the data may have ended before the picture did (a file cut
// short, a copy broken off mid-transfer); the reader then fails, since the
// photo would show a grey part of nothing. Others (a stray byte, a corrupt
// stretch libjpeg finds its way past) leave the picture kept.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool inputEnded = false;   // the file ended before its end-of-picture marker
  bool dataMissing = false;  // the entropy-coded data ended while a block still needed some
  // Where the file ended (at the first time libjpeg asked past its end): in
  // the last row of blocks of the scan being read, or after that scan.
  bool endedAtScanEnd = false;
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
  if (manager->pub.msg_code == JWRN_JPEG_EOF && !manager->inputEnded) {
    manager->inputEnded = true;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    manager->endedAtScanEnd =
        decompress->input_scan_number > 0 && decompress->input_iMCU_row + 1 >= decompress->total_iMCU_rows;
  }
  if (manager->pub.msg_code == JWRN_HIT_MARKER) manager->dataMissing = true;
}

// The components the scans read so far have covered, one bit each: libjpeg
// calls the monitor before each step of its input, when the scan being read
// is the current one.
struct ScanMonitor {
  jpeg_progress_mgr pub;
  unsigned components = 0;
};

void noteScan(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  auto* monitor = reinterpret_cast<ScanMonitor*>(info->progress);
  for (int i = 0; i < decompress->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
    monitor->components |= 1u << decompress->cur_comp_info[i]->component_index;
}

}  // namespace

struct JpegRowReader::Private {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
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
  // one scan reads its data as its rows come, and a block short of data says
  // so. Arithmetic coding fills in silently, and a picture of several scans
  // (progressive) is read whole before its first row, a cut between two
  // scans leaving no block short: for those the file ending before its end
  // marker tells, unless only that marker is missing, the rest whole (as
  // some writers leave files): the file ended in the last row of blocks of
  // a scan or after it, and the scans so far brought every component (a
  // progressive picture: every coefficient down to its last bit).
  bool endedEarly() {
    if (errors.dataMissing) return true;
    if (!errors.inputEnded || !(multipleScans || info.arith_code)) return false;
    return !(errors.endedAtScanEnd && everyScanCame());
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

qint64 JpegRowReader::workingMemory(const QString& path, int eighths, Error* error) {
  if (eighths < 1 || eighths > 8) {
    setError(error, QStringLiteral("jpeg"), 0, QStringLiteral("no JPEG scale %1/8 (%2)").arg(eighths).arg(path));
    return -1;
  }
  Private d;
  d.path = path;
  d.file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!d.file) {
    const int code = errno;
    setError(error, QStringLiteral("jpeg"), code,
             QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
    return -1;
  }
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
  d->file = std::fopen(QFile::encodeName(path).constData(), "rb");
  if (!d->file) {
    const int code = errno;
    setError(error, QStringLiteral("jpeg"), code,
             QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
    return nullptr;
  }
  d->info.err = jpeg_std_error(&d->errors.pub);
  d->errors.pub.error_exit = exitOnError;
  d->errors.pub.emit_message = noteMessage;
  d->created = true;  // destroying a half-made decompressor is safe
  jpeg_decompress_struct* info = &d->info;
  std::FILE* file = d->file;
  bool* multipleScans = &d->multipleScans;
  d->scans.pub.progress_monitor = noteScan;
  jpeg_progress_mgr* monitor = &d->scans.pub;
  if (!d->guarded([info, file, multipleScans, monitor] {
        jpeg_create_decompress(info);
        info->progress = monitor;
        jpeg_stdio_src(info, file);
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
