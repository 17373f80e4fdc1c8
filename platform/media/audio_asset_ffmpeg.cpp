// AudioAsset over libavformat: probes the file once, reads its duration, first
// audio stream and tags, and closes it again.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/audio_asset.h"
#include "platform/media/audio_metadata_private.h"
#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_input.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace media {
namespace {

class FfmpegAudioAsset final : public AudioAsset {
 public:
  QString path_;
  double duration_ = std::numeric_limits<double>::quiet_NaN();
  AudioStreamInfo stream_;
  QString formatName_;
  QList<MetadataItem> metadata_;

  QString path() const override { return path_; }
  double duration() const override { return duration_; }
  bool hasAudioTrack() const override { return stream_.streamIndex >= 0; }
  AudioStreamInfo audioStream() const override { return stream_; }
  QString formatName() const override { return formatName_; }
  QList<MetadataItem> metadata() const override { return metadata_; }
};

double seconds(int64_t value, AVRational base) { return double(value) * av_q2d(base); }

// The end of the last packet of the stream minus the start of the first,
// less the samples the demuxer marks for the decoder to drop (encoder delay
// and padding of gapless MP3): the length of what decoding yields.
double scanDuration(AVFormatContext* fmt, int streamIndex) {
  AVStream* st = fmt->streams[streamIndex];
  if (av_seek_frame(fmt, streamIndex, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                    AVSEEK_FLAG_BACKWARD) < 0)
    avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, 0);
  PacketPtr pkt = makePacket();
  int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE, summed = 0, skipped = 0;
  while (av_read_frame(fmt, pkt.get()) >= 0) {
    if (pkt->stream_index == streamIndex) {
      size_t size = 0;
      if (const uint8_t* skip = av_packet_get_side_data(pkt.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
          skip && size >= 8)
        skipped += int64_t(AV_RL32(skip)) + int64_t(AV_RL32(skip + 4));
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE) {
        if (first == AV_NOPTS_VALUE || ts < first) first = ts;
        if (end == AV_NOPTS_VALUE || ts + pkt->duration > end) end = ts + pkt->duration;
      }
      summed += pkt->duration;
    }
    av_packet_unref(pkt.get());
  }
  const double dropped = st->codecpar->sample_rate > 0 ? double(skipped) / st->codecpar->sample_rate : 0;
  if (first != AV_NOPTS_VALUE && end != AV_NOPTS_VALUE && end > first)
    return std::max(0.0, seconds(end - first, st->time_base) - dropped);
  if (summed > 0) return std::max(0.0, seconds(summed, st->time_base) - dropped);
  return std::numeric_limits<double>::quiet_NaN();
}

// How far before its claimed end a stream is looked at, and how much short
// of that point its packets may stop (a seek lands on a packet boundary).
constexpr double kEndProbe = 2.0;
constexpr double kEndSlack = 1.0;
// Packets read at most while looking for the end: a few seconds of any codec.
constexpr int kEndProbePackets = 2000;

// Whether the stream's packets go on to near the duration its header claims.
// A file cut short (a download that stopped, a copy that failed half-way)
// keeps the header of the whole file: an MP3's frame count, a WAV's data
// size, an M4A's index all promise sound that is not there. One seek and a
// few packets, no decoding. A stream that cannot seek is taken at its word.
bool reachesClaimedEnd(AVFormatContext* fmt, int streamIndex, double duration) {
  if (!(duration > kEndProbe) || !std::isfinite(duration)) return true;
  AVStream* st = fmt->streams[streamIndex];
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const double probe = duration - kEndProbe;
  const int64_t target = start + int64_t(std::floor(probe / av_q2d(st->time_base)));
  if (av_seek_frame(fmt, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(fmt, streamIndex, INT64_MIN, target, target, 0) < 0)
    return true;
  PacketPtr pkt = makePacket();
  bool reached = false;
  for (int read = 0; !reached && read < kEndProbePackets && av_read_frame(fmt, pkt.get()) >= 0; ++read) {
    if (pkt->stream_index == streamIndex) {
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE && seconds(ts + pkt->duration - start, st->time_base) >= probe - kEndSlack)
        reached = true;
    }
    av_packet_unref(pkt.get());
  }
  return reached;
}

}  // namespace

std::shared_ptr<AudioAsset> AudioAsset::open(const QString& path, bool preciseDuration,
                                             platform::Error* error) {
  InputFormatPtr fmt = openMediaInput(path, error);
  if (!fmt) return nullptr;
  int rc = avformat_find_stream_info(fmt.get(), nullptr);
  if (rc < 0) {
    mediaFailure(error, "avformat_find_stream_info", rc, path);
    return nullptr;
  }

  auto asset = std::make_shared<FfmpegAudioAsset>();
  asset->path_ = path;
  asset->formatName_ = QString::fromUtf8(fmt->iformat->name);
  asset->metadata_ = readMetadataItems(fmt.get());

  const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    // A stream whose parameters could not be found (a misdetected file) is
    // no audio we can play.
    if (par->sample_rate > 0 && par->ch_layout.nb_channels > 0 &&
        avcodec_find_decoder(par->codec_id)) {
      asset->stream_.streamIndex = index;
      asset->stream_.sampleRate = par->sample_rate;
      asset->stream_.channels = par->ch_layout.nb_channels;
      asset->stream_.codecName = QString::fromUtf8(avcodec_get_name(par->codec_id));
      asset->stream_.bitRate = par->bit_rate;
    }
  }

  if (asset->stream_.streamIndex >= 0) {
    AVStream* st = fmt->streams[index];
    const AVCodecParameters* par = st->codecpar;
    const bool estimated = fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      asset->duration_ = seconds(st->duration, st->time_base);
    else if (fmt->duration != AV_NOPTS_VALUE)
      asset->duration_ = seconds(fmt->duration, AV_TIME_BASE_Q);
    // MP3 counts whole frames, encoder delay and padding included; the scan
    // is cheap (no decoding) and gives the decoded length.
    const bool mp3 = par->codec_id == AV_CODEC_ID_MP3;
    // A file whose packets stop well before the claimed end is measured by
    // the scan whatever was asked: the header's length would promise sound
    // that is not there (a movie's loop would start late, after silence).
    const bool scan = (preciseDuration && (estimated || mp3 || std::isnan(asset->duration_))) ||
                      !reachesClaimedEnd(fmt.get(), index, asset->duration_);
    if (scan) {
      const double scanned = scanDuration(fmt.get(), index);
      if (!std::isnan(scanned)) asset->duration_ = scanned;
    }
  } else if (fmt->duration != AV_NOPTS_VALUE) {
    asset->duration_ = seconds(fmt->duration, AV_TIME_BASE_Q);
  }
  return asset;
}

}  // namespace media
