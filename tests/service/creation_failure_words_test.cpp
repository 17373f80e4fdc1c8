// A run that fails is told in the user's words, naming what the user knows
// (the movie's folder, the song by its title), never a library call or a
// hidden intermediate file: a full disk and a read-only folder (real tmpfs
// disks in a private mount namespace), the movie's folder gone during the
// run, a song gone before it is read, a service program that is missing or
// may not be run. A folder that cannot be written is told before any frame
// is rendered. Each through the client the application and vimmerly-render
// share.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>

#include "platform/strings/localized_strings.h"
#include "tests/support/event_wait.h"
#include "tests/support/movie_probe.h"
#include "tests/support/private_disks.h"
#include "tests/support/service_connection.h"
#include "tests/support/test_environment.h"

using namespace servicetest;
namespace ipc = platform::ipc;

namespace {

// Words of a library or of the hidden files that must never reach the user.
void expectUsersWords(const QString& text) {
  for (const char* word : {"av_", "avformat", "avio", "open:", ".partial", "videoWithoutSound", "execvp",
                           "malformed", "No such file", "Read-only file system", "No space left"})
    EXPECT_FALSE(text.contains(QLatin1String(word))) << word << " in: " << text.toStdString();
}

QStringList noisyPhotos(const QString& dir, int count) {
  QStringList photos;
  for (int i = 0; i < count; ++i) {
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, QRandomGenerator::global()->generate());
    const QString path = QDir(dir).filePath(QStringLiteral("noise%1.png").arg(i));
    if (!image.save(path)) return {};
    photos << path;
  }
  return photos;
}

ServiceRunScript runInto(const QString& save, const QString& temporary, const QStringList& photos) {
  ServiceRunScript run;
  run.service = realService();
  ipc::CreateRequest& r = run.request;
  for (const QString& p : photos) r.photos << photoObject(p);
  r.totalVideoDuration = photos.size();
  r.durationPerPhoto = 1;
  r.desiredCodec = QStringLiteral("jpeg");
  r.quality = 1080;
  r.saveURL = platform::createBookmark(save);
  r.temporaryURL = platform::createBookmark(temporary);
  run.timeoutMs = 120000;
  return run;
}

bool rendered(const RunResult& result) {
  for (const ipc::ProgressCall& call : result.progress)
    if (call.title == QLatin1String("VideoCreationTitleRenderingVideo")) return true;
  return false;
}

// Runs inside a mount namespace of its own (started by the test below), where
// VIMMERLY_FULL_DISK is a 64 KiB tmpfs and VIMMERLY_READ_ONLY_DISK a
// read-only one.
TEST(CreationFailureWords, OnRealDisksInside) {
  const QString full = qEnvironmentVariable("VIMMERLY_FULL_DISK");
  const QString readOnly = qEnvironmentVariable("VIMMERLY_READ_ONLY_DISK");
  if (full.isEmpty() || readOnly.isEmpty()) GTEST_SKIP() << "started by CreationFailureWords.OnRealDisks";
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vimmerly-test-bus");
  const QStringList photos = noisyPhotos(testenv::makeTempDir(QStringLiteral("noise")), 12);
  ASSERT_EQ(photos.size(), 12);

  {
    SCOPED_TRACE("the disk is full");
    const QString temporary = QDir(full).filePath(QStringLiteral(".QVSVimmerlyTemporaryFiles"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    ipc::VideoCreationClient client;
    const RunResult result = runInto(full, temporary, photos).go(client);
    ASSERT_TRUE(result.reply);
    ASSERT_TRUE(result.reply->error);
    const QString text = result.reply->error->text();
    std::cout << "full disk: " << text.toStdString() << "\n";
    EXPECT_EQ(text, platform::localizedFormat(QStringLiteral("CreateFailureDiskFull"), {full}));
    expectUsersWords(text);
  }
  {
    SCOPED_TRACE("the folder cannot be written");
    const QString temporary = testenv::makeTempDir(QStringLiteral("temporary"));
    ipc::VideoCreationClient client;
    const RunResult result = runInto(readOnly, temporary, photos).go(client);
    ASSERT_TRUE(result.reply);
    ASSERT_TRUE(result.reply->error);
    const QString text = result.reply->error->text();
    std::cout << "read-only folder: " << text.toStdString() << "\n";
    EXPECT_EQ(text, platform::localizedFormat(QStringLiteral("CreateFailureFolderNotWritable"), {readOnly}));
    expectUsersWords(text);
    // Told before the frames, not after the whole render.
    EXPECT_FALSE(rendered(result));
  }
}

TEST(CreationFailureWords, OnRealDisks) {
  if (testenv::onPrivateDisks()) GTEST_SKIP() << "the inner run";
  const testenv::PrivateDisksRun run = testenv::runOnPrivateDisks("CreationFailureWords.OnRealDisksInside", "64k");
  if (run.unavailable) GTEST_SKIP() << "no private mounts here: " << run.output.toStdString();
  std::cout << run.output.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

// The movie's folder goes, is replaced by another folder or by a link to one,
// or its temporary folder goes, while the frames are made; a song's file goes
// before it is read: the stage waits at a gate while the test takes them.
TEST(CreationFailureWords, WhatGoesDuringTheRunIsNamed) {
  const QString media = testenv::makeTempDir(QStringLiteral("media"));
  const QString photo = QDir(media).filePath(QStringLiteral("a.png"));
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(photo));
  const QString song = QDir(media).filePath(QStringLiteral("Song One.m4a"));
  ASSERT_TRUE(testenv::makeTone(song, 3, 440, -12));
  const QString gate = QDir(media).filePath(QStringLiteral("gate"));
  const QString log = QDir(media).filePath(QStringLiteral("stages.log"));
  qputenv("VIMMERLY_FAKE_STAGES_GATE", gate.toUtf8());

  enum class Take { Folder, FolderForAnother, FolderForALink, TemporaryFolder, Song };
  struct Case {
    const char* name;
    QString stages;
    Take take;
    const char* told;  // the sentence's key
  };
  const QString videoGated = QStringLiteral("soundtrack=real;video=gated;combine=real");
  for (const Case& c : {Case{"the folder goes", videoGated, Take::Folder, "CreateFailureFolderGone"},
                        Case{"the folder is replaced by another", videoGated, Take::FolderForAnother,
                             "CreateFailureFolderChanged"},
                        Case{"the folder is replaced by a link", videoGated, Take::FolderForALink,
                             "CreateFailureFolderChanged"},
                        Case{"its temporary folder goes", videoGated, Take::TemporaryFolder,
                             "CreateFailureFolderChanged"},
                        Case{"the song goes", QStringLiteral("soundtrack=gated;video=real;combine=real"), Take::Song,
                             "CreateFailureSongGone"}}) {
    SCOPED_TRACE(c.name);
    QFile::remove(gate);
    QFile::remove(log);
    if (!QFileInfo::exists(song)) ASSERT_TRUE(testenv::makeTone(song, 3, 440, -12));
    const QString save = QDir(testenv::makeTempDir(QStringLiteral("save"))).filePath(QStringLiteral("Movies"));
    const QString temporary = QDir(save).filePath(QStringLiteral(".QVSVimmerlyTemporaryFiles"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    ServiceRunScript run;
    run.stages = c.stages;
    run.stageLog = log;
    ipc::CreateRequest& r = run.request;
    r.photos = {photoObject(photo), photoObject(photo), photoObject(photo)};
    r.soundtracks = {soundtrackObject(song)};
    r.totalVideoDuration = 3;
    r.totalSoundtrackDuration = 3;
    r.durationPerPhoto = 1;
    r.desiredCodec = QStringLiteral("jpeg");
    r.saveURL = platform::createBookmark(save);
    r.temporaryURL = platform::createBookmark(temporary);
    run.afterStart = [&](ipc::VideoCreationClient&) {
      ASSERT_TRUE(testenv::waitUntil([&] { return readLines(log).join('\n').contains(QLatin1String("waiting ")); }));
      switch (c.take) {
        case Take::Folder: EXPECT_TRUE(QDir(save).removeRecursively()); break;
        case Take::FolderForAnother:
          EXPECT_TRUE(QDir().rename(save, save + QStringLiteral(" (old)")));
          EXPECT_TRUE(QDir().mkpath(save));
          break;
        case Take::FolderForALink: {
          const QString elsewhere = testenv::makeTempDir(QStringLiteral("elsewhere"));
          EXPECT_TRUE(QDir().rename(save, save + QStringLiteral(" (old)")));
          EXPECT_TRUE(QFile::link(elsewhere, save));
          break;
        }
        case Take::TemporaryFolder: EXPECT_TRUE(QDir(temporary).removeRecursively()); break;
        case Take::Song: EXPECT_TRUE(QFile::remove(song)); break;
      }
      QFile open(gate);
      EXPECT_TRUE(open.open(QIODevice::WriteOnly));
    };
    ipc::VideoCreationClient client;
    const RunResult result = run.go(client);
    ASSERT_TRUE(result.reply);
    ASSERT_TRUE(result.reply->error);
    const QString text = result.reply->error->text();
    std::cout << c.name << ": " << text.toStdString() << "\n";
    const QString named = c.take == Take::Song ? QStringLiteral("Song One") : save;
    EXPECT_EQ(text, platform::localizedFormat(QString::fromLatin1(c.told), {named}));
    expectUsersWords(text);
  }
  qunsetenv("VIMMERLY_FAKE_STAGES_GATE");
}

// The service program is missing, or there but not executable: said so,
// naming it, instead of the system call's words.
TEST(CreationFailureWords, AServiceThatCannotStartIsNamedWithWhy) {
  const QString dir = testenv::makeTempDir(QStringLiteral("programs"));
  const QString notExecutable = QDir(dir).filePath(QStringLiteral("vimmerly-video-creator"));
  QFile::copy(realService(), notExecutable);
  ASSERT_TRUE(QFile(notExecutable).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  const QString missing = QDir(dir).filePath(QStringLiteral("gone/vimmerly-video-creator"));
  struct Case {
    QString program;
    const char* key;
  };
  for (const Case& c : {Case{missing, "CreateFailureServiceMissing"},
                        Case{notExecutable, "CreateFailureServiceNotExecutable"}}) {
    SCOPED_TRACE(c.key);
    ipc::VideoCreationClient client;
    platform::Error error;
    EXPECT_FALSE(client.startCreation(c.program, ipc::CreateRequest{}, &error));
    std::cout << error.text().toStdString() << "\n";
    EXPECT_EQ(error.text(), platform::localizedFormat(QString::fromLatin1(c.key), {c.program}));
    expectUsersWords(error.text());
  }
}

}  // namespace
