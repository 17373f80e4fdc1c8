#include "platform/media/media_input.h"

#include <cerrno>

#include "platform/files/file_errors.h"
#include "platform/files/outside_file.h"
#include "platform/media/media_error.h"

namespace media {

InputFormatPtr openMediaInput(const QString& path, platform::Error* error) {
  platform::Error fileError;
  const std::optional<platform::OutsideFile> file = platform::OutsideFile::open(path, &fileError);
  if (!file) {
    const int code = fileError.code > 0 ? fileError.code : ENOENT;
    // A pipe or a device is no "No such device": say what it is.
    mediaFailure(error, "avformat_open_input", AVERROR(code), path,
                 code == ENODEV || code == ENXIO ? platform::fileErrorReason(code) : QString());
    return nullptr;
  }
  AVFormatContext* raw = nullptr;
  // The demuxer opens its own descriptor on the very file checked above;
  // ours closes when this returns.
  const int rc = avformat_open_input(&raw, file->procPathBytes().constData(), nullptr, nullptr);
  if (rc < 0) {
    // avformat_open_input frees the context itself on failure.
    mediaFailure(error, "avformat_open_input", rc, path);
    return nullptr;
  }
  return InputFormatPtr(raw);
}

}  // namespace media
