#include "platform/media/remuxer.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "platform/media/ffmpeg_ptr.h"
#include "platform/media/media_input.h"
#include "platform/media/media_error.h"

namespace media {
namespace {

// One input file and the one stream we copy from it.
struct Source {
  QString path;
  InputFormatPtr format;
  AVStream* in = nullptr;
  AVStream* out = nullptr;
  PacketPtr packet = makePacket();
  bool hasPacket = false;  // packet holds the next packet to write
  bool ended = false;
};

bool openSource(Source& s, AVMediaType type, platform::Error* error) {
  s.format = openMediaInput(s.path, error);
  if (!s.format) return false;
  AVFormatContext* raw = s.format.get();
  int r;
  if ((r = avformat_find_stream_info(raw, nullptr)) < 0) {
    mediaFailure(error, "avformat_find_stream_info", r, s.path);
    return false;
  }
  if ((r = av_find_best_stream(raw, type, -1, -1, nullptr, 0)) < 0) {
    mediaFailure(error, type == AVMEDIA_TYPE_VIDEO ? "av_find_best_stream(video)" : "av_find_best_stream(audio)",
         r, s.path);
    return false;
  }
  s.in = raw->streams[r];
  return true;
}

// Fills s.packet with the next packet of the copied stream, or marks the end.
bool readNext(Source& s, platform::Error* error) {
  while (true) {
    av_packet_unref(s.packet.get());
    const int r = av_read_frame(s.format.get(), s.packet.get());
    if (r == AVERROR_EOF) {
      s.ended = true;
      s.hasPacket = false;
      return true;
    }
    if (r < 0) {
      mediaFailure(error, "av_read_frame", r, s.path);
      return false;
    }
    if (s.packet->stream_index == s.in->index) {
      s.hasPacket = true;
      return true;
    }
  }
}

int64_t orderingTime(const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; }

double streamSeconds(const AVStream* st, const AVFormatContext* fc) {
  if (st->duration > 0) return st->duration * av_q2d(st->time_base);
  if (fc->duration > 0) return fc->duration / double(AV_TIME_BASE);
  return 0;
}

}  // namespace

RemuxOutcome remuxVideoWithAudio(const QString& videoPath, const QString& audioPath,
                                 const QString& outputPath,
                                 const std::function<bool(double)>& progress,
                                 platform::Error* error) {
  Source video;
  video.path = videoPath;
  Source audio;
  audio.path = audioPath;
  if (!openSource(video, AVMEDIA_TYPE_VIDEO, error) || !openSource(audio, AVMEDIA_TYPE_AUDIO, error))
    return RemuxOutcome::Failed;

  // Claim the name first: O_EXCL guarantees that whatever is removed on the
  // way out below is a file this call created.
  const QByteArray outName = QFile::encodeName(outputPath);
  const int fd = ::open(outName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    mediaFailure(error, "open", AVERROR(errno), outputPath);
    return RemuxOutcome::Failed;
  }
  ::close(fd);

  OutputFormatPtr output;
  bool finished = false;
  // Removes the partial movie on every way out but success; the output
  // context is closed first so nothing writes to the file afterwards.
  struct Cleanup {
    OutputFormatPtr& output;
    const QString& path;
    bool& finished;
    ~Cleanup() {
      output.reset();
      if (!finished) QFile::remove(path);
    }
  } cleanup{output, outputPath, finished};

  AVFormatContext* raw = nullptr;
  int r = avformat_alloc_output_context2(&raw, nullptr, "mp4", outName.constData());
  if (r < 0 || !raw) {
    mediaFailure(error, "avformat_alloc_output_context2", r < 0 ? r : AVERROR(ENOMEM), outputPath);
    return RemuxOutcome::Failed;
  }
  output.reset(raw);  // owns the context, and its AVIOContext once opened
  for (Source* s : {&video, &audio}) {
    s->out = avformat_new_stream(raw, nullptr);
    if (!s->out) {
      mediaFailure(error, "avformat_new_stream", AVERROR(ENOMEM), outputPath);
      return RemuxOutcome::Failed;
    }
    if ((r = avcodec_parameters_copy(s->out->codecpar, s->in->codecpar)) < 0) {
      mediaFailure(error, "avcodec_parameters_copy", r, outputPath);
      return RemuxOutcome::Failed;
    }
    // The QuickTime tag of the source means nothing in MPEG-4; let the muxer
    // choose its own.
    s->out->codecpar->codec_tag = 0;
    s->out->time_base = s->in->time_base;
  }
  if ((r = avio_open(&raw->pb, outName.constData(), AVIO_FLAG_WRITE)) < 0) {
    mediaFailure(error, "avio_open", r, outputPath);
    return RemuxOutcome::Failed;
  }
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "movflags", "+faststart", 0);
  r = avformat_write_header(raw, &rawOptions);
  DictionaryPtr unusedOptions(rawOptions);  // what the muxer did not take
  if (r < 0) {
    mediaFailure(error, "avformat_write_header", r, outputPath);
    return RemuxOutcome::Failed;
  }

  const double total = std::max(streamSeconds(video.in, video.format.get()),
                                streamSeconds(audio.in, audio.format.get()));
  double reported = 0;
  if (progress && !progress(0.0)) return RemuxOutcome::Stopped;

  if (!readNext(video, error) || !readNext(audio, error)) return RemuxOutcome::Failed;
  while (video.hasPacket || audio.hasPacket) {
    // Write in time order across both files so the muxer never has to hold
    // one stream back in memory waiting for the other.
    Source* next = nullptr;
    if (!audio.hasPacket) {
      next = &video;
    } else if (!video.hasPacket) {
      next = &audio;
    } else {
      next = av_compare_ts(orderingTime(video.packet.get()), video.in->time_base,
                           orderingTime(audio.packet.get()), audio.in->time_base) <= 0
                 ? &video
                 : &audio;
    }
    AVPacket* p = next->packet.get();
    const double at = orderingTime(p) == AV_NOPTS_VALUE ? 0 : orderingTime(p) * av_q2d(next->in->time_base);
    av_packet_rescale_ts(p, next->in->time_base, next->out->time_base);
    p->stream_index = next->out->index;
    p->pos = -1;
    // Hands the packet's data to the muxer and leaves p blank.
    if ((r = av_interleaved_write_frame(raw, p)) < 0) {
      mediaFailure(error, "av_interleaved_write_frame", r, outputPath);
      return RemuxOutcome::Failed;
    }
    if (!readNext(*next, error)) return RemuxOutcome::Failed;

    if (progress && total > 0) {
      const double fraction = std::clamp(at / total, 0.0, 1.0);
      if (fraction - reported >= 0.01) {
        reported = fraction;
        if (!progress(fraction)) return RemuxOutcome::Stopped;
      }
    }
  }
  if ((r = av_write_trailer(raw)) < 0) {
    mediaFailure(error, "av_write_trailer", r, outputPath);
    return RemuxOutcome::Failed;
  }
  if ((r = avio_closep(&raw->pb)) < 0) {
    mediaFailure(error, "avio_closep", r, outputPath);
    return RemuxOutcome::Failed;
  }
  finished = true;
  if (progress) progress(1.0);
  return RemuxOutcome::Completed;
}

}  // namespace media
