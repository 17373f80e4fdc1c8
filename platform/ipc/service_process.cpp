#include "platform/ipc/service_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/strings/localized_strings.h"
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::ipc {

int startServiceProcess(QProcess* process, const QString& program, Error* error, QString* systemText) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    setError(error, QStringLiteral("ipc"), errno,
             QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return -1;
  }
  const int childFd = fds[1];
  // Runs in the child between fork and exec: only async-signal-safe calls.
  // dup2 clears close-on-exec on the copy; when the end already is fd 3 the
  // flag has to be cleared by hand. The service gets a process group of its
  // own, so a Ctrl-C in the caller's terminal reaches the caller (which
  // turns it into a cancel) and not the service.
  process->setChildProcessModifier([childFd] {
    ::setpgid(0, 0);
    if (childFd == kServiceConnectionFd)
      ::fcntl(childFd, F_SETFD, 0);
    else
      ::dup2(childFd, kServiceConnectionFd);
  });
  process->start(program, {QStringLiteral("--connection-fd"), QString::number(kServiceConnectionFd)});
  const bool started = process->waitForStarted(10000);
  ::close(childFd);
  if (!started) {
    ::close(fds[0]);
    // The user hears what is the matter with the program, named by its
    // path; the system's words are for the log.
    if (systemText)
      *systemText = QStringLiteral("cannot start the rendering service %1: %2").arg(program, process->errorString());
    const QFileInfo info(program);
    const char* key = "CreateFailureServiceCannotStart";
    if (!info.exists())
      key = "CreateFailureServiceMissing";
    else if (!info.isFile() || !info.isExecutable())
      key = "CreateFailureServiceNotExecutable";
    setError(error, QStringLiteral("ipc"), 0,
             localizedFormat(QString::fromLatin1(key), {QDir::toNativeSeparators(program)}));
    return -1;
  }
  return fds[0];
}

QString defaultServiceExecutable() {
  const QString fromEnv = qEnvironmentVariable("VIMMERLY_VIDEO_CREATOR");
  if (!fromEnv.isEmpty()) return fromEnv;
  const QDir here(QCoreApplication::applicationDirPath());
  const QStringList candidates = {
      // Beside the developer tools in the build tree (build/tools/<name>/).
      here.filePath(QStringLiteral("../../service/vimmerly-video-creator")),
      here.filePath(QStringLiteral("../service/vimmerly-video-creator")),
      // Installed: <prefix>/bin and <prefix>/libexec/vimmerly.
      here.filePath(QStringLiteral("../libexec/vimmerly/vimmerly-video-creator")),
  };
  for (const QString& c : candidates)
    if (QFileInfo(c).isFile() && QFileInfo(c).isExecutable()) return QFileInfo(c).canonicalFilePath();
  // None that runs: one that is there (its start then says it may not be
  // run), else where the installed one belongs (its start says it is missing).
  for (const QString& c : candidates)
    if (QFileInfo::exists(c)) return QFileInfo(c).canonicalFilePath();
  return QDir::cleanPath(candidates.last());
}

}  // namespace platform::ipc
