#pragma once
// How the media layer opens a file for reading. Private to platform/media:
// only its own .cpp files include this header.
//
// Every input (a song from a package, a movie, a part of a run) is opened
// through platform::OutsideFile: without blocking, and only when it is a
// regular file. FFmpeg is handed the checked file's /proc/self/fd name, so
// no demuxer ever opens a named pipe (which waits for a writer for ever) or a
// device (which never ends).
//
// A medium never opens another file, so nothing a medium names (a pipe, a
// device, a file elsewhere) is ever reached through it: only the containers
// of the songs and movies taken (WAV, AIFF, CAF, MP3, AAC/M4A, QuickTime and
// MPEG-4 movies), each one file, are read, and any other file a demuxer
// would open is refused at the name, unread. Only the "file" protocol is
// allowed, so no medium reaches the network either.
#include <QString>

#include "platform/core/error.h"
#include "platform/media/ffmpeg_ptr.h"

namespace media {

// avformat_open_input on path, checked first. Null on failure with *error
// set as mediaFailure does for the call "avformat_open_input": the system's
// reason for a file that cannot be opened, and for one that is no regular
// file the words that say so (code AVERROR(ENODEV)). A medium that names
// other files to read fails as the demuxer fails without them.
InputFormatPtr openMediaInput(const QString& path, platform::Error* error);

}  // namespace media
