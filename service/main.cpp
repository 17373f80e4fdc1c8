// The rendering service process. The application (or vimmerly-render) starts
// it with one end of a socket pair as "--connection-fd N"; it serves that one
// connection and exits when the connection has closed and no run is active.
#include <QGuiApplication>
#include <clocale>
#include <cstdio>
#include <csignal>

#include "platform/media/library_log.h"
#include "service/ServiceDelegate.h"

#ifdef VIMMERLY_FAKE_STAGES
#include "tests/fake_stages/QVSFakeStages.h"
#endif

int main(int argc, char** argv) {
  // The frames carry captions, and Qt draws text only in a GUI application;
  // the service never shows a window, so it needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvale"));
  QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
  std::setlocale(LC_NUMERIC, "C");
  // A peer that goes away mid-write must end in a closed connection, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  media::limitLibraryLogToWarnings();

  const QStringList args = app.arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--connection-fd"));
  bool ok = false;
  const int fd = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : -1;
  if (!ok || fd < 0) {
    std::fprintf(stderr,
                 "usage: vimmerly-video-creator --connection-fd N\n"
                 "The rendering service is started by Vimmerly (or vimmerly-render), "
                 "which hands it its connection.\n");
    return 64;
  }

#ifdef VIMMERLY_FAKE_STAGES
  ServiceDelegate delegate(QVSFakeStages::fromEnvironment());
#else
  ServiceDelegate delegate(QVSServiceStageSet::realStages());
#endif
  QObject::connect(&delegate, &ServiceDelegate::done, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  if (!delegate.shouldAcceptNewConnection(fd)) return 64;
  return app.exec();
}
