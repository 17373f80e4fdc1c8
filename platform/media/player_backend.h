#pragma once
// Which of Qt Multimedia's back ends plays movies in our windows. Qt picks
// its back end once, when Qt Multimedia is first used, from the environment
// variable QT_MEDIA_BACKEND, and otherwise prefers GStreamer on Linux. The
// GStreamer back end depends on whichever plug-ins the machine has, and with
// Debian's it stops on the Photo-JPEG and large H.264 movies the renderer
// writes. Qt's FFmpeg back end decodes with the same FFmpeg libraries that
// wrote those movies, so it plays every one of them.
//
// Call selectPlayerBackend() at the start of main, before anything touches Qt
// Multimedia (players, sound outputs, media devices). A back end the user
// names in QT_MEDIA_BACKEND is kept: the variable remains the way to try
// another one.
#include <QString>

namespace media {

// The back end we choose when the user names none.
inline constexpr const char* kPreferredPlayerBackend = "ffmpeg";

// Sets QT_MEDIA_BACKEND to the preferred back end unless the environment
// already names one; returns the back end now in effect. Not thread-safe
// (it changes the environment): call it before other threads start.
QString selectPlayerBackend();

}  // namespace media
