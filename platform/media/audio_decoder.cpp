// AudioDecoder: demux -> decode (send/receive/flush) -> swresample -> range cut.
#include "platform/media/audio_decoder.h"

#include <cmath>

#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_input.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace media {

struct AudioDecoder::Private {
  QString path;
  InputFormatPtr fmt;
  CodecContextPtr codec;
  SwrPtr swr;
  // What swr was set up for; a stream that changes rate, sample format or
  // channel count part way (concatenated MP3s do) gets a new resampler.
  int swrInRate = 0;
  int swrInFormat = -1;
  int swrInChannels = 0;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  int streamIndex = -1;
  AVRational timeBase{1, 1};
  int64_t streamStart = 0;  // in timeBase

  PcmFormat out;
  // Output sample window, in frames of the output rate; end < 0: no limit.
  int64_t windowStart = 0;
  int64_t windowEnd = -1;
  // Output frame position of the next converted sample; unknown until the
  // first decoded frame tells where decoding started.
  int64_t position = 0;
  bool positionKnown = false;

  QByteArray pending;  // converted, windowed PCM not handed out yet
  bool demuxEnded = false;
  bool decoderDrained = false;
  bool finished = false;
  int decodedFrames = 0;
  int decodeErrors = 0;
  int lastDecodeError = 0;

  AVSampleFormat outSampleFormat() const {
    switch (out.sampleFormat) {
      case SampleFormat::Int16: return AV_SAMPLE_FMT_S16;
      case SampleFormat::Int32: return AV_SAMPLE_FMT_S32;
      case SampleFormat::Float32: break;
    }
    return AV_SAMPLE_FMT_FLT;
  }

  bool ensureResampler(const AVFrame* f, platform::Error* error) {
    if (swr && f->sample_rate == swrInRate && f->format == swrInFormat &&
        f->ch_layout.nb_channels == swrInChannels)
      return true;
    if (swr) {
      // Drain what the old resampler holds before it goes.
      if (!drainResampler(error)) return false;
      swr.reset();
    }
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, out.channels);
    AVChannelLayout inLayout;
    if (f->ch_layout.nb_channels > 0) av_channel_layout_copy(&inLayout, &f->ch_layout);
    else av_channel_layout_default(&inLayout, codec->ch_layout.nb_channels);
    if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int n = inLayout.nb_channels;
      av_channel_layout_uninit(&inLayout);
      av_channel_layout_default(&inLayout, n);
    }
    SwrContext* raw = nullptr;
    const bool downMix = inLayout.nb_channels > outLayout.nb_channels;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, outSampleFormat(), out.sampleRate, &inLayout,
                                 AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0) return mediaFailure(error, "swr_alloc_set_opts2", rc, path);
    SwrPtr owned(raw);  // owns the resampler from here
    // A down-mix (5.1 to stereo) adds channels together; into float the
    // resampler leaves its matrix unscaled, and the loud parts of a track
    // go past full scale (and clip once the sound is 16 bits). Scaled so
    // that no output can: every output channel's gains sum to at most 1.
    if (downMix) {
      rc = av_opt_set_double(owned.get(), "rematrix_maxval", 1.0, 0);
      if (rc < 0) return mediaFailure(error, "av_opt_set_double", rc, path);
    }
    rc = swr_init(owned.get());
    if (rc < 0) return mediaFailure(error, "swr_init", rc, path);
    swr = std::move(owned);
    swrInRate = f->sample_rate;
    swrInFormat = f->format;
    swrInChannels = f->ch_layout.nb_channels;
    return true;
  }

  bool drainResampler(platform::Error* error) {
    const int capacity = int(swr_get_out_samples(swr.get(), 0)) + 32;
    QByteArray buffer(capacity * out.bytesPerFrame(), Qt::Uninitialized);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
    const int n = swr_convert(swr.get(), outPlanes, capacity, nullptr, 0);
    if (n < 0) return mediaFailure(error, "swr_convert", n, path);
    deliver(outPlanes[0], n);
    return true;
  }

  // Appends converted samples, cut to the window.
  void deliver(const uint8_t* data, int frames) {
    const int bpf = out.bytesPerFrame();
    int64_t from = position, to = position + frames;
    position = to;
    if (from < windowStart) from = windowStart;
    if (windowEnd >= 0 && to > windowEnd) to = windowEnd;
    if (to <= from) return;
    pending.append(reinterpret_cast<const char*>(data) + (from - (position - frames)) * bpf,
                   (to - from) * bpf);
  }

  bool convert(const AVFrame* f, platform::Error* error) {
    if (!f) return swr ? drainResampler(error) : true;
    if (!ensureResampler(f, error)) return false;
    if (!positionKnown) {
      const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
      position = ts == AV_NOPTS_VALUE
                     ? 0
                     : llround(double(ts - streamStart) * av_q2d(timeBase) * out.sampleRate);
      positionKnown = true;
    }
    const int capacity =
        int(swr_get_out_samples(swr.get(), f ? f->nb_samples : 0)) + 32;
    QByteArray buffer(capacity * out.bytesPerFrame(), Qt::Uninitialized);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
    const int n = swr_convert(swr.get(), outPlanes, capacity,
                              f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                              f ? f->nb_samples : 0);
    if (n < 0) return mediaFailure(error, "swr_convert", n, path);
    deliver(outPlanes[0], n);
    return true;
  }

  bool receiveFrames(platform::Error* error) {
    for (;;) {
      const int rc = avcodec_receive_frame(codec.get(), frame.get());
      if (rc == AVERROR(EAGAIN)) return true;
      if (rc == AVERROR_EOF) {
        decoderDrained = true;
        return true;
      }
      if (rc < 0) {
        // A damaged frame: skip it, as players do; judged at the end.
        ++decodeErrors;
        lastDecodeError = rc;
        return true;
      }
      ++decodedFrames;
      const bool ok = convert(frame.get(), error);
      av_frame_unref(frame.get());
      if (!ok) return false;
      if (windowEnd >= 0 && position >= windowEnd) {
        finished = true;
        return true;
      }
    }
  }

  // One step of the pipeline: read a packet and decode it, or drain at the end.
  bool step(platform::Error* error) {
    if (!demuxEnded) {
      const int rc = av_read_frame(fmt.get(), packet.get());
      if (rc < 0) {
        demuxEnded = true;
        avcodec_send_packet(codec.get(), nullptr);  // enter draining
        return receiveFrames(error);
      }
      if (packet->stream_index != streamIndex) {
        av_packet_unref(packet.get());
        return true;
      }
      int sent = avcodec_send_packet(codec.get(), packet.get());
      if (sent == AVERROR(EAGAIN)) {
        if (!receiveFrames(error)) return false;
        sent = avcodec_send_packet(codec.get(), packet.get());
      }
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        ++decodeErrors;
        lastDecodeError = sent;
      }
      return receiveFrames(error);
    }
    if (!decoderDrained) return receiveFrames(error);
    // Flush what the resampler still holds, once.
    if (swr && !finished) {
      if (!convert(nullptr, error)) return false;
    }
    finished = true;
    if (decodedFrames == 0 && decodeErrors > 0)
      return mediaFailure(error, "avcodec_receive_frame", lastDecodeError, path);
    return true;
  }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Private> p) : d(std::move(p)) {}
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString& path, const PcmFormat& request,
                                                 const TimeRange& range, platform::Error* error) {
  auto d = std::make_unique<Private>();
  d->path = path;
  d->fmt = openMediaInput(path, error);
  if (!d->fmt) return nullptr;
  int rc = avformat_find_stream_info(d->fmt.get(), nullptr);
  if (rc < 0) {
    mediaFailure(error, "avformat_find_stream_info", rc, path);
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  rc = av_find_best_stream(d->fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (rc < 0 || !decoder) {
    mediaFailure(error, "av_find_best_stream", rc < 0 ? rc : AVERROR_DECODER_NOT_FOUND, path);
    return nullptr;
  }
  d->streamIndex = rc;
  AVStream* st = d->fmt->streams[d->streamIndex];
  if (st->codecpar->sample_rate <= 0 || st->codecpar->ch_layout.nb_channels <= 0) {
    mediaFailure(error, "avformat_find_stream_info", AVERROR_INVALIDDATA, path);
    return nullptr;
  }
  d->timeBase = st->time_base;
  d->streamStart = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  for (unsigned i = 0; i < d->fmt->nb_streams; ++i)
    if (int(i) != d->streamIndex) d->fmt->streams[i]->discard = AVDISCARD_ALL;

  d->codec.reset(avcodec_alloc_context3(decoder));
  if (!d->codec) {
    mediaFailure(error, "avcodec_alloc_context3", AVERROR(ENOMEM), path);
    return nullptr;
  }
  rc = avcodec_parameters_to_context(d->codec.get(), st->codecpar);
  if (rc < 0) {
    mediaFailure(error, "avcodec_parameters_to_context", rc, path);
    return nullptr;
  }
  d->codec->pkt_timebase = st->time_base;
  rc = avcodec_open2(d->codec.get(), decoder, nullptr);
  if (rc < 0) {
    mediaFailure(error, "avcodec_open2", rc, path);
    return nullptr;
  }

  d->out = request;
  if (d->out.sampleRate <= 0) d->out.sampleRate = d->codec->sample_rate;
  if (d->out.channels <= 0) d->out.channels = d->codec->ch_layout.nb_channels;

  if (range.isValid() && std::isfinite(range.start) && range.start >= 0 && !range.isZero()) {
    d->windowStart = llround(range.start * d->out.sampleRate);
    d->windowEnd = std::isinf(range.duration) ? -1 : llround(range.end() * d->out.sampleRate);
    if (d->windowStart > 0) {
      // Seek a little before the start; the window cut makes the result exact.
      // Where the seek lands past the start (inexact indexes), decode from the
      // beginning instead.
      const double target = std::max(0.0, range.start - 0.5);
      const int64_t ts = d->streamStart + int64_t(target / av_q2d(d->timeBase));
      if (av_seek_frame(d->fmt.get(), d->streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        PacketPtr probe = makePacket();
        int64_t landed = AV_NOPTS_VALUE;
        while (av_read_frame(d->fmt.get(), probe.get()) >= 0) {
          const bool ours = probe->stream_index == d->streamIndex;
          if (ours) landed = probe->pts != AV_NOPTS_VALUE ? probe->pts : probe->dts;
          av_packet_unref(probe.get());
          if (ours) break;
        }
        const bool beforeStart =
            landed != AV_NOPTS_VALUE &&
            double(landed - d->streamStart) * av_q2d(d->timeBase) <= range.start;
        av_seek_frame(d->fmt.get(), d->streamIndex, beforeStart ? ts : d->streamStart,
                      AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(d->codec.get());
      }
    }
  }
  // The stream's own stated length ends the output too: AAC in M4A carries
  // its encoder padding in the last frame, and the edit list says where the
  // sound ends. Durations guessed from the bit rate are not trusted.
  if (st->duration > 0 && d->fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    const int64_t streamEnd = llround(double(st->duration) * av_q2d(d->timeBase) * d->out.sampleRate);
    d->windowEnd = d->windowEnd < 0 ? streamEnd : std::min(d->windowEnd, streamEnd);
  }
  return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(d)));
}

PcmFormat AudioDecoder::format() const { return d->out; }
int AudioDecoder::sourceSampleRate() const { return d->codec->sample_rate; }
int AudioDecoder::sourceChannels() const { return d->codec->ch_layout.nb_channels; }

qint64 AudioDecoder::read(QByteArray* out, qint64 maxFrames, platform::Error* error) {
  const int bpf = d->out.bytesPerFrame();
  while (d->pending.size() / bpf < maxFrames && !d->finished) {
    if (!d->step(error)) return -1;
  }
  const qint64 frames = std::min<qint64>(maxFrames, d->pending.size() / bpf);
  if (frames <= 0) return 0;
  out->append(d->pending.constData(), frames * bpf);
  d->pending.remove(0, frames * bpf);
  return frames;
}

bool AudioDecoder::readAll(QByteArray* out, platform::Error* error) {
  for (;;) {
    const qint64 n = read(out, 1 << 16, error);
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace media
