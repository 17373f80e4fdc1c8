// The two ways an M4A file is made from an audio file: re-encoding through
// AudioDecoder and M4AWriter, or copying packets into the "ipod" muxer.
#include "platform/media/audio_export.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "platform/media/audio_decoder.h"
#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_input.h"
#include "platform/media/m4a_writer.h"
#include "platform/media/media_error.h"

namespace media {
namespace {

bool outputTaken(const QString& output) {
  return QFileInfo::exists(output) || QFileInfo(output).isSymLink();
}

}  // namespace

bool convertToM4A(const QString& source, const QString& output, const TimeRange& range,
                  platform::Error* error, const std::atomic<bool>* cancel) {
  if (outputTaken(output)) return mediaFailure(error, "convertToM4A", AVERROR(EEXIST), output);
  PcmFormat request{0, 0, SampleFormat::Float32};
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(source, request, range, error);
  if (!decoder) return false;
  // AAC takes a fixed set of rates; stay at the source's rate when it is one
  // of them, and keep at most two channels.
  const int rate = M4AWriter::supportedSampleRate(decoder->sourceSampleRate());
  const int channels = std::min(decoder->sourceChannels(), 2);
  if (rate != decoder->format().sampleRate || channels != decoder->format().channels) {
    decoder = AudioDecoder::open(source, PcmFormat{rate, channels, SampleFormat::Float32}, range, error);
    if (!decoder) return false;
  }
  std::unique_ptr<M4AWriter> writer = M4AWriter::create(output, rate, channels, 0, error);
  if (!writer) return false;

  // The writer removes its file when it is destroyed unfinished, which
  // covers every early return below.
  QByteArray block;
  qint64 total = 0;
  for (;;) {
    if (cancel && cancel->load()) return mediaFailure(error, "convertToM4A", AVERROR_EXIT, source);
    block.clear();
    const qint64 n = decoder->read(&block, 16384, error);
    if (n < 0) return false;
    if (n == 0) break;
    if (!writer->write(block, error)) return false;
    total += n;
  }
  if (total == 0) return mediaFailure(error, "convertToM4A", AVERROR_INVALIDDATA, source);
  return writer->finish(error);
}

bool canCopyToM4A(const QString& source) {
  InputFormatPtr in = openMediaInput(source, nullptr);
  if (!in) return false;
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return false;
  const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return false;
  const AVOutputFormat* ipod = av_guess_format("ipod", nullptr, nullptr);
  return ipod && avformat_query_codec(ipod, in->streams[index]->codecpar->codec_id,
                                      FF_COMPLIANCE_NORMAL) == 1;
}

bool copyRangeToM4A(const QString& source, const QString& output, const TimeRange& range,
                    platform::Error* error) {
  if (outputTaken(output)) return mediaFailure(error, "copyRangeToM4A", AVERROR(EEXIST), output);
  InputFormatPtr in = openMediaInput(source, error);
  if (!in) return false;
  int rc = avformat_find_stream_info(in.get(), nullptr);
  if (rc < 0) return mediaFailure(error, "avformat_find_stream_info", rc, source);
  const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return mediaFailure(error, "av_find_best_stream", index, source);
  AVStream* ist = in->streams[index];
  const AVOutputFormat* ipod = av_guess_format("ipod", nullptr, nullptr);
  if (!ipod || avformat_query_codec(ipod, ist->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
    return mediaFailure(error, "avformat_query_codec", AVERROR_PATCHWELCOME, source);

  const QByteArray outFile = QFile::encodeName(output);
  AVFormatContext* raw = nullptr;
  rc = avformat_alloc_output_context2(&raw, ipod, nullptr, outFile.constData());
  if (rc < 0 || !raw) return mediaFailure(error, "avformat_alloc_output_context2", rc, output);
  OutputFormatPtr out(raw);  // owns the output context and, once opened, its file
  AVStream* ost = avformat_new_stream(out.get(), nullptr);
  if (!ost) return mediaFailure(error, "avformat_new_stream", AVERROR(ENOMEM), output);
  rc = avcodec_parameters_copy(ost->codecpar, ist->codecpar);
  if (rc < 0) return mediaFailure(error, "avcodec_parameters_copy", rc, output);
  ost->codecpar->codec_tag = 0;
  ost->time_base = ist->time_base;

  const double tb = av_q2d(ist->time_base);
  const int64_t streamStart = ist->start_time != AV_NOPTS_VALUE ? ist->start_time : 0;
  // An infinite duration runs to the end of the file.
  const bool whole = range.meansWholeFile() || !range.isValid() || !std::isfinite(range.start);
  const double from = whole ? 0 : std::max(0.0, range.start);
  const double to = whole ? INFINITY : range.end();
  const int64_t shift = streamStart + (whole ? 0 : llround(from / tb));
  if (!whole && from > 0)
    av_seek_frame(in.get(), index, streamStart + int64_t(std::max(0.0, from - 1.0) / tb), AVSEEK_FLAG_BACKWARD);

  rc = avio_open(&out->pb, outFile.constData(), AVIO_FLAG_WRITE);
  if (rc < 0) return mediaFailure(error, "avio_open", rc, output);
  auto discard = [&](bool ok) {
    if (!ok) {
      out.reset();  // closes the file before it is removed
      QFile::remove(output);
    }
    return ok;
  };
  rc = avformat_write_header(out.get(), nullptr);
  if (rc < 0) return discard(mediaFailure(error, "avformat_write_header", rc, output));

  // Writes one packet on the output's timeline, where the range starts at 0.
  auto write = [&](AVPacket* p) {
    if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
    p->stream_index = ost->index;
    p->pos = -1;
    av_packet_rescale_ts(p, ist->time_base, ost->time_base);
    return av_interleaved_write_frame(out.get(), p);  // takes the packet's data
  };
  PacketPtr pkt = makePacket();
  // The packet before the range goes first, with a negative time: decoders
  // of frame-overlapping codecs (AAC) need it to rebuild the first frame,
  // and the muxer's edit list hides it, so the output starts exactly at the
  // range's start. From the start of the file it is the encoder's priming.
  PacketPtr preroll = makePacket();
  bool havePreroll = false;
  int64_t copied = 0;
  while ((rc = av_read_frame(in.get(), pkt.get())) >= 0) {
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (pkt->stream_index != index || ts == AV_NOPTS_VALUE) {
      av_packet_unref(pkt.get());
      continue;
    }
    // A packet belongs to the range when its middle does, so the end of the
    // cut is off by at most half a codec frame.
    const double mid = double(ts - streamStart) * tb + 0.5 * double(pkt->duration) * tb;
    if (mid < from) {
      av_packet_unref(preroll.get());
      av_packet_move_ref(preroll.get(), pkt.get());
      havePreroll = true;
      continue;
    }
    if (mid >= to) {
      av_packet_unref(pkt.get());
      break;
    }
    if (copied == 0 && havePreroll) {
      rc = write(preroll.get());
      if (rc < 0) return discard(mediaFailure(error, "av_interleaved_write_frame", rc, output));
    }
    rc = write(pkt.get());
    if (rc < 0) return discard(mediaFailure(error, "av_interleaved_write_frame", rc, output));
    ++copied;
  }
  if (rc < 0 && rc != AVERROR_EOF) return discard(mediaFailure(error, "av_read_frame", rc, source));
  if (copied == 0) return discard(mediaFailure(error, "copyRangeToM4A", AVERROR_INVALIDDATA, source));
  rc = av_write_trailer(out.get());
  if (rc < 0) return discard(mediaFailure(error, "av_write_trailer", rc, output));
  rc = avio_closep(&out->pb);
  if (rc < 0) return discard(mediaFailure(error, "avio_closep", rc, output));
  return true;
}

}  // namespace media
