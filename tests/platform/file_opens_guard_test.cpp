// The guard on files opened by name (scripts/check-file-opens.py), run on
// small trees of its own: it fails on each way of opening a file by name
// planted in product code, and passes what opens nothing or goes through
// platform/files/ or is allowed with a reason. The guard on the real tree
// is a test of its own (guards.file_opens_by_name).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "tests/support/test_environment.h"

namespace {

struct GuardRun {
  int code = -1;
  QString out;
};

GuardRun runGuard(const QString& root, const QString& allow) {
  QProcess guard;
  guard.setProcessChannelMode(QProcess::MergedChannels);
  // The system's interpreter, as the guard's own test runs it (a shim in
  // PATH may take seconds to start).
  const QString python =
      QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
  guard.start(python, {QStringLiteral(VIMMERLY_SOURCE_DIR "/scripts/check-file-opens.py"),
                                          QStringLiteral("--root"), root, QStringLiteral("--allow"), allow});
  if (!guard.waitForFinished(120000)) return {};
  return {guard.exitStatus() == QProcess::NormalExit ? guard.exitCode() : -1, QString::fromUtf8(guard.readAll())};
}

bool write(const QString& path, const QByteArray& text) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

TEST(FileOpensGuard, EachOpenByNameInProductCodeFailsIt) {
  const char* opens[] = {
      "QFile file(path);\nif (file.open(QIODevice::ReadOnly)) read(file);",
      "auto f = std::make_unique<QFile>(name);",
      "QFile(path).open(QIODevice::WriteOnly);",
      "std::ifstream in(path.toStdString());",
      "FILE* f = fopen(name, \"rb\");",
      "const int fd = ::open(name.constData(), O_RDONLY);",
      "const int fd = ::openat(dirFd, name, O_WRONLY | O_APPEND);",
      "QImageReader reader(path);",
      "QImage image(filePath);",
      "QSettings settings(iniPath, QSettings::IniFormat);",
      "QLockFile lock(path + \".lock\");",
      "avformat_open_input(&context, name.constData(), nullptr, nullptr);",
      "const QMimeType type = db.mimeTypeForFile(path);",
      "QFile::copy(from, to);",
  };
  for (const char* open : opens) {
    SCOPED_TRACE(open);
    const QString root = testenv::makeTempDir(QStringLiteral("tree"));
    const QString allow = root + "/allowed.txt";
    ASSERT_TRUE(write(allow, "# nothing allowed\n"));
    ASSERT_TRUE(write(root + "/app/planted.cpp", QByteArray("void f() {\n  ") + open + "\n}\n"));
    const GuardRun run = runGuard(root, allow);
    EXPECT_EQ(run.code, 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("app/planted.cpp:2:")) << run.out.toStdString();
    // The same line in the opener's own folder, or allowed with a reason.
    ASSERT_TRUE(QFile::rename(root + "/app", root + "/platform"));
    ASSERT_TRUE(QDir().mkpath(root + "/platform/files"));
    ASSERT_TRUE(QFile::rename(root + "/platform/planted.cpp", root + "/platform/files/planted.cpp"));
    EXPECT_EQ(runGuard(root, allow).code, 0);
    ASSERT_TRUE(QFile::rename(root + "/platform/files/planted.cpp", root + "/platform/planted.cpp"));
    EXPECT_EQ(runGuard(root, allow).code, 1);
    ASSERT_TRUE(write(allow, "platform/planted.cpp  the reason it must open by name\n"));
    EXPECT_EQ(runGuard(root, allow).code, 0);
  }
}

TEST(FileOpensGuard, WhatOpensNothingByNamePassesAndAnEntryWithoutAReasonOrUnusedFails) {
  const QString root = testenv::makeTempDir(QStringLiteral("tree"));
  const QString allow = root + "/allowed.txt";
  ASSERT_TRUE(write(allow, ""));
  ASSERT_TRUE(write(root + "/model/fine.cpp",
                    "// QFile file(path); in a comment opens nothing\n"
                    "const char* text = \"fopen(name) in a string\";\n"
                    "QFile credits(QStringLiteral(\":/tour/credits.html\"));\n"
                    "QImageReader reader(&buffer);\n"
                    "QImageReader fromDevice(file.get());\n"
                    "std::optional<platform::OutsideFile> f = platform::OutsideFile::open(path);\n"
                    "avformat_open_input(&context, file->procPathBytes().constData(), nullptr, nullptr);\n"
                    "const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);\n"
                    "QSaveFile out(path);\n"));
  ASSERT_TRUE(write(root + "/tests/app/test.cpp", "QFile f(path);\n"));  // tests are not product code
  GuardRun run = runGuard(root, allow);
  EXPECT_EQ(run.code, 0) << run.out.toStdString();

  ASSERT_TRUE(write(allow, "model/fine.cpp\n"));
  EXPECT_EQ(runGuard(root, allow).code, 2);  // no reason
  ASSERT_TRUE(write(allow, "model/gone.cpp  allowed once, since converted\n"));
  run = runGuard(root, allow);
  EXPECT_EQ(run.code, 1) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("no longer there")) << run.out.toStdString();
}

}  // namespace
