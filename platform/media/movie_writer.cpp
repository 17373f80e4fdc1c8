#include "platform/media/movie_writer.h"

#include <QFile>
#include <QMutex>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <map>

#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_error.h"
#include "platform/media/yuv_convert.h"
#include "platform/memory/large_buffer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace media {
namespace {

// x264 settings for still-photo slideshows: every frame is a new photo, so
// B-frames and a long lookahead buy little. Threads work on slices of one
// frame rather than on several frames at once: at 2160p each frame in flight
// costs tens of megabytes (the picture, its quarter-size copies for the
// lookahead, its half-pixel planes once it is a reference), and frame
// threading takes over 1 GB. A lookahead of one frame keeps the rate control
// that weighs each frame against the next and holds some 200 MB less at
// 2160p than the preset's ten; on photos the frames differ from those of the
// longer lookahead far less than either differs from the photo.
constexpr const char* kX264Preset = "veryfast";
constexpr const char* kX264Crf = "20";
//
// force-cfr: the stream's timing information (VUI) then declares the frame
// rate the writer was told (setFrameDuration()) rather than the ticks of the
// time base. Players that take the frame rate from the stream (GStreamer)
// read 10000 frames a second otherwise, and show the last photo for a tenth
// of a millisecond. The container's own times stay exact either way.
constexpr const char* kX264Params = "sliced-threads=1:rc-lookahead=1:force-cfr=1";
// What a photo coded as a frame of its own takes at that quality, in bits
// per pixel, at the most that is common (a detailed photo shrunk to 240
// lines; 1 to 2 is usual). The stream's rate follows from it and the frame
// rate, and the level named is the lowest whose rate and buffer hold that
// rate as well as the frame size and frame rate; the encoder's decoder model
// (VBV) gets that level's very limits, so the stream keeps to the level it
// names: a run of photos of rare detail is coded a little coarser rather
// than exceeding it.
constexpr double kBitsPerPixel = 2.5;

// H.264's levels (its table A-1): macroblocks a second and a frame, and the
// rate (kbit/s) and buffer (kbit) of the Main profile; High allows 1.25 times
// those.
struct H264Level {
  int idc;
  double macroblocksPerSecond, macroblocksPerFrame, kbitPerSecond, bufferKbit;
};
constexpr H264Level kH264Levels[] = {
    {10, 1485, 99, 64, 175},          {11, 3000, 396, 192, 500},        {12, 6000, 396, 384, 1000},
    {13, 11880, 396, 768, 2000},      {20, 11880, 396, 2000, 2000},     {21, 19800, 792, 4000, 4000},
    {22, 20250, 1620, 4000, 4000},    {30, 40500, 1620, 10000, 10000},  {31, 108000, 3600, 14000, 14000},
    {32, 216000, 5120, 20000, 20000}, {40, 245760, 8192, 20000, 25000}, {41, 245760, 8192, 50000, 62500},
    {42, 522240, 8704, 50000, 62500}, {50, 589824, 22080, 135000, 135000},
    {51, 983040, 36864, 240000, 240000}, {52, 2073600, 36864, 240000, 240000},
};
constexpr double kHighProfileFactor = 1.25;

// The lowest level that holds frames of `size` at `framesPerSecond`, their
// rate at kBitsPerPixel, and one such frame in its buffer; the highest when
// none does.
const H264Level& levelFor(QSize size, double framesPerSecond) {
  const double macroblocks = std::ceil(size.width() / 16.0) * std::ceil(size.height() / 16.0);
  const double frameBits = kBitsPerPixel * size.width() * size.height();
  for (const H264Level& level : kH264Levels) {
    const double rate = level.kbitPerSecond * 1000 * kHighProfileFactor;
    const double buffer = level.bufferKbit * 1000 * kHighProfileFactor;
    if (macroblocks <= level.macroblocksPerFrame && macroblocks * framesPerSecond <= level.macroblocksPerSecond &&
        frameBits * framesPerSecond <= rate && frameBits <= buffer)
      return level;
  }
  return kH264Levels[std::size(kH264Levels) - 1];
}
// mjpeg quantiser: visually lossless for photos at a moderate size.
constexpr int kJpegQuality = 3;
// The standard Huffman tables: the pictures decode the same; tables made for
// each frame save some 2 % of the file but take a buffer of 4 bytes per
// coefficient on every encoder thread (50 MB at 2160p).
constexpr const char* kJpegHuffman = "default";
constexpr int kDefaultJpegThreads = 2;
// Line alignment of converted pictures (what the widest SIMD code likes).
constexpr int kPictureAlign = 64;

void freePicture(void* opaque, uint8_t* data) {
  platform::freeLargeBuffer(data, reinterpret_cast<std::size_t>(opaque));
}

// Pictures for the pool below: in memory advised for huge pages (see
// large_buffer.h), freed when the pool lets them go.
AVBufferRef* allocatePicture(void* opaque, size_t bytes) {
  (void)opaque;
  auto* data = static_cast<uint8_t*>(platform::allocateLargeBuffer(bytes));
  AVBufferRef* buffer =
      data ? av_buffer_create(data, bytes, freePicture, reinterpret_cast<void*>(bytes), 0) : nullptr;
  if (!buffer) platform::freeLargeBuffer(data, bytes);
  return buffer;
}

struct BufferPoolDeleter {
  // The pool goes once the last picture taken from it is back.
  void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

AVPixelFormat pixelFormatFor(VideoCodec codec) {
  // Full-range 4:2:0 is what Photo-JPEG decoders expect; H.264 takes the
  // video range.
  return codec == VideoCodec::H264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P;
}

}  // namespace

VideoCodec videoCodecForName(const QString& name) {
  return name.compare(QLatin1String("h264"), Qt::CaseInsensitive) == 0 ? VideoCodec::H264
                                                                        : VideoCodec::PhotoJPEG;
}

struct MovieWriter::Private {
  QString path;
  VideoCodec codec = VideoCodec::PhotoJPEG;
  QSize size;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  OutputFormatPtr format;
  CodecContextPtr encoder;
  AVStream* stream = nullptr;  // owned by `format`
  PacketPtr packet;
  // The converted pictures: a picture the encoder is done with serves the
  // next photo, so no photo faults in fresh pages. Thread-safe.
  BufferPoolPtr pictures;
  int pictureBytes = 0;
  std::map<qint64, qint64> durations;  // pts -> duration of frames still in the encoder
  qint64 lastPts = -1;
  int timeScale = 0;
  qint64 frameDuration = 0;  // ticks; 0: one second
  int jpegThreads = kDefaultJpegThreads;
  bool fileCreated = false;  // the file at `path` is ours to remove
  bool opened = false;
  bool closed = false;

  bool drain(platform::Error* error);
  void closeAndRemove();
};

bool MovieWriter::Private::drain(platform::Error* error) {
  for (;;) {
    int rc = avcodec_receive_packet(encoder.get(), packet.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      mediaFailure(error, "avcodec_receive_packet", rc, path);
      return false;
    }
    // The encoder keeps no frame durations in this FFmpeg; we remember them
    // by presentation time so the last photo is shown for its full time.
    if (auto it = durations.find(packet->pts); it != durations.end()) {
      packet->duration = it->second;
      durations.erase(it);
    }
    av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    rc = av_write_frame(format.get(), packet.get());
    av_packet_unref(packet.get());
    if (rc < 0) {
      mediaFailure(error, "av_write_frame", rc, path);
      return false;
    }
  }
}

void MovieWriter::Private::closeAndRemove() {
  if (closed) return;
  closed = true;
  format.reset();  // closes the file
  encoder.reset();
  if (fileCreated) QFile::remove(path);
}

MovieWriter::MovieWriter(std::unique_ptr<Private> p) : d(std::move(p)) {}

MovieWriter::~MovieWriter() {
  // A writer dropped without finishing leaves no half-written movie behind.
  if (!d->closed) d->closeAndRemove();
}

std::unique_ptr<MovieWriter> MovieWriter::forFrames(const QString& path, VideoCodec codec,
                                                    QSize frameSize, int timeScale,
                                                    platform::Error* error) {
  auto p = std::make_unique<Private>();
  p->path = path;
  p->codec = codec;
  p->size = frameSize;
  p->pixelFormat = pixelFormatFor(codec);
  p->timeScale = timeScale;

  if (frameSize.width() <= 0 || frameSize.height() <= 0 || timeScale <= 0) {
    mediaFailure(error, "MovieWriter::forFrames", AVERROR(EINVAL), path,
                 QStringLiteral("invalid frame size or time scale"));
    return nullptr;
  }

  p->pictureBytes = av_image_get_buffer_size(p->pixelFormat, frameSize.width(), frameSize.height(), kPictureAlign);
  if (p->pictureBytes > 0)
    p->pictures.reset(av_buffer_pool_init2(std::size_t(p->pictureBytes), nullptr, allocatePicture, nullptr));
  return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(p)));
}

std::unique_ptr<MovieWriter> MovieWriter::create(const QString& path, VideoCodec codec,
                                                 QSize frameSize, int timeScale,
                                                 platform::Error* error) {
  std::unique_ptr<MovieWriter> writer = forFrames(path, codec, frameSize, timeScale, error);
  if (!writer || !writer->open(error)) return nullptr;
  return writer;
}

bool MovieWriter::open(platform::Error* error) {
  Private* p = d.get();
  if (p->opened || p->closed) {
    mediaFailure(error, "MovieWriter::open", AVERROR(EINVAL), p->path,
                 QStringLiteral("writer already opened or closed"));
    return false;
  }
  const QString& path = p->path;
  const VideoCodec codec = p->codec;
  const QSize frameSize = p->size;
  const int timeScale = p->timeScale;
  const QByteArray file = path.toUtf8();
  // Whatever fails here leaves the writer closed, and the file (once it was
  // created here) removed.
  auto fail = [p] {
    p->closeAndRemove();
    return false;
  };

  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, "mov", file.constData());
  if (rc < 0 || !raw) {
    mediaFailure(error, "avformat_alloc_output_context2", rc, path);
    return fail();
  }
  p->format.reset(raw);

  const char* encoderName = codec == VideoCodec::H264 ? "libx264" : "mjpeg";
  const AVCodec* enc = avcodec_find_encoder_by_name(encoderName);
  if (!enc) {
    mediaFailure(error, "avcodec_find_encoder_by_name", AVERROR_ENCODER_NOT_FOUND, path,
                 QStringLiteral("no %1 encoder").arg(QLatin1String(encoderName)));
    return fail();
  }
  p->encoder.reset(avcodec_alloc_context3(enc));
  if (!p->encoder) {
    mediaFailure(error, "avcodec_alloc_context3", AVERROR(ENOMEM), path);
    return fail();
  }
  AVCodecContext* c = p->encoder.get();
  c->width = frameSize.width();
  c->height = frameSize.height();
  c->pix_fmt = p->pixelFormat;
  c->time_base = AVRational{1, timeScale};
  // The frame rate, not the time base's ticks: without it x264 takes the
  // ticks for frames (10000 a second) and tags every movie with the highest
  // level.
  const qint64 frameTicks = p->frameDuration > 0 ? p->frameDuration : timeScale;
  av_reduce(&c->framerate.num, &c->framerate.den, timeScale, frameTicks, INT_MAX);
  c->sample_aspect_ratio = AVRational{1, 1};
  // x264 picks its own number of slice threads. Photo-JPEG encodes whole
  // frames on threads of their own (setJpegThreads()). Each frame is coded
  // alone, so the movie is the same on any number.
  c->thread_count = codec == VideoCodec::H264 ? 0 : p->jpegThreads;
  if (codec == VideoCodec::H264) {
    c->max_b_frames = 0;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(c->priv_data, "preset", kX264Preset, 0);
    av_opt_set(c->priv_data, "crf", kX264Crf, 0);
    av_opt_set(c->priv_data, "x264-params", kX264Params, 0);
    // x264 names the lowest level these limits (and the size and frame
    // rate) allow: the one chosen here.
    const H264Level& level = levelFor(frameSize, double(timeScale) / double(frameTicks));
    c->rc_max_rate = qint64(level.kbitPerSecond * kHighProfileFactor * 1000);
    c->rc_buffer_size = int(level.bufferKbit * kHighProfileFactor * 1000);
  } else {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * kJpegQuality;
    av_opt_set(c->priv_data, "huffman", kJpegHuffman, 0);
    c->colorspace = AVCOL_SPC_BT470BG;
    c->color_range = AVCOL_RANGE_JPEG;
  }
  if (p->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  rc = avcodec_open2(c, enc, nullptr);
  if (rc < 0) {
    mediaFailure(error, "avcodec_open2", rc, path);
    return fail();
  }

  p->stream = avformat_new_stream(p->format.get(), nullptr);
  if (!p->stream) {
    mediaFailure(error, "avformat_new_stream", AVERROR(ENOMEM), path);
    return fail();
  }
  p->stream->time_base = c->time_base;
  rc = avcodec_parameters_from_context(p->stream->codecpar, c);
  if (rc < 0) {
    mediaFailure(error, "avcodec_parameters_from_context", rc, path);
    return fail();
  }
  p->stream->codecpar->codec_tag =
      codec == VideoCodec::H264 ? MKTAG('a', 'v', 'c', '1') : MKTAG('j', 'p', 'e', 'g');

  rc = avio_open(&p->format->pb, file.constData(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    mediaFailure(error, "avio_open", rc, path);
    return fail();
  }
  p->fileCreated = true;
  // The header goes in front of the media data once the trailer is written.
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "movflags", "+faststart", 0);
  rc = avformat_write_header(p->format.get(), &opts);
  DictionaryPtr unused(opts);  // whatever the muxer did not take
  if (rc < 0) {
    mediaFailure(error, "avformat_write_header", rc, path);
    return fail();
  }
  p->packet = makePacket();
  p->opened = true;
  return true;
}

void MovieWriter::setJpegThreads(int threads) { d->jpegThreads = std::max(1, threads); }
void MovieWriter::setFrameDuration(qint64 ticks) { d->frameDuration = std::max<qint64>(0, ticks); }

QSize MovieWriter::frameSize() const { return d->size; }
QString MovieWriter::path() const { return d->path; }

FramePtr MovieWriter::convertImage(const QImage& image, platform::Error* error) const {
  if (image.size() != d->size) {
    mediaFailure(error, "MovieWriter::convertImage", AVERROR(EINVAL), d->path,
                 QStringLiteral("image of %1x%2 for a %3x%4 movie")
                     .arg(image.width())
                     .arg(image.height())
                     .arg(d->size.width())
                     .arg(d->size.height()));
    return nullptr;
  }
  FramePtr frame = newFrame(error);
  if (!frame || !convertRows(image, 0, frame, error)) return nullptr;
  return frame;
}

FramePtr MovieWriter::newFrame(platform::Error* error) const {
  FramePtr frame = makeFrame();
  if (!frame) {
    mediaFailure(error, "av_frame_alloc", AVERROR(ENOMEM), d->path);
    return nullptr;
  }
  frame->format = d->pixelFormat;
  frame->width = d->size.width();
  frame->height = d->size.height();
  int rc = d->pictureBytes > 0 ? 0 : AVERROR(EINVAL);
  if (rc == 0) {
    AVBufferRef* buffer = av_buffer_pool_get(d->pictures.get());
    if (!buffer) {
      rc = AVERROR(ENOMEM);
    } else {
      frame->buf[0] = buffer;  // the frame owns it from here
      rc = av_image_fill_arrays(frame->data, frame->linesize, buffer->data, d->pixelFormat,
                                frame->width, frame->height, kPictureAlign);
    }
  }
  if (rc < 0) {
    mediaFailure(error, "av_buffer_pool_get", rc, d->path);
    return nullptr;
  }
  return frame;
}

bool MovieWriter::convertRows(const QImage& rows, int top, FramePtr& frame,
                              platform::Error* error) const {
  if (!frame || rows.width() != d->size.width() || top < 0 || top % 2 != 0 ||
      top + rows.height() > d->size.height() ||
      (rows.height() % 2 != 0 && top + rows.height() != d->size.height())) {
    mediaFailure(error, "MovieWriter::convertRows", AVERROR(EINVAL), d->path,
                 QStringLiteral("rows %1 to %2 of width %3 for a %4x%5 movie")
                     .arg(top)
                     .arg(top + rows.height())
                     .arg(rows.width())
                     .arg(d->size.width())
                     .arg(d->size.height()));
    return false;
  }
  const QImage rgb = rows.format() == QImage::Format_RGB32 || rows.format() == QImage::Format_ARGB32
                         ? rows
                         : rows.convertToFormat(QImage::Format_RGB32);
  // One converter per thread and size: workers convert concurrently, and a
  // converter follows one frame's bands from the top (it keeps the rows
  // around a band's edge for the next band). Pictures of even sizes (all the
  // quality ladder's) take our own, the same picture as swscale's at a
  // fraction of its cost.
  const YuvMatrix matrix = d->codec == VideoCodec::H264 ? YuvMatrix::Bt709Video : YuvMatrix::Bt601Full;
  const YuvPlanes planes{frame->data[0],     frame->data[1],     frame->data[2],
                         frame->linesize[0], frame->linesize[1], frame->linesize[2]};
  const auto convert = [&](auto& converter) {
    using Converter = typename std::remove_reference_t<decltype(converter)>::element_type;
    if (!converter || converter->width() != d->size.width() || converter->height() != d->size.height() ||
        converter->matrix() != matrix)
      converter = std::make_unique<Converter>(matrix, d->size.width(), d->size.height());
    return converter->convertRows(rgb.constBits(), rgb.bytesPerLine(), top, rgb.height(), planes);
  };
  thread_local std::unique_ptr<RgbToYuv420> ours;
  thread_local std::unique_ptr<SwsRgbToYuv420> swscale;
  const bool even = d->size.width() % 2 == 0 && d->size.height() % 2 == 0;
  if (!(even ? convert(ours) : convert(swscale))) {
    mediaFailure(error, "MovieWriter::convertRows", AVERROR(EINVAL), d->path,
                 QStringLiteral("rows %1 to %2 not converted (out of order?)").arg(top).arg(top + rgb.height()));
    return false;
  }
  return true;
}

FramePtr MovieWriter::blackFrame(platform::Error* error) const {
  FramePtr frame = makeFrame();
  frame->format = d->pixelFormat;
  frame->width = d->size.width();
  frame->height = d->size.height();
  int rc = av_frame_get_buffer(frame.get(), 0);
  if (rc >= 0) {
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i) linesizes[i] = frame->linesize[i];
    rc = av_image_fill_black(frame->data, linesizes, d->pixelFormat,
                             d->codec == VideoCodec::H264 ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG,
                             frame->width, frame->height);
  }
  if (rc < 0) {
    mediaFailure(error, "av_image_fill_black", rc, d->path);
    return nullptr;
  }
  return frame;
}

bool MovieWriter::appendFrame(FramePtr frame, qint64 pts, qint64 duration, platform::Error* error) {
  if (!d->opened || d->closed || !frame) {
    mediaFailure(error, "MovieWriter::appendFrame", AVERROR(EINVAL), d->path,
                 QStringLiteral("writer not open, closed, or no frame"));
    return false;
  }
  if (pts <= d->lastPts) {
    mediaFailure(error, "MovieWriter::appendFrame", AVERROR(EINVAL), d->path,
                 QStringLiteral("time %1 after %2").arg(pts).arg(d->lastPts));
    return false;
  }
  d->lastPts = pts;
  frame->pts = pts;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  d->durations[pts] = duration;
  int rc = avcodec_send_frame(d->encoder.get(), frame.get());
  if (rc < 0) {
    mediaFailure(error, "avcodec_send_frame", rc, d->path);
    return false;
  }
  return d->drain(error);
}

bool MovieWriter::finishWriting(platform::Error* error) {
  if (!d->opened || d->closed) {
    mediaFailure(error, "MovieWriter::finishWriting", AVERROR(EINVAL), d->path,
                 QStringLiteral("writer not open or closed"));
    return false;
  }
  int rc = avcodec_send_frame(d->encoder.get(), nullptr);
  if (rc < 0 && rc != AVERROR_EOF) {
    mediaFailure(error, "avcodec_send_frame", rc, d->path);
    d->closeAndRemove();
    return false;
  }
  if (!d->drain(error)) {
    d->closeAndRemove();
    return false;
  }
  rc = av_write_trailer(d->format.get());
  if (rc < 0) {
    mediaFailure(error, "av_write_trailer", rc, d->path);
    d->closeAndRemove();
    return false;
  }
  d->closed = true;
  d->format.reset();
  d->encoder.reset();
  return true;
}

void MovieWriter::cancelWriting() { d->closeAndRemove(); }

}  // namespace media
