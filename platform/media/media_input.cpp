#include "platform/media/media_input.h"

#include <cerrno>
#include <cstring>

#include "platform/files/file_errors.h"
#include "platform/files/outside_file.h"
#include "platform/media/media_error.h"

namespace media {

namespace {

using IoOpen = decltype(AVFormatContext::io_open);

// FFmpeg's own opener, the one every new context starts with: it honours the
// context's protocol whitelist and is undone by the closers the context
// starts with (io_close2 and the older io_close), which are left in place.
IoOpen defaultIoOpen() {
  static const IoOpen open = [] {
    AVFormatContext* probe = avformat_alloc_context();
    const IoOpen defaultOpen = probe ? probe->io_open : nullptr;
    avformat_free_context(probe);
    return defaultOpen;
  }();
  return open;
}

// The context's io_open, a second wall behind the format whitelist below
// (a QuickTime movie's data references, say, if they were ever followed):
// the medium itself is opened once, into the context's own AVIOContext
// before it has one; any other file the demuxer would open because the
// medium names it is refused.
int openOnlyTheMedium(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  if (pb == &s->pb && s->pb == nullptr && s->url != nullptr && std::strcmp(url, s->url) == 0)
    return defaultIoOpen()(s, pb, url, flags, options);
  av_log(s, AV_LOG_ERROR, "Refused to open '%s', named inside the medium\n", url);
  return AVERROR(EPERM);
}

// The containers of the songs and movies taken: QuickTime/MPEG-4 (movies,
// M4A), MP3, ADTS AAC, WAV, AIFF (and AIFF-C), CAF; and single pictures (a
// cover, a photo picked as a song), which open as a medium with no sound.
// None opens another file; a demuxer that would (a playlist, a concat list,
// an image sequence by name) is never chosen, whatever a medium's first bytes
// say. Some of those open their files through a context of their own that
// has FFmpeg's opener, not ours.
constexpr const char* kTakenFormats =
    "mov,mp3,aac,wav,aiff,caf,png_pipe,jpeg_pipe,gif,webp_pipe,tiff_pipe,bmp_pipe";

}  // namespace

InputFormatPtr openMediaInput(const QString& path, platform::Error* error) {
  platform::Error fileError;
  const std::optional<platform::OutsideFile> file = platform::OutsideFile::open(path, &fileError);
  if (!file) {
    const int code = fileError.code > 0 ? fileError.code : ENOENT;
    // A pipe or a device is no "No such device": say what it is.
    mediaFailure(error, "avformat_open_input", AVERROR(code), path,
                 code == ENODEV || code == ENXIO || code == EISDIR ? platform::fileErrorReason(code) : QString());
    return nullptr;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr || defaultIoOpen() == nullptr) {
    avformat_free_context(raw);
    mediaFailure(error, "avformat_open_input", AVERROR(ENOMEM), path);
    return nullptr;
  }
  raw->io_open = openOnlyTheMedium;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kTakenFormats, 0);
  // The demuxer opens its own descriptor on the very file checked above;
  // ours closes when this returns.
  const int rc = avformat_open_input(&raw, file->procPathBytes().constData(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    // avformat_open_input frees the context itself on failure.
    mediaFailure(error, "avformat_open_input", rc, path);
    return nullptr;
  }
  return InputFormatPtr(raw);
}

}  // namespace media
