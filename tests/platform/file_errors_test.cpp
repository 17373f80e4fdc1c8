// Failures with files say what happened, to which file, and why, in words a
// user can act on: on a real full disk and a real read-only disk (tmpfs
// mounts in a private mount namespace), never "Unknown error".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>

#include "platform/files/file_errors.h"
#include "platform/files/move_file.h"
#include "tests/support/private_disks.h"
#include "tests/support/test_environment.h"

namespace {

void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

struct ReasonCase {
  int err;
  const char* words;  // what the reason must say
};

TEST(FileErrors, TheSystemsReasonInWords) {
  for (const ReasonCase& c : {ReasonCase{ENOSPC, "no space left"}, ReasonCase{EROFS, "read-only"},
                              ReasonCase{EACCES, "permission was denied"}, ReasonCase{EPERM, "permission was denied"},
                              ReasonCase{ENAMETOOLONG, "name is too long"}, ReasonCase{EDQUOT, "quota"},
                              ReasonCase{ENOENT, "no such file"}, ReasonCase{EIO, "read or write error"}}) {
    SCOPED_TRACE(c.err);
    EXPECT_TRUE(platform::fileErrorReason(c.err).contains(QLatin1String(c.words)))
        << platform::fileErrorReason(c.err).toStdString();
  }
  // A copy names both ends; a file without a name is said to be one.
  const QString copy = platform::fileErrorText(platform::FileAction::Copy, "/a/photo.jpg", ENOSPC, "/b/Trip.vimmerly/x/photo.jpg");
  EXPECT_TRUE(copy.contains("/a/photo.jpg") && copy.contains("/b/Trip.vimmerly/x/photo.jpg")) << copy.toStdString();
  const QString open = platform::fileErrorText(platform::FileAction::Open, QString(), ENOENT);
  EXPECT_FALSE(open.contains("“”")) << open.toStdString();
}

TEST(FileErrors, ACopyIntoAMissingFolderAndFromAFolderSaySo) {
  const QString dir = testenv::makeTempDir("errors");
  write(dir + "/photo.jpg", "jpeg");
  platform::Error error;
  EXPECT_FALSE(platform::copyFileWithoutReplacing(dir + "/photo.jpg", dir + "/gone/photo.jpg", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_TRUE(error.text().contains(dir + "/photo.jpg")) << error.text().toStdString();
  EXPECT_FALSE(platform::copyFileWithoutReplacing(dir, dir + "/copy", &error));
  EXPECT_EQ(error.code, EISDIR);
  EXPECT_FALSE(QFileInfo::exists(dir + "/copy"));

  EXPECT_FALSE(platform::makeFolders(dir + "/photo.jpg/inside", &error));
  EXPECT_EQ(error.code, ENOTDIR);
  EXPECT_TRUE(error.text().contains(dir + "/photo.jpg/inside")) << error.text().toStdString();
  EXPECT_TRUE(platform::makeFolders(dir + "/a/b/c", &error));
  EXPECT_TRUE(QFileInfo(dir + "/a/b/c").isDir());
}

// Runs in a mount namespace of its own (started by the test below), where
// VIMMERLY_FULL_DISK is a 256 KiB tmpfs and VIMMERLY_READ_ONLY_DISK a
// read-only one.
TEST(FileErrors, OnRealDisksInside) {
  const QString full = qEnvironmentVariable("VIMMERLY_FULL_DISK");
  const QString readOnly = qEnvironmentVariable("VIMMERLY_READ_ONLY_DISK");
  if (full.isEmpty() || readOnly.isEmpty()) GTEST_SKIP() << "started by FileErrors.OnRealDisks";
  const QString source = testenv::makeTempDir("errors") + "/large photo.jpg";
  write(source, QByteArray(1024 * 1024, 'p'));

  platform::Error error;
  EXPECT_FALSE(platform::copyFileWithoutReplacing(source, full + "/large photo.jpg", &error));
  EXPECT_EQ(error.code, ENOSPC);
  EXPECT_TRUE(error.text().contains("no space left")) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(source)) << error.text().toStdString();
  EXPECT_FALSE(error.text().contains("Unknown error"));
  EXPECT_FALSE(QFileInfo::exists(full + "/large photo.jpg"));  // no partial copy left

  EXPECT_FALSE(platform::makeFolders(readOnly + "/Trip.vimmerly/Resources", &error));
  EXPECT_EQ(error.code, EROFS);
  EXPECT_TRUE(error.text().contains("read-only")) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(readOnly + "/Trip.vimmerly/Resources")) << error.text().toStdString();
  EXPECT_FALSE(platform::copyFileWithoutReplacing(source, readOnly + "/photo.jpg", &error));
  EXPECT_EQ(error.code, EROFS);
  EXPECT_TRUE(error.text().contains("read-only")) << error.text().toStdString();
}

TEST(FileErrors, OnRealDisks) {
  if (testenv::onPrivateDisks()) GTEST_SKIP() << "the inner run";
  const testenv::PrivateDisksRun run = testenv::runOnPrivateDisks("FileErrors.OnRealDisksInside", "256k", 120000);
  if (run.unavailable) GTEST_SKIP() << "no private mounts here: " << run.output.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

}  // namespace
