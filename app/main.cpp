// The application's entry. A second launch hands its files and addresses to
// the instance already running and exits; the first registers the defaults,
// makes the one controller, restores the last window state and runs the
// launch sequence.
//
// Exit codes of a second launch: 0 when the running instance took the
// request, 2 when it refused because it is busy, 1 when it could not be reached.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QUrl>
#include <clocale>
#include <cstdio>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "platform/instance/single_instance.h"
#include "platform/log/log.h"
#include "platform/media/player_backend.h"
#include "platform/runloop/run_loop.h"

int main(int argc, char** argv) {
  media::selectPlayerBackend();  // before anything loads Qt Multimedia
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvale"));
  QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VIMMERLY_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("vimmerly"));
  QGuiApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("vimmerly"), QIcon(QStringLiteral(":/desktop/vimmerly.svg"))));
  std::setlocale(LC_NUMERIC, "C");
  platform::setBeepHandler([] { QApplication::beep(); });

  QStringList arguments;
  bool optionsEnded = false;
  for (const QString& arg : QCoreApplication::arguments().mid(1)) {
    if (!optionsEnded && arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.startsWith(QLatin1Char('-'))) continue;
    arguments << arg;
  }
  const platform::instance::Request request =
      platform::instance::requestFromArguments(arguments, QDir::currentPath());

  const QString appId = QStringLiteral("vimmerly");
  platform::instance::SingleInstance instance(appId);
  platform::Error listenError;
  if (!instance.listen(&listenError)) {
    platform::instance::Answer answer = platform::instance::Answer::Failed;
    platform::Error forwardError;
    if (platform::instance::forwardToRunningInstance(appId, request, &answer, 15000, &forwardError)) {
      if (answer == platform::instance::Answer::RefusedBusy) {
        std::fprintf(stderr, "vimmerly: the running instance is busy and took nothing\n");
        return 2;
      }
      return 0;
    }
    if (listenError.code == 2) {
      std::fprintf(stderr, "vimmerly: %s\n", qPrintable(forwardError.text()));
      return 1;
    }
    // No channel at all: run as a lone instance.
    QVS_LOG(QStringLiteral("running without the one-instance channel: %1").arg(listenError.text()));
  }

  TalloryAppDelegate::registerDefaults();
  TalloryAppDelegate delegate;
  instance.setRequestHandler([&delegate](const platform::instance::Request& r) {
    return delegate.applicationOpenRequest(r);
  });
  delegate.restoreWindowState();
  delegate.window()->show();
  delegate.applicationDidFinishLaunching();
  if (!request.files.isEmpty() || !request.addresses.isEmpty()) delegate.applicationOpenRequest(request);
  return app.exec();
}
