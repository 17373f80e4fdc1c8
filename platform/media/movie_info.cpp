#include "platform/media/movie_info.h"

#include <QFileInfo>

#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_input.h"
#include "platform/media/media_error.h"

namespace media {

namespace {

InputFormatPtr openInput(const QString& path, platform::Error* error) {
  InputFormatPtr input = openMediaInput(path, error);
  if (!input) return nullptr;
  const int rc = avformat_find_stream_info(input.get(), nullptr);
  if (rc < 0) {
    mediaFailure(error, "avformat_find_stream_info", rc, path);
    return nullptr;
  }
  return input;
}

}  // namespace

bool readMovieInfo(const QString& path, MovieInfo* info, platform::Error* error) {
  *info = MovieInfo{};
  const QFileInfo file(path);
  info->fileSize = file.isFile() ? file.size() : 0;
  InputFormatPtr input = openInput(path, error);
  if (!input) return false;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !info->resolution.isValid() &&
        !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      info->resolution = QSize(par->width, par->height);
      info->videoCodec = QString::fromLatin1(avcodec_get_name(par->codec_id));
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      info->hasAudio = true;
    }
  }
  if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
    info->duration = double(input->duration) / AV_TIME_BASE;
  return true;
}

QImage movieFirstFrame(const QString& path, const QSize& maxSize, platform::Error* error) {
  InputFormatPtr input = openInput(path, error);
  if (!input) return {};
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    mediaFailure(error, "av_find_best_stream", index, path);
    return {};
  }
  const AVStream* stream = input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    mediaFailure(error, "avcodec_find_decoder", AVERROR_DECODER_NOT_FOUND, path);
    return {};
  }
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  int rc = decoder ? avcodec_parameters_to_context(decoder.get(), stream->codecpar) : AVERROR(ENOMEM);
  if (rc >= 0) rc = avcodec_open2(decoder.get(), codec, nullptr);
  if (rc < 0) {
    mediaFailure(error, "avcodec_open2", rc, path);
    return {};
  }
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  bool got = false;
  bool flushing = false;
  while (!got) {
    if (!flushing) {
      rc = av_read_frame(input.get(), packet.get());
      if (rc < 0) {
        flushing = true;
        avcodec_send_packet(decoder.get(), nullptr);  // end of stream: drain
      } else {
        if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
      }
    }
    rc = avcodec_receive_frame(decoder.get(), frame.get());
    if (rc >= 0)
      got = true;
    else if (rc != AVERROR(EAGAIN) || flushing)
      break;
  }
  if (!got) {
    mediaFailure(error, "avcodec_receive_frame", rc, path);
    return {};
  }
  QSize size(frame->width, frame->height);
  if (maxSize.isValid() && (size.width() > maxSize.width() || size.height() > maxSize.height()))
    size.scale(maxSize, Qt::KeepAspectRatio);
  size = size.expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_RGB32);
  SwsPtr scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                               size.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler || image.isNull()) {
    mediaFailure(error, "sws_getContext", AVERROR(ENOMEM), path);
    return {};
  }
  uint8_t* planes[1] = {image.bits()};
  const int strides[1] = {int(image.bytesPerLine())};
  sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
  return image;
}

}  // namespace media
