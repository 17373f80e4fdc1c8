#pragma once
// Starting the rendering service: the caller's process spawns the service
// executable and hands it one end of a fresh socket pair as descriptor 3
// ("--connection-fd 3"). The service listens nowhere else, so only the
// process that started it can reach it.
#include <QString>

#include "platform/core/error.h"

class QProcess;

namespace platform::ipc {

inline constexpr int kServiceConnectionFd = 3;

// Starts program (already configured: environment, channels) on process with
// the connection arguments; answers the caller's end of the connection (owned
// by the caller), or -1 with the error set: what is the matter with the
// program in the user's words (missing, may not be run, cannot start), and
// in *systemText the system's own words for the log.
[[nodiscard]] int startServiceProcess(QProcess* process, const QString& program, Error* error,
                                      QString* systemText = nullptr);

// The service executable: $VIMMERLY_VIDEO_CREATOR when set, else the first
// that exists of the build tree's and the installed location relative to the
// running executable.
QString defaultServiceExecutable();

}  // namespace platform::ipc
