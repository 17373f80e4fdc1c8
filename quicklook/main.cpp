// vimmerly-thumbnailer -s SIZE INPUT OUTPUT
//
// The desktop's thumbnailer for project packages: writes a PNG of at most
// SIZE by SIZE to OUTPUT. INPUT is a path or a file:// URI. Runs without a
// display. Exit status 0 only when OUTPUT was written (or --help
// answered); 1 when no thumbnail could be made, 2 for a wrong command line.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "platform/log/log.h"
#include "quicklook/QVSProjectThumbnailer.h"

namespace {

const char kUsage[] = "usage: vimmerly-thumbnailer -s SIZE INPUT OUTPUT\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// --help, asked for, is answered on stdout with status 0.
int help() {
  std::fputs(kUsage, stdout);
  std::fputs("Writes a PNG thumbnail, at most SIZE by SIZE pixels, of the Vimmerly project\n"
             "INPUT (a path or a file:// URI) to OUTPUT. The desktop runs it through\n"
             "vimmerly.thumbnailer. Exit status: 0 when OUTPUT was written, 1 when no\n"
             "thumbnail could be made, 2 for a wrong command line.\n\n"
             "  -s, --size SIZE  the largest width and height (1 to 4096)\n"
             "  -h, --help       print this text and exit\n",
             stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);

  int size = 0;
  QStringList positional;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) return help();
    if (arg == QStringLiteral("-s") || arg == QStringLiteral("--size")) {
      if (i + 1 >= args.size()) return usage();
      bool ok = false;
      size = args[++i].toInt(&ok);
      if (!ok || size <= 0 || size > 4096) return usage();
    } else if (arg == QStringLiteral("--")) {
      positional += args.mid(i + 1);
      break;
    } else if (arg.startsWith('-') && arg.size() > 1) {
      return usage();
    } else {
      positional.append(arg);
    }
  }
  if (size <= 0 || positional.size() != 2) return usage();

  platform::Error error;
  const QString package = QVSProjectThumbnailer::packagePathForArgument(positional[0], &error);
  if (package.isEmpty() || !QVSProjectThumbnailer::writeThumbnail(package, size, positional[1], &error)) {
    QVS_LOG(error.text());
    return 1;
  }
  return 0;
}
