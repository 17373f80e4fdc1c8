// vimmerly-render driving the rendering service as the application does:
// exit status, the movie's path as the last line, progress on stderr (one
// line on a terminal), the error text, SIGINT turned into a cancel at any
// moment, the save folder checked first, its own temporary folder removed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/event_wait.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/test_environment.h"
#include "tests/tools/render_naming.h"

namespace {

QString tool() { return testenv::binaryPath(QStringLiteral("tools/render/vimmerly-render")); }
QString fakeService() { return testenv::binaryPath(QStringLiteral("service/vimmerly-video-creator-fake-stages")); }

struct Outcome {
  int status = -1;
  QStringList out, err;
};

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    media = testenv::makeTempDir(QStringLiteral("media"));
    save = testenv::makeTempDir(QStringLiteral("save"));
    for (int i = 0; i < 3; ++i) {
      QImage image(40 + 10 * i, 30, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(100 * i, 200, 200));
      const QString p = QDir(media).filePath(QStringLiteral("p%1.png").arg(i));
      ASSERT_TRUE(image.save(p));
      photos << p;
    }
    QFile notes(QDir(media).filePath(QStringLiteral("notes.jpg")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("words, not pixels");
  }

  // Runs the tool against the scripted service; onStarted may signal it.
  // With a terminal, its stderr is a pseudo-terminal whose text lands in
  // *terminal.
  Outcome render(const QStringList& args, const QString& stages,
                 const std::function<void(QProcess&)>& whileRunning = {}, QByteArray* terminal = nullptr) {
    QProcess p;
    int master = -1, slave = -1;
    if (terminal) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      EXPECT_GE(master, 0);
      EXPECT_EQ(::grantpt(master), 0);
      EXPECT_EQ(::unlockpt(master), 0);
      slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
      EXPECT_GE(slave, 0);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIMMERLY_VIDEO_CREATOR"), fakeService());
    env.insert(QStringLiteral("VIMMERLY_FAKE_STAGES"), stages);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([slave] {
      ::setpgid(0, 0);
      if (slave >= 0) ::dup2(slave, STDERR_FILENO);
    });
    p.start(tool(), args);
    EXPECT_TRUE(p.waitForStarted());
    if (whileRunning) whileRunning(p);
    if (terminal) {
      ::close(slave);
      // Read until the tool is gone and the terminal has nothing more.
      for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 60000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the last writer closed
        terminal->append(buffer, n);
      }
      ::close(master);
    }
    EXPECT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(60000));
    Outcome o;
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    o.err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return o;
  }

  QStringList movies() const { return QDir(save).entryList({QStringLiteral("*.mov")}, QDir::Files); }

  QString media, save;
  QStringList photos;
};

TEST_F(RenderTool, PrintsTheMovieAsItsLastLine) {
  const Outcome o = render(photos + QStringList{QStringLiteral("--save-folder"), save}, QString());
  ASSERT_EQ(o.status, 0) << o.err.join('\n').toStdString();
  ASSERT_FALSE(o.out.isEmpty());
  EXPECT_EQ(o.out.last(), QDir(save).filePath(QStringLiteral("Untitled Movie.mov")));
  EXPECT_TRUE(QFileInfo::exists(o.out.last()));
  // Each progress line names its stage in the application's words, never by
  // the key of its text.
  const QString err = o.err.join('\n');
  EXPECT_TRUE(err.contains(QStringLiteral("progress: %1 [png")
                               .arg(platform::localizedString(QStringLiteral("VideoCreationTitleRenderingVideo")))))
      << err.toStdString();
  EXPECT_FALSE(err.contains(QLatin1String("VideoCreation"))) << err.toStdString();
  // Nothing but the movie is left in the save folder: the temporary folder
  // the tool chose there is gone.
  EXPECT_EQ(QDir(save).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Untitled Movie.mov")});
}

TEST_F(RenderTool, OnATerminalProgressIsOneLineInTheApplicationsWords) {
  QByteArray terminal;
  const Outcome o = render(photos + QStringList{QStringLiteral("--save-folder"), save}, QStringLiteral("video=real"),
                           {}, &terminal);
  ASSERT_EQ(o.status, 0) << terminal.toStdString();
  const QString text = QString::fromUtf8(terminal);
  EXPECT_FALSE(text.contains(QLatin1String("progress:"))) << text.toStdString();
  // Every report of the run rewrites one line in place. Reports overtaken by
  // newer ones are dropped on the way, so on a busy machine a stage may be
  // missing; those shown are in the application's words.
  const QRegularExpression stage(QStringLiteral("(Rendering the movie|Measuring the photos|Writing the movie)…"));
  const QStringList lines = text.split(QLatin1Char('\n'));
  const auto runLine =
      std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(stage); });
  ASSERT_NE(runLine, lines.end()) << text.toStdString();
  EXPECT_TRUE(runLine->contains(QStringLiteral("\r"))) << runLine->toStdString();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(stage); }), 1)
      << text.toStdString();
}

TEST_F(RenderTool, ServiceNoticesOnlyWithVerbose) {
  struct Case {
    const char* name;
    QStringList extra;
    bool noticesShown;
  };
  for (const Case& c : {Case{"quiet", {}, false}, Case{"verbose", {QStringLiteral("--verbose")}, true}}) {
    SCOPED_TRACE(c.name);
    const Outcome o = render(photos + c.extra + QStringList{QStringLiteral("--save-folder"), save}, QString());
    ASSERT_EQ(o.status, 0) << o.err.join('\n').toStdString();
    // The service's own log line at the end of every run that made a movie.
    EXPECT_EQ(o.err.join('\n').contains(QLatin1String("creation took")), c.noticesShown)
        << o.err.join('\n').toStdString();
  }
}

TEST_F(RenderTool, HelpShowsTheDefaults) {
  const Outcome o = render({QStringLiteral("--help")}, QString());
  ASSERT_EQ(o.status, 0);
  const QString help = o.out.join(' ').simplified();
  for (const QString& wanted :
       {QStringLiteral("auto, 240, 360, 480, 720, 1080, 1440 or 2160 (default: the project's, else auto)"),
        QStringLiteral("(default: jpeg)"), QStringLiteral("else 0.1)"),
        QStringLiteral("(default: %1)").arg(QVSTalloryCommons::customSaveDirectory()),
        QStringLiteral("removed when the tool ends"), QStringLiteral("--verbose")})
    EXPECT_TRUE(help.contains(wanted)) << wanted.toStdString() << "\n" << help.toStdString();
}

TEST_F(RenderTool, SaveFolderIsCheckedBeforeTheRunAndNamedInTheMessage) {
  const QString file = QDir(media).filePath(QStringLiteral("notes.jpg"));
  struct Case {
    const char* name;
    QString folder;
  };
  for (const Case& c : {Case{"cannot be made", file + QStringLiteral("/Movies")},
                        Case{"cannot be written", QStringLiteral("/proc")}}) {
    SCOPED_TRACE(c.name);
    const Outcome o = render(photos + QStringList{QStringLiteral("--save-folder"), c.folder}, QString());
    EXPECT_EQ(o.status, 1);
    const QString err = o.err.join('\n');
    EXPECT_TRUE(err.contains(QStringLiteral("the save folder %1 ").arg(c.folder))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(c.name))) << err.toStdString();
    // Nothing was rendered first.
    EXPECT_FALSE(err.contains(QLatin1String("progress:"))) << err.toStdString();
  }
}

TEST_F(RenderTool, InterruptDuringThePhotoCheckEndsAsCancelled) {
  // Enough photos that their check takes a while. The check reads headers
  // only, so each photo carries two megabytes of other data before its
  // picture (application segments its header reader reads through); the
  // photos are hard links to one file.
  QImage small(300, 200, QImage::Format_RGB32);
  small.fill(QColor(20, 120, 200));
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(small.save(&buffer, "JPEG", 90));
  }
  QByteArray segment("\xff\xe1\xff\xff", 4);
  segment += QByteArray("pad", 4) + QByteArray(0xffff - 2 - 4, '\0');
  const QString first = QDir(media).filePath(QStringLiteral("big0000.jpg"));
  {
    QFile out(first);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg.left(2) + segment.repeated(32) + jpeg.mid(2));
  }
  QStringList many{first};
  for (int i = 1; i < 1500; ++i) {
    const QString link = QDir(media).filePath(QStringLiteral("big%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(link).constData()), 0);
    many << link;
  }
  const Outcome o = render(many + QStringList{QStringLiteral("--save-folder"), save}, QStringLiteral("video=wait"),
                           [](QProcess& p) {
                             QByteArray err;
                             p.setReadChannel(QProcess::StandardError);
                             while (!err.contains("photos: 10/") && p.waitForReadyRead(30000))
                               err += p.peek(1 << 20);
                             if (p.processId() > 0) ::kill(-pid_t(p.processId()), SIGINT);
                           });
  EXPECT_EQ(o.status, 2) << o.err.join('\n').toStdString();
  EXPECT_TRUE(o.out.isEmpty());
  const QString err = o.err.join('\n');
  EXPECT_TRUE(err.contains(QLatin1String("cancelled"))) << err.toStdString();
  // It ended during the check: no run was started.
  EXPECT_FALSE(err.contains(QLatin1String("progress:"))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("photos: 1500/1500"))) << err.toStdString();
}

TEST_F(RenderTool, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* name;
    QStringList args;
    const char* stages;
    int status;
    const char* errorText;
  };
  const Case cases[] = {
      {"stage failure", {}, "video=fail", 1, "fake video failure"},
      {"quality out of the list", {"--quality", "1000"}, "", 1, "--quality 1000"},
      {"codec unknown", {"--codec", "vp9"}, "", 1, "--codec vp9"},
      {"no such soundtrack", {"--soundtrack", "/nonexistent.mp3"}, "", 1, "/nonexistent.mp3"},
      {"backwards range", {"--soundtrack", "/nonexistent.mp3@5-2"}, "", 1, "START < END"},
      {"seconds per photo zero", {"--seconds-per-photo", "0"}, "", 1, "--seconds-per-photo"},
      {"a photo that is no picture", {"notes.jpg"}, "", 1, "notes.jpg: It is not a kind of picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args = c.args;
    for (QString& a : args)
      if (a == QLatin1String("notes.jpg")) a = QDir(media).filePath(a);
    const Outcome o = render(photos + args + QStringList{QStringLiteral("--save-folder"), save},
                             QString::fromUtf8(c.stages));
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(o.err.join('\n').contains(QLatin1String(c.errorText))) << o.err.join('\n').toStdString();
    EXPECT_TRUE(movies().isEmpty());
  }
  const Outcome none = render({QStringLiteral("--save-folder"), save}, QString());
  EXPECT_EQ(none.status, 1);
}

TEST_F(RenderTool, InterruptCancelsTheRun) {
  // Ctrl-C in a terminal signals the whole foreground process group: the
  // tool runs in a group of its own here, and the whole group is signalled.
  const Outcome o = render(photos + QStringList{QStringLiteral("--save-folder"), save}, QStringLiteral("video=wait"),
                           [](QProcess& p) {
                             // Once the writer reports, the run is under way.
                             QByteArray err;
                             p.setReadChannel(QProcess::StandardError);
                             const QByteArray rendering =
                                 platform::localizedString(QStringLiteral("VideoCreationTitleRenderingVideo")).toUtf8();
                             while (!err.contains(rendering) && p.waitForReadyRead(10000))
                               err += p.peek(1 << 20);
                             // Never kill(0): a pid of 0 (the tool already gone) would be our own group.
                             if (p.processId() > 0) ::kill(-pid_t(p.processId()), SIGINT);
                           });
  EXPECT_EQ(o.status, 2) << o.err.join('\n').toStdString();
  EXPECT_TRUE(o.out.isEmpty());
  EXPECT_TRUE(movies().isEmpty());
  EXPECT_TRUE(QDir(save).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RenderTool, RendersAProjectPackageNamedAfterIt) {
  QVSCurrentDocument document;
  for (const QString& p : photos) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(p);
    photo->setTitle(QFileInfo(p).fileName());
    photo->setSize(QVSTalloryCommons::sizeOfImageAtURL(p));
    document.photos() << photo;
  }
  document.setDurationPerPhoto(2);
  const QString package = QDir(media).filePath(QStringLiteral("Trip.vimmerly"));
  platform::Error error;
  ASSERT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();

  const Outcome o = render({QStringLiteral("--project"), package, QStringLiteral("--save-folder"), save}, QString());
  ASSERT_EQ(o.status, 0) << o.err.join('\n').toStdString();
  EXPECT_EQ(o.out.last(), QDir(save).filePath(QStringLiteral("Trip.mov")));

  const Outcome mixed = render({QStringLiteral("--project"), package, photos.first()}, QString());
  EXPECT_EQ(mixed.status, 1);
  const Outcome broken = render({QStringLiteral("--project"), media}, QString());
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.join('\n').contains(QLatin1String("--project"))) << broken.err.join('\n').toStdString();
}

// Every photo the check refuses is named, each with its reason in the words
// of the application's import list, and the run ends as failed before
// anything is rendered.
TEST_F(RenderTool, EveryPhotoThatHoldsNoPictureIsNamedWithItsReason) {
  const QString bomb = QDir(media).filePath(QStringLiteral("bomb.png"));
  {
    QFile file(bomb);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write(testenv::bombPng({30000, 30000})), 0);
  }
  const QString empty = QDir(media).filePath(QStringLiteral("empty.jpg"));
  {
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString notes = QDir(media).filePath(QStringLiteral("notes.jpg"));
  const Outcome o = render({photos[0], bomb, photos[1], empty, notes, photos[2], QStringLiteral("--save-folder"), save},
                           QString());
  EXPECT_EQ(o.status, 1);
  // The tool's messages, after the count of the photos checked.
  const QStringList said = o.err.filter(QRegularExpression(QStringLiteral("^vimmerly-render: ")));
  ASSERT_EQ(said.size(), 3) << o.err.join('\n').toStdString();
  // In the import's words, never a library's.
  EXPECT_EQ(said[0], QStringLiteral("vimmerly-render: photo %1: %2")
                         .arg(bomb, platform::localizedFormat(QStringLiteral("ImageErrorTooManyPixelsSized"),
                                                              {QStringLiteral("30000"), QStringLiteral("30000")})));
  EXPECT_EQ(said[1], QStringLiteral("vimmerly-render: photo %1: %2")
                         .arg(empty, platform::localizedString(QStringLiteral("PictureVerdictEmpty"))));
  EXPECT_EQ(said[2], QStringLiteral("vimmerly-render: photo %1: %2")
                         .arg(notes, platform::localizedString(QStringLiteral("ImageErrorNotAPicture"))));
  for (const QString& good : photos) EXPECT_FALSE(o.err.join('\n').contains(good)) << good.toStdString();
  EXPECT_TRUE(movies().isEmpty());
}

// One run names every photo the movie would leave out: those the check
// refuses, and beside them a JPEG cut short, which the check takes (its
// header is whole) and only its decode shows to be damaged.
TEST_F(RenderTool, OneRunNamesTheRefusedAndTheDamagedPhotos) {
  const QString empty = QDir(media).filePath(QStringLiteral("empty.jpg"));
  {
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString whole = QDir(media).filePath(QStringLiteral("whole.jpg"));
  QImage picture(320, 240, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x & 255, y, (x * y) & 255));
  ASSERT_TRUE(testenv::writeJpeg(whole, picture));
  const QString cut = QDir(media).filePath(QStringLiteral("cut.jpg"));
  ASSERT_TRUE(testenv::writeCutCopy(whole, cut, QFileInfo(whole).size() * 2 / 5));
  const Outcome o = render({photos[0], cut, photos[1], empty, photos[2], QStringLiteral("--save-folder"), save},
                           QString());
  EXPECT_EQ(o.status, 1);
  const QStringList said = o.err.filter(QRegularExpression(QStringLiteral("^vimmerly-render: ")));
  ASSERT_EQ(said.size(), 2) << o.err.join('\n').toStdString();
  // In the order the photos were given.
  EXPECT_EQ(said[0], QStringLiteral("vimmerly-render: photo %1: %2")
                         .arg(cut, platform::localizedString(QStringLiteral("ImageErrorDamaged"))));
  EXPECT_FALSE(said[0].contains(QStringLiteral("(%1)").arg(cut))) << said[0].toStdString();
  EXPECT_EQ(said[1], QStringLiteral("vimmerly-render: photo %1: %2")
                         .arg(empty, platform::localizedString(QStringLiteral("PictureVerdictEmpty"))));
  for (const QString& good : photos) EXPECT_FALSE(o.err.join('\n').contains(good)) << good.toStdString();
  EXPECT_TRUE(movies().isEmpty());
}

// A photo of the project whose file is removed while the movie is made (the
// application saved the project without it) is named as missing, not as
// damaged; the movie is made of the others.
TEST_F(RenderTool, APhotoRemovedDuringTheRunIsNamedAsMissing) {
  QVSCurrentDocument document;
  for (const QString& p : photos) {
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(p);
    photo->setTitle(QFileInfo(p).fileName());
    photo->setSize(QVSTalloryCommons::sizeOfImageAtURL(p));
    document.photos() << photo;
  }
  const QString package = QDir(media).filePath(QStringLiteral("Trip.vimmerly"));
  platform::Error error;
  ASSERT_TRUE(document.saveAtURL(package, &error)) << error.text().toStdString();
  const auto saved = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(saved) << error.text().toStdString();
  ASSERT_EQ(saved->photos().size(), 3);
  const QString removed = saved->photos()[1]->photoURL();
  ASSERT_TRUE(removed.startsWith(package)) << removed.toStdString();
  const QString kept = saved->photos()[0]->photoURL();

  // The service's movie writer waits at a gate until the photo is gone.
  const QString gate = QDir(media).filePath(QStringLiteral("gate"));
  const QString log = QDir(media).filePath(QStringLiteral("stages.log"));
  qputenv("VIMMERLY_FAKE_STAGES_GATE", gate.toUtf8());
  qputenv("VIMMERLY_FAKE_STAGES_LOG", log.toUtf8());
  const auto unset = qScopeGuard([] {
    qunsetenv("VIMMERLY_FAKE_STAGES_GATE");
    qunsetenv("VIMMERLY_FAKE_STAGES_LOG");
  });
  const Outcome o = render({QStringLiteral("--project"), package, QStringLiteral("--save-folder"), save},
                           QStringLiteral("video=gated"), [&](QProcess&) {
                             const bool waiting = testenv::waitUntil([&] {
                               QFile file(log);
                               return file.open(QIODevice::ReadOnly) && file.readAll().contains("waiting video\n");
                             });
                             EXPECT_TRUE(waiting);
                             EXPECT_TRUE(QDir(QFileInfo(removed).absolutePath()).removeRecursively());
                             QFile open(gate);
                             EXPECT_TRUE(open.open(QIODevice::WriteOnly));
                           });
  ASSERT_EQ(o.status, 0) << o.err.join('\n').toStdString();
  const QString all = o.err.join('\n');
  EXPECT_TRUE(all.contains(rendertest::leftOutLine("PhotoLeftOutGone", removed).replace(
      QFileInfo(removed).fileName(), saved->photos()[1]->title())))
      << all.toStdString();
  EXPECT_FALSE(all.contains(QLatin1String("damaged"))) << all.toStdString();
  EXPECT_FALSE(all.contains(kept)) << all.toStdString();
  EXPECT_EQ(o.out.last(), QDir(save).filePath(QStringLiteral("Trip.mov")));
}

}  // namespace

// The log lines of the parts the tool shares with the application
// ("function - text") are for --verbose; without it, only the tool's own
// message says what went wrong.
TEST_F(RenderTool, InternalLogLinesOnlyWithVerbose) {
  const QString package = testenv::makeTempDir() + QStringLiteral("/Damaged.vimmerly");
  ASSERT_TRUE(QDir().mkpath(package));
  QFile record(package + QStringLiteral("/Info.plist"));
  ASSERT_TRUE(record.open(QIODevice::WriteOnly));
  record.write("not a settings record");
  record.close();
  struct Case {
    const char* name;
    QStringList extra;
    bool logShown;
  };
  for (const Case& c : {Case{"quiet", {}, false}, Case{"verbose", {QStringLiteral("--verbose")}, true}}) {
    SCOPED_TRACE(c.name);
    const Outcome o = render(QStringList{QStringLiteral("--project"), package, QStringLiteral("--save-folder"), save} +
                                 c.extra,
                             QString());
    EXPECT_EQ(o.status, 1);
    const QString err = o.err.join('\n');
    EXPECT_EQ(err.contains(QLatin1String("initWithContentsOfURL - ")), c.logShown) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("vimmerly-render: --project %1").arg(package))) << err.toStdString();
  }
}
