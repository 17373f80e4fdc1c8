// vimmerly-share FILE...: adds files to Vimmerly from other programs (a file
// manager's "Open With" or context menu). The files go, in the order given,
// to the running application, which is started when none runs; the exit
// status says what became of them (see ShareViewController.h).
//
// Settings from the environment, for packagers and tests:
//   VIMMERLY_APP_PATH            the application to start when none runs
//   VIMMERLY_SHARE_TIME_LIMIT    seconds the whole hand-over may take (60)
//   VIMMERLY_SHARE_MESSAGE_TIME  seconds a message stays on screen (6)
//   VIMMERLY_SHARE_OUTCOME_TIME  seconds the application may take to tell what
//                                became of the files (3600)
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <clocale>
#include <cstdio>

#include "platform/strings/localized_strings.h"
#include "share-extension/ShareViewController.h"

namespace {

// Next to this helper when installed (both in bin/), the build tree's app
// folder when run from the build, else whatever PATH finds.
QString defaultApplicationPath() {
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {here + QStringLiteral("/vimmerly"), here + QStringLiteral("/../app/vimmerly")}) {
    const QFileInfo info(candidate);
    if (info.isFile() && info.isExecutable()) return info.canonicalFilePath();
  }
  return QStandardPaths::findExecutable(QStringLiteral("vimmerly"));
}

int secondsFromEnvironment(const char* name, int fallback) {
  bool ok = false;
  const double seconds = qEnvironmentVariable(name).toDouble(&ok);
  return ok && seconds >= 0 && seconds < 3600 ? int(seconds * 1000) : fallback * 1000;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display (a terminal, a script) the helper still works; it
  // just shows nothing.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvale"));
  QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vimmerly-share"));
  std::setlocale(LC_NUMERIC, "C");

  QStringList arguments;
  bool optionsEnded = false;
  for (const QString& arg : QCoreApplication::arguments().mid(1)) {
    if (!optionsEnded && arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
      std::printf("%s\n", qPrintable(platform::localizedString(QStringLiteral("ShareUsage"))));
      return 0;
    } else if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
      std::fprintf(stderr, "%s\n", qPrintable(platform::localizedString(QStringLiteral("ShareUsage"))));
      return 1;
    } else {
      arguments << arg;
    }
  }

  ShareViewController::Options options;
  options.applicationPath = qEnvironmentVariableIsSet("VIMMERLY_APP_PATH")
                                ? qEnvironmentVariable("VIMMERLY_APP_PATH")
                                : defaultApplicationPath();
  options.timeLimitMs = secondsFromEnvironment("VIMMERLY_SHARE_TIME_LIMIT", 60);
  options.messageMs = secondsFromEnvironment("VIMMERLY_SHARE_MESSAGE_TIME", 6);
  options.outcomeMs = secondsFromEnvironment("VIMMERLY_SHARE_OUTCOME_TIME", 3600);

  ShareViewController window(arguments, QDir::currentPath(), options);
  QObject::connect(&window, &ShareViewController::finished, &app, [](int status) { QCoreApplication::exit(status); });
  window.show();
  window.start();
  return app.exec();
}
