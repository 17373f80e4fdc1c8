#include "platform/media/library_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {

void limitLibraryLogToWarnings() { av_log_set_level(AV_LOG_WARNING); }
void limitLibraryLogToErrors() { av_log_set_level(AV_LOG_ERROR); }

}  // namespace media
