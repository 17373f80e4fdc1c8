// What the install puts on the desktop, checked against the program itself:
// the desktop entries offer exactly the types the importer takes, a per-user
// install keeps the user's default applications, and the application answers
// --version and --help without a display.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

#include "app/QVSFileImportTypes.h"
#include "platform/types/type_identifier.h"
#include "tests/model/project_fixtures.h"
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

// The MIME types a package of the shared MIME database defines.
QStringList definedTypes(const QString& package) {
  QStringList names;
  QFile file(package);
  if (!file.open(QIODevice::ReadOnly)) return names;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("mime-type"))
      names << xml.attributes().value(QStringLiteral("type")).toString();
  }
  return names;
}

// Every MIME type the shared MIME database of the system defines itself
// (not those other programs added), canonical names.
QStringList sharedMimeInfoTypes() { return definedTypes(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml")); }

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

  const QStringList ownTypes = definedTypes(source("resources/desktop/vimmerly-mime.xml"));
  for (const QString& t : ownTypes) EXPECT_FALSE(known.contains(t)) << t.toStdString() << " is the system's";
  for (const Entry& entry : entries()) {
    SCOPED_TRACE(entry.name);
    const QSet<QString> offered = mediaTypes(entry);
    ASSERT_FALSE(offered.isEmpty());
    for (const QString& t : offered) {
      // Only canonical names, and only what an import takes; a type the
      // system's database lacks is defined by our own MIME package.
      if (ownTypes.contains(t)) continue;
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

// The time-out only stops a program that hangs: on a loaded machine the
// install asks xdg-mime about every type it offers, which takes minutes.
Outcome runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs = 120000) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  Outcome run;
  if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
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

TEST(Application, WithoutADisplaySaysSoAndEnds) {
  // No display at all, and one asked for by name that is not there: a
  // message that says what is missing, status 1, never Qt's abort.
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM, or none
  };
  for (const Case& c : {Case{nullptr}, Case{"xcb"}}) {
    SCOPED_TRACE(c.platform ? c.platform : "(no platform named)");
    QProcessEnvironment env = withoutDisplay();
    if (c.platform) env.insert("QT_QPA_PLATFORM", QString::fromLatin1(c.platform));
    const Outcome run = runProgram(testenv::binaryPath(QStringLiteral("app/vimmerly")), {}, env);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("vimmerly: no display")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Reinstalling")) << run.err.toStdString();
  }
}

// --- The Debian package's copyright file ---

TEST(PackageCopyright, EveryFilesPatternNamesFilesOfTheSource) {
  const QString text = QString::fromUtf8(readAll(source("resources/package/copyright")));
  const QRegularExpression files(QStringLiteral("^Files:((?:.*)(?:\\n[ \\t].*)*)$"), QRegularExpression::MultilineOption);
  // The source's files, without build trees and version control.
  QStringList sourceFiles;
  const QDir top(source(""));
  for (const QString& entry : top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (entry.startsWith(QLatin1String("build")) || entry == QLatin1String(".git")) continue;
    if (QFileInfo(top.filePath(entry)).isFile()) sourceFiles << entry;
    for (QDirIterator walk(top.filePath(entry), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         walk.hasNext();)
      sourceFiles << top.relativeFilePath(walk.next());
  }
  ASSERT_TRUE(sourceFiles.contains(QStringLiteral("resources/package/copyright")));
  int paragraphs = 0;
  for (auto it = files.globalMatch(text); it.hasNext();) {
    ++paragraphs;
    for (const QString& pattern : it.next().captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      if (pattern == QLatin1String("*")) continue;
      // The format's wildcards: * and ?, relative to the top of the source.
      QString expression = QRegularExpression::escape(pattern);
      expression.replace(QStringLiteral("\\*"), QStringLiteral(".*")).replace(QStringLiteral("\\?"), QStringLiteral("."));
      const QRegularExpression match(QRegularExpression::anchoredPattern(expression));
      const bool found = std::any_of(sourceFiles.begin(), sourceFiles.end(),
                                     [&](const QString& f) { return match.match(f).hasMatch(); });
      EXPECT_TRUE(found) << "Files: " << pattern.toStdString() << " names nothing of the source";
    }
  }
  EXPECT_GE(paragraphs, 1);
}

// --- The per-user install (scripts/install-user.sh, run by scripts/run.sh) ---

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text);
}

// A desktop with an image viewer and a music player installed system-wide in
// its own data folder (named to sort after ours, as many real ones do), and
// an empty home.
struct Desktop {
  QString root;
  QProcessEnvironment env;

  Desktop() {
    root = testenv::makeTempDir(QStringLiteral("desktop"));
    const QString system = root + "/system";
    writeFile(system + "/applications/zviewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %F\n"
              "MimeType=image/jpeg;image/png;image/gif;\n");
    writeFile(system + "/applications/zplayer.desktop",
              "[Desktop Entry]\nType=Application\nName=Player\nExec=true %F\nMimeType=audio/mpeg;audio/mp4;\n");
    QDir().mkpath(root + "/etc-xdg");
    env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                             "XDG_MENU_PREFIX"})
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

  QString xdgMime(const QString& type) const {
    return QString::fromUtf8(runProgram("xdg-mime", {"query", "default", type}, env).out).trimmed();
  }
  // GIO's answer, as GTK programs and file managers see it: the default
  // (what a double-click opens) and the applications offered.
  QString gio(const QString& type) const { return QString::fromUtf8(runProgram("gio", {"mime", type}, env).out); }
  static QString defaultIn(const QString& gioAnswer) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Default application for “[^”]*”: (.*)$"), QRegularExpression::MultilineOption)
            .match(gioAnswer);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
  }
  QString userChoices() const { return QString::fromUtf8(readAll(root + "/home/.config/mimeapps.list")); }
};

// Every file below a home with its content's hash, but for what the
// programs run in between keep for themselves (caches, their settings): what
// an uninstall must give back.
QMap<QString, QByteArray> homeTree(const QString& home) {
  QMap<QString, QByteArray> files = fixtures::tree(home);
  for (auto it = files.begin(); it != files.end();)
    it = it.key().startsWith(QLatin1String(".cache")) || it.key().startsWith(QLatin1String(".config/Quorvale"))
             ? files.erase(it)
             : std::next(it);
  return files;
}

QString describe(const QMap<QString, QByteArray>& was, const QMap<QString, QByteArray>& now) {
  QString text;
  for (auto it = now.begin(); it != now.end(); ++it)
    if (was.value(it.key()) != it.value()) text += (was.contains(it.key()) ? "changed: " : "left: ") + it.key() + "\n";
  for (auto it = was.begin(); it != was.end(); ++it)
    if (!now.contains(it.key())) text += "gone: " + it.key() + "\n";
  return text;
}

// The program an installed entry runs, and the one it tries: the first
// word of each Exec and TryExec.
QStringList programsOf(const QString& entry) {
  QStringList programs;
  const QString text = QString::fromUtf8(readAll(entry));
  const QRegularExpression line(QStringLiteral("^(?:Try)?Exec=(\\S+)"), QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(text); it.hasNext();) programs << it.next().captured(1);
  return programs;
}

// A session as a login makes it: PATH from the system's profile, without
// ~/.local/bin (it is added only when it existed at the login).
QProcessEnvironment loginSession(QProcessEnvironment env) {
  env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
  return env;
}

TEST(UserInstall, KeepsDefaultsRunsFromALoginPathAndUninstallsToTheHomeAsItWas) {
  Desktop desktop;
  const QString home = desktop.root + "/home";
  // The user chose the player for MPEG-4 audio; JPEG, PNG, GIF and MP3 go
  // to the viewer and the player with no default chosen (the desktop's pick
  // among the programs that list them); nothing opens TIFF, WAV or BMP.
  writeFile(home + "/.config/mimeapps.list", "[Default Applications]\naudio/mp4=zplayer.desktop\n");
  struct Case {
    const char* type;
    const char* before;  // both xdg-mime and GIO, before and after
  };
  const Case kept[] = {
      {"image/jpeg", "zviewer.desktop"},
      {"image/png", "zviewer.desktop"},
      {"image/gif", "zviewer.desktop"},
      {"audio/mpeg", "zplayer.desktop"},
      {"audio/mp4", "zplayer.desktop"},
  };
  const QStringList unhandled{"image/tiff", "audio/x-wav", "image/bmp"};
  for (const Case& c : kept) {
    ASSERT_EQ(desktop.xdgMime(c.type), c.before) << c.type;
    ASSERT_EQ(Desktop::defaultIn(desktop.gio(c.type)), c.before) << c.type;
  }
  for (const QString& t : unhandled) ASSERT_EQ(desktop.xdgMime(t), QString()) << t.toStdString();
  const QMap<QString, QByteArray> homeBefore = homeTree(home);

  for (int run = 0; run < 2; ++run) {  // the install, then an update
    SCOPED_TRACE(run == 0 ? "install" : "update");
    const Outcome install = runProgram(source("scripts/install-user.sh"), {}, desktop.env, 480000);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    ASSERT_TRUE(QFile::exists(home + "/.local/share/applications/vimmerly-share.desktop"));
    ASSERT_TRUE(QFile::exists(home + "/.local/bin/vimmerly"));

    for (const Case& c : kept) {
      SCOPED_TRACE(c.type);
      EXPECT_EQ(desktop.xdgMime(c.type), c.before);
      const QString gio = desktop.gio(c.type);
      EXPECT_EQ(Desktop::defaultIn(gio), c.before);
      // Offered: the application's entry ("Add to Vimmerly" is hidden from
      // menus; Dolphin and Nemo have their own).
      EXPECT_TRUE(gio.contains(QStringLiteral("\tvimmerly.desktop"))) << gio.toStdString();
    }
    // The user's own choice stays as it was, and no choice names us.
    const QString choices = desktop.userChoices();
    EXPECT_TRUE(choices.contains(QStringLiteral("audio/mp4=zplayer.desktop"))) << choices.toStdString();
    EXPECT_FALSE(choices.contains(QStringLiteral("vimmerly"))) << choices.toStdString();
    // What nothing opened before is offered to us, as to any program that
    // lists it: the desktop's own pick among the programs that do.
    for (const QString& t : unhandled) {
      SCOPED_TRACE(t.toStdString());
      const QString now = desktop.xdgMime(t);
      EXPECT_TRUE(now.startsWith(QLatin1String("vimmerly"))) << now.toStdString();
      EXPECT_TRUE(desktop.gio(t).contains(QStringLiteral("\tvimmerly.desktop")));
    }
    // The project type is the application's own, and so is CAF audio,
    // which the system's database does not know.
    EXPECT_EQ(desktop.xdgMime("application/x-vimmerly-project"), "vimmerly.desktop");
    writeFile(desktop.root + "/song.caf", QByteArray("caff\0\1\0\0desc", 12));
    EXPECT_TRUE(runProgram("gio", {"info", "--attributes=standard::content-type", desktop.root + "/song.caf"},
                           desktop.env).out.contains("standard::content-type: audio/x-caf"));
  }

  // Every entry through which the desktop runs one of our programs names it
  // by its full path: a session started before ~/.local/bin existed has no
  // such folder on PATH.
  const QString data = home + "/.local/share";
  const QStringList installedEntries{data + "/applications/vimmerly.desktop",
                                     data + "/applications/vimmerly-share.desktop",
                                     data + "/kio/servicemenus/vimmerly-share.desktop",
                                     data + "/nemo/actions/vimmerly-share.nemo_action",
                                     data + "/thumbnailers/vimmerly.thumbnailer"};
  for (const QString& entry : installedEntries) {
    SCOPED_TRACE(entry.toStdString());
    const QStringList programs = programsOf(entry);
    EXPECT_FALSE(programs.isEmpty());
    for (const QString& program : programs) {
      EXPECT_TRUE(program.startsWith(home + "/.local/bin/")) << program.toStdString();
      EXPECT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    }
  }
  // A photo opened in such a session reaches "Add to Vimmerly", which starts
  // the application (here a stand-in that notes that it ran: no instance
  // answers, so the helper gives up soon after).
  ASSERT_EQ(desktop.xdgMime("image/bmp"), "vimmerly-share.desktop");
  QImage(8, 8, QImage::Format_RGB32).save(desktop.root + "/photo.bmp");
  const QString ran = desktop.root + "/application-ran";
  writeFile(desktop.root + "/stand-in", QByteArray("#!/bin/sh\ntouch '") + ran.toUtf8() + "'\n");
  QFile::setPermissions(desktop.root + "/stand-in", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment session = loginSession(desktop.env);
  session.insert("DISPLAY", ":179");  // xdg-open wants one; the helper runs offscreen
  session.insert("QT_QPA_PLATFORM", "offscreen");
  session.insert("VIMMERLY_APP_PATH", desktop.root + "/stand-in");
  session.insert("VIMMERLY_SHARE_TIME_LIMIT", "5");
  session.insert("VIMMERLY_SHARE_MESSAGE_TIME", "0");
  // The session's own runtime folder: the helper must not find, and hand the
  // photo to, an application another test runs meanwhile.
  const QString runtime = desktop.root + "/runtime";
  ASSERT_TRUE(QDir().mkpath(runtime));
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  session.insert("XDG_RUNTIME_DIR", runtime);
  const Outcome open = runProgram("xdg-open", {desktop.root + "/photo.bmp"}, session);
  EXPECT_TRUE(QFile::exists(ran)) << "exit " << open.exitCode << ": " << open.err.toStdString();
  EXPECT_FALSE(open.err.contains("Permission denied")) << open.err.toStdString();

  // The uninstall takes all of it away and gives the default choices back:
  // the home is as it was, file for file, and the desktop answers as before.
  const Outcome uninstall = runProgram(source("scripts/uninstall-user.sh"), {}, desktop.env);
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
  QFile::remove(desktop.root + "/song.caf");
  const QMap<QString, QByteArray> homeAfter = homeTree(home);
  EXPECT_EQ(homeAfter, homeBefore) << describe(homeBefore, homeAfter).toStdString();
  for (const Case& c : kept) {
    EXPECT_EQ(desktop.xdgMime(c.type), c.before) << c.type;
    EXPECT_EQ(Desktop::defaultIn(desktop.gio(c.type)), c.before) << c.type;
  }
  for (const QString& t : unhandled) EXPECT_EQ(desktop.xdgMime(t), QString()) << t.toStdString();
  EXPECT_EQ(desktop.xdgMime("application/x-vimmerly-project"), QString());
  // Nothing is left to remove.
  EXPECT_EQ(runProgram(source("scripts/uninstall-user.sh"), {}, desktop.env).exitCode, 1);
}

// A program of the user's own in their applications folder, as many
// per-user installers leave one: an entry listing PNG and MP3 (and a type no
// other program lists), with no desktop cache in that folder, so that the
// desktop counts it for no default. Which program opens a type is the same,
// by xdg-mime and by GIO, before the install, after it and after the
// uninstall (only a type nothing opened before may go to us, as any program
// that lists it), and the uninstall leaves the applications folder as it
// found it.
TEST(UserInstall, AUsersOwnEntryWithoutADesktopCacheBecomesNoDefault) {
  Desktop desktop;
  const QString apps = desktop.root + "/home/.local/share/applications";
  writeFile(apps + "/mine.desktop",
            "[Desktop Entry]\nType=Application\nName=Mine\nExec=true %F\n"
            "MimeType=image/png;audio/mpeg;image/x-mine;\n");
  ASSERT_FALSE(QFileInfo::exists(apps + "/mimeinfo.cache"));
  QSet<QString> typeSet{"application/x-vimmerly-project"};
  for (const QString& t : listValue(apps + "/mine.desktop", "MimeType")) typeSet.insert(t);
  for (const Entry& e : entries().mid(0, 2)) typeSet.unite(mediaTypes(e));
  QStringList types = typeSet.values();
  types.sort();
  // Each type's default: xdg-mime's, then GIO's.
  const auto defaults = [&] {
    QMap<QString, QStringList> answers;
    for (const QString& t : types) answers[t] = {desktop.xdgMime(t), Desktop::defaultIn(desktop.gio(t))};
    return answers;
  };
  const QMap<QString, QStringList> before = defaults();
  ASSERT_EQ(before.value("image/png"), (QStringList{"zviewer.desktop", "zviewer.desktop"}));
  ASSERT_EQ(before.value("audio/mpeg"), (QStringList{"zplayer.desktop", "zplayer.desktop"}));
  const QMap<QString, QByteArray> appsBefore = fixtures::tree(apps);

  const Outcome install = runProgram(source("scripts/install-user.sh"), {}, desktop.env, 480000);
  ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  ASSERT_TRUE(QFile::exists(apps + "/vimmerly.desktop"));
  const QMap<QString, QStringList> installed = defaults();
  for (const QString& t : types) {
    SCOPED_TRACE(t.toStdString());
    const QStringList was = before.value(t), now = installed.value(t);
    for (int tool = 0; tool < 2; ++tool) {
      SCOPED_TRACE(tool == 0 ? "xdg-mime" : "gio");
      if (!was[tool].isEmpty())
        EXPECT_EQ(now[tool], was[tool]);
      else
        EXPECT_TRUE(now[tool].isEmpty() || now[tool].startsWith(QLatin1String("vimmerly"))) << now[tool].toStdString();
    }
  }
  EXPECT_FALSE(desktop.userChoices().contains("mine.desktop")) << desktop.userChoices().toStdString();

  const Outcome uninstall = runProgram(source("scripts/uninstall-user.sh"), {}, desktop.env);
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
  EXPECT_EQ(defaults(), before);
  const QMap<QString, QByteArray> appsAfter = fixtures::tree(apps);
  EXPECT_EQ(appsAfter, appsBefore) << describe(appsBefore, appsAfter).toStdString();
}

// The sections of an ELF file, as readelf lists them.
QString sectionsOf(const QString& program) {
  return QString::fromUtf8(runProgram("readelf", {"-S", "--wide", program}, QProcessEnvironment::systemEnvironment()).out);
}

TEST(UserInstall, WithItsOwnDataFolderGoesWhereTheDesktopLooksStripped) {
  Desktop desktop;
  const QString home = desktop.root + "/home";
  const QString data = home + "/data";
  desktop.env.insert("XDG_DATA_HOME", data);
  QDir().mkpath(data);
  const QMap<QString, QByteArray> homeBefore = homeTree(home);

  const Outcome install = runProgram(source("scripts/install-user.sh"), {}, desktop.env, 480000);
  ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
  // The programs in ~/.local, what the desktop reads in the data folder, and
  // nothing beside them in the home.
  for (const char* program : {"bin/vimmerly", "bin/vimmerly-share", "bin/vimmerly-thumbnailer",
                              "libexec/vimmerly/vimmerly-video-creator"}) {
    SCOPED_TRACE(program);
    const QString path = home + "/.local/" + program;
    ASSERT_TRUE(QFileInfo(path).isExecutable());
    const QString sections = sectionsOf(path);
    ASSERT_TRUE(sections.contains(QStringLiteral(".text"))) << sections.toStdString();
    EXPECT_FALSE(sections.contains(QStringLiteral(".debug_info"))) << "not stripped";
    EXPECT_FALSE(sections.contains(QStringLiteral(".symtab"))) << "not stripped";
  }
  for (const char* file : {"applications/vimmerly.desktop", "applications/vimmerly-share.desktop",
                           "mime/packages/vimmerly.xml", "icons/hicolor/scalable/apps/vimmerly.svg",
                           "thumbnailers/vimmerly.thumbnailer", "vimmerly/Acknowledgements.html"})
    EXPECT_TRUE(QFile::exists(data + "/" + file)) << file;
  for (const char* stray : {"bin", "libexec", "share"}) EXPECT_FALSE(QFileInfo::exists(home + "/" + stray)) << stray;
  EXPECT_TRUE(QDir(home + "/.local/share").isEmpty());
  EXPECT_EQ(desktop.xdgMime("application/x-vimmerly-project"), "vimmerly.desktop");
  EXPECT_EQ(programsOf(data + "/applications/vimmerly.desktop").value(0), home + "/.local/bin/vimmerly");

  const Outcome uninstall = runProgram(source("scripts/uninstall-user.sh"), {}, desktop.env);
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
  const QMap<QString, QByteArray> homeAfter = homeTree(home);
  EXPECT_EQ(homeAfter, homeBefore) << describe(homeBefore, homeAfter).toStdString();
}

}  // namespace
