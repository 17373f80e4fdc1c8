// The application's entry. A second launch hands its files and addresses to
// the instance already running and exits; the first registers the defaults,
// makes the one controller, restores the last window state and runs the
// launch sequence.
//
// Exit codes of a second launch: 0 when the running instance took the
// request, 2 when it refused because it is busy, 1 when it could not be
// reached or a file named is not there (the instance lists it, and so does
// the command).
// An option that neither the application nor Qt knows is refused with status 2
// before anything starts. Without a display it says so and ends with 1; when
// Qt cannot start for another reason (a platform that is not there) its own
// message is passed on, also with 1.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QUrl>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/TalloryAppDelegate.h"
#include "platform/files/file_names.h"
#include "platform/instance/single_instance.h"
#include "platform/log/log.h"
#include "platform/media/player_backend.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"

namespace {

// --version and --help are answered before anything needs a display, so they
// work on a console, over ssh and in package checks. Options after "--" are
// files.
int printInformationAndExit(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vimmerly %s\n", VIMMERLY_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "Usage: vimmerly [FILE|URL...]\n"
          "Turns photos and music into a still-motion movie.\n\n"
          "Project packages (*.vimmerly) open as the current project; photos and\n"
          "soundtracks are added to it. When Vimmerly is already running, the files\n"
          "go to that instance.\n\n"
          "  --version  print the version and exit\n"
          "  --help     print this text and exit\n"
          "  --         every later argument is a file\n\n"
          "Qt's own options (-platform, -style, -display...) are understood too.\n");
      return 0;
    }
  }
  return -1;
}

// When Qt cannot start it gives up inside the QApplication constructor with a
// fatal message that speaks of reinstalling. When it could not reach the
// display (its warnings just before say so), the application says instead
// what is missing; any other fatal message (a platform that is not there, a
// plug-in that does not load) is passed on as Qt gives it. Either way it ends
// with status 1. The handler stands only while the application object is
// made; every other message goes on as before.
QtMessageHandler previousHandler = nullptr;
bool displayUnreachable = false;
QByteArray displayOption;  // the display named by -display, if any

// Qt's warnings when the window system's connection fails (X11, Wayland).
bool speaksOfTheDisplay(const QMessageLogContext& context, const QString& message) {
  const QLatin1String category(context.category ? context.category : "");
  return (category.startsWith(QLatin1String("qt.qpa.xcb")) &&
          message.contains(QLatin1String("connect to display"), Qt::CaseInsensitive)) ||
         (category.startsWith(QLatin1String("qt.qpa.wayland")) &&
          message.contains(QLatin1String("wl_display"), Qt::CaseInsensitive));
}

void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (speaksOfTheDisplay(context, message)) displayUnreachable = true;
    if (previousHandler) previousHandler(type, context, message);
    return;
  }
  const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
  if (!displayUnreachable)
    std::fprintf(stderr, "vimmerly: %s\n", qPrintable(message));
  else if (!displayOption.isEmpty())
    std::fprintf(stderr, "vimmerly: cannot open the display %s (-display).\n", displayOption.constData());
  else if (display.isEmpty() && wayland.isEmpty())
    std::fprintf(stderr, "vimmerly: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Vimmerly is a desktop\n"
                         "application; start it in a desktop session (vimmerly --help works without one).\n");
  else
    std::fprintf(stderr, "vimmerly: cannot open the display (DISPLAY=%s, WAYLAND_DISPLAY=%s).\n",
                 display.constData(), wayland.constData());
  std::fflush(stderr);
  std::_Exit(1);
}

// What is left of the command line once Qt has taken its own options
// (-platform, -style, -display...): the files and addresses to open, or
// the first option nobody knows in *unknown. Options after "--" are files.
QStringList filesAndAddresses(const QStringList& arguments, QString* unknown) {
  QStringList files;
  bool optionsEnded = false;
  for (const QString& arg : arguments) {
    if (!optionsEnded && arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.startsWith(QLatin1Char('-'))) {
      if (unknown->isEmpty()) *unknown = arg;
      continue;
    }
    files << arg;
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = printInformationAndExit(argc, argv); status >= 0) return status;
  media::selectPlayerBackend();  // before anything loads Qt Multimedia
  for (int i = 1; i + 1 < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0) displayOption = argv[i + 1];
  previousHandler = qInstallMessageHandler(startupHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(previousHandler);
  QString unknownOption;
  const QStringList arguments = filesAndAddresses(QCoreApplication::arguments().mid(1), &unknownOption);
  if (!unknownOption.isEmpty()) {
    std::fprintf(stderr, "vimmerly: unknown option '%s'\nTry 'vimmerly --help' for more information.\n",
                 qPrintable(unknownOption));
    return 2;
  }
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvale"));
  QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VIMMERLY_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("vimmerly"));
  QGuiApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("vimmerly"), QIcon(QStringLiteral(":/desktop/vimmerly.svg"))));
  std::setlocale(LC_NUMERIC, "C");
  platform::setBeepHandler([] { QApplication::beep(); });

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
      // The running instance lists a file that is not there with the
      // reason; the command says so as well, and does not end as if all was taken.
      int status = 0;
      for (const QString& file : request.files) {
        if (QFileInfo::exists(file) || platform::namesUndecodableEntry(file)) continue;
        std::fprintf(stderr, "vimmerly: %s: %s\n", qPrintable(file),
                     qPrintable(platform::localizedString(QStringLiteral("ImportGivenFileMissing"))));
        status = 1;
      }
      return status;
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
  instance.setOutcomeHandler(
      [&delegate](const platform::instance::Request& r, platform::instance::SingleInstance::Reply reply) {
        delegate.applicationOpenRequest(r, std::move(reply));
      });
  delegate.launch(request);
  return app.exec();
}
