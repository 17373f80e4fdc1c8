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
  if (!qEnvironmentVariableIsEmpty("VIMMERLY_FULL_DISK")) GTEST_SKIP() << "the inner run";
  const QString root = testenv::makeTempDir("disks");
  QDir().mkpath(root + "/full");
  QDir().mkpath(root + "/ro");
  QProcess inner;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VIMMERLY_FULL_DISK", root + "/full");
  env.insert("VIMMERLY_READ_ONLY_DISK", root + "/ro");
  inner.setProcessEnvironment(env);
  inner.setProcessChannelMode(QProcess::MergedChannels);
  inner.start("unshare", {"--map-root-user", "--mount", "sh", "-c",
                          "mount -t tmpfs -o size=256k tmpfs \"$VIMMERLY_FULL_DISK\" || exit 77; "
                          "mount -t tmpfs -o ro tmpfs \"$VIMMERLY_READ_ONLY_DISK\" || exit 77; "
                          "exec \"$0\" --gtest_filter=FileErrors.OnRealDisksInside",
                          QCoreApplication::applicationFilePath()});
  ASSERT_TRUE(inner.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(inner.readAll());
  if (inner.exitCode() == 77 || output.contains("unshare failed"))
    GTEST_SKIP() << "no private mounts here: " << output.toStdString();
  EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
