// What the install puts on the desktop, checked against the program itself:
// the desktop entries offer exactly the types the importer takes, a per-user
// install keeps the user's default applications, and the application answers
// --version and --help without a display.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include "app/QVSFileImportTypes.h"
#include "platform/types/type_identifier.h"
#include "tests/support/test_environment.h"

namespace {

QString source(const QString& relative) { return QStringLiteral(VIMMERLY_SOURCE_DIR "/") + relative; }

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values of key (a list separated by ';') in a desktop-style key file.
QStringList listValue(const QString& path, const QString& key) {
  const QString text = QString::fromUtf8(readAll(path));
  const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = line.match(text);
  if (!m.hasMatch()) return {};
  return m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

bool importerTakes(const QString& mimeName) {
  const QString type = platform::types::typeForMimeType(mimeName);
  return QVSFileImportTypes::typeIsSupportedImageType(type) || QVSFileImportTypes::typeIsSupportedAudioType(type);
}

// Every MIME type the shared MIME database of the system defines itself
// (not those other programs added), canonical names.
QStringList sharedMimeInfoTypes() {
  QStringList names;
  QFile file(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml"));
  if (!file.open(QIODevice::ReadOnly)) return names;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("mime-type"))
      names << xml.attributes().value(QStringLiteral("type")).toString();
  }
  return names;
}

struct Entry {
  const char* name;
  QString path;
  QString key;
};

const QList<Entry>& entries() {
  static const QList<Entry> list = {
      {"the application", source("resources/desktop/vimmerly.desktop.in"), "MimeType"},
      {"Add to Vimmerly", source("resources/share/vimmerly-share.desktop"), "MimeType"},
      {"the Dolphin service menu", source("resources/share/vimmerly-share-servicemenu.desktop"), "MimeType"},
      {"the Nemo action", source("resources/share/vimmerly-share.nemo_action"), "Mimetypes"},
  };
  return list;
}

// The media types of an entry: the project type and the address schemes of
// the application's entry are its own.
QSet<QString> mediaTypes(const Entry& entry) {
  QSet<QString> types;
  for (const QString& t : listValue(entry.path, entry.key))
    if (!t.startsWith(QLatin1String("x-scheme-handler/")) && t != QLatin1String("application/x-vimmerly-project"))
      types.insert(t);
  return types;
}

TEST(DesktopEntries, OfferExactlyTheTypesTheImporterTakes) {
  const QMimeDatabase db;
  const QStringList known = sharedMimeInfoTypes();
  ASSERT_GT(known.size(), 500) << "no shared MIME database";
  QSet<QString> taken;
  for (const QString& name : known)
    if (importerTakes(name)) taken.insert(name);
  // The importer's own list, spot-checked: the table's types and a camera's.
  for (const char* t : {"image/jpeg", "image/png", "image/tiff", "image/x-canon-cr2", "audio/mpeg", "audio/mp4",
                        "audio/x-wav", "audio/x-aiff"})
    EXPECT_TRUE(taken.contains(QString::fromLatin1(t))) << t;
  for (const char* t : {"image/webp", "image/heif", "audio/ogg", "audio/flac", "audio/aac"})
    EXPECT_FALSE(taken.contains(QString::fromLatin1(t))) << t;

  for (const Entry& entry : entries()) {
    SCOPED_TRACE(entry.name);
    const QSet<QString> offered = mediaTypes(entry);
    ASSERT_FALSE(offered.isEmpty());
    for (const QString& t : offered) {
      // Only canonical names, and only what an import takes (audio/x-caf has
      // no entry in the database: the importer knows .caf by its name).
      if (t == QLatin1String("audio/x-caf")) continue;
      EXPECT_TRUE(db.mimeTypeForName(t).isValid()) << t.toStdString() << " is no known type";
      EXPECT_EQ(db.mimeTypeForName(t).name(), t) << t.toStdString() << " is an alias";
      EXPECT_TRUE(importerTakes(t)) << t.toStdString() << " is offered but refused";
    }
    for (const QString& t : taken) EXPECT_TRUE(offered.contains(t)) << t.toStdString() << " is taken but not offered";
    EXPECT_EQ(offered.contains(QStringLiteral("audio/x-caf")),
              QVSFileImportTypes::typeIsSupportedAudioType(platform::types::typeForFilenameExtension("caf")));
  }
}

TEST(DesktopEntries, TheApplicationOpensItsProjectsAndItsSignInAddresses) {
  const QStringList types = listValue(entries()[0].path, QStringLiteral("MimeType"));
  for (const char* t :
       {"application/x-vimmerly-project", "x-scheme-handler/qvstalloryflickrauth", "x-scheme-handler/qvstalloryinstagramauth"})
    EXPECT_TRUE(types.contains(QString::fromLatin1(t))) << t;
  const QByteArray mime = readAll(source("resources/desktop/vimmerly-mime.xml"));
  EXPECT_TRUE(mime.contains("type=\"application/x-vimmerly-project\""));
}

// --- The application's information options ---

QProcessEnvironment withoutDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
    env.remove(QString::fromLatin1(name));
  return env;
}

struct Outcome {
  int exitCode = -1;
  QByteArray out, err;
};

Outcome runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  Outcome run;
  if (!process.waitForStarted() || !process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return run;
}

TEST(Application, VersionAndHelpNeedNoDisplay) {
  struct Case {
    QStringList args;
    const char* expected;  // a pattern of the whole first line
  };
  const Case cases[] = {
      {{"--version"}, R"(vimmerly \d+\.\d+(\.\d+)*)"},
      {{"--help"}, R"(Usage: vimmerly \[FILE\|URL\.\.\.\])"},
      {{"-h"}, R"(Usage: vimmerly \[FILE\|URL\.\.\.\])"},
      {{"photo.jpg", "--version"}, R"(vimmerly \d+\.\d+(\.\d+)*)"},
  };
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome run = runProgram(app, c.args, withoutDisplay());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString firstLine = QString::fromUtf8(run.out).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(c.expected)))
                    .match(firstLine)
                    .hasMatch())
        << run.out.toStdString();
  }
}

TEST(Application, AfterTheEndOfOptionsVersionIsAFileName) {
  // "--" ends the options: "--version" is then a file to open, which needs
  // the display this process lacks, so the program does not answer with its
  // version.
  const Outcome run = runProgram(testenv::binaryPath(QStringLiteral("app/vimmerly")), {"--", "--version"},
                             withoutDisplay());
  EXPECT_FALSE(run.out.startsWith("vimmerly "));
  EXPECT_NE(run.exitCode, 0);
}

// --- The per-user install (scripts/install-user.sh, run by scripts/run.sh) ---

// A desktop with an image viewer and a music player installed system-wide in
// its own data folder, and an empty home.
struct Desktop {
  QString root;
  QProcessEnvironment env;

  Desktop() {
    root = testenv::makeTempDir(QStringLiteral("desktop"));
    const QString system = root + "/system";
    QDir().mkpath(system + "/applications");
    QDir().mkpath(root + "/etc-xdg");
    const auto write = [](const QString& path, const QByteArray& text) {
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(text);
    };
    write(system + "/applications/aaa-viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %F\n"
          "MimeType=image/jpeg;image/png;image/gif;\n");
    write(system + "/applications/aaa-player.desktop",
          "[Desktop Entry]\nType=Application\nName=Player\nExec=true %F\nMimeType=audio/mpeg;audio/mp4;\n");
    env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
      env.remove(QString::fromLatin1(name));
    env.insert("HOME", root + "/home");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_DIRS", system);
    env.insert("XDG_CONFIG_DIRS", root + "/etc-xdg");
    env.insert("VIMMERLY_BUILD_DIR", QStringLiteral(VIMMERLY_BINARY_DIR));
    QDir().mkpath(root + "/home/.local/share");
    QDir().mkpath(root + "/home/.config");
    EXPECT_EQ(runProgram("update-desktop-database", {system + "/applications"}, env).exitCode, 0);
  }

  QString defaultFor(const QString& type) const {
    return QString::fromUtf8(runProgram("xdg-mime", {"query", "default", type}, env).out).trimmed();
  }
  // GIO's answer, as GTK programs and file managers see it: the default and
  // the applications offered.
  QString gio(const QString& type) const { return QString::fromUtf8(runProgram("gio", {"mime", type}, env).out); }
};

TEST(UserInstall, KeepsTheDefaultApplicationsAndIsOfferedInOpenWith) {
  Desktop desktop;
  const QStringList types{"image/jpeg", "image/png", "audio/mpeg", "audio/mp4"};
  QMap<QString, QString> before;
  for (const QString& t : types) before[t] = desktop.defaultFor(t);
  ASSERT_EQ(before["image/jpeg"], "aaa-viewer.desktop");
  ASSERT_EQ(before["audio/mpeg"], "aaa-player.desktop");

  const Outcome install = runProgram(source("scripts/install-user.sh"), {}, desktop.env);
  ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  ASSERT_TRUE(QFile::exists(desktop.root + "/home/.local/share/applications/vimmerly-share.desktop"));
  ASSERT_TRUE(QFile::exists(desktop.root + "/home/.local/bin/vimmerly"));

  for (const QString& t : types) {
    SCOPED_TRACE(t.toStdString());
    EXPECT_EQ(desktop.defaultFor(t), before[t]);
    const QString gio = desktop.gio(t);
    EXPECT_TRUE(gio.contains(QStringLiteral("Default application for “%1”: %2").arg(t, before[t]))) << gio.toStdString();
    // Offered: the application's entry ("Add to Vimmerly" is hidden from
    // menus, which GIO's lists follow; Dolphin and Nemo have their own).
    EXPECT_TRUE(gio.contains(QStringLiteral("\tvimmerly.desktop"))) << gio.toStdString();
  }
  // The project type is the application's own.
  EXPECT_EQ(desktop.defaultFor("application/x-vimmerly-project"), "vimmerly.desktop");

  // A second install (an update) changes nothing either.
  const Outcome again = runProgram(source("scripts/install-user.sh"), {}, desktop.env);
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  for (const QString& t : types) EXPECT_EQ(desktop.defaultFor(t), before[t]) << t.toStdString();
}

}  // namespace
