// Tests of the small platform layers everything else stands on: log lines,
// string tables, user defaults, bookmarks and the private temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>

#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/private_temp_dir.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/test_environment.h"

namespace {

// Because ASSERT_TRUE in a void helper only returns from the helper, a failed open skips the write
// but the calling test goes on and fails later. The QFile closes when it goes out of scope, so the
// bytes are on disk before the caller reads them.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The line is "function - text". Inside a gtest TEST the code runs in the generated TestBody
// method, so that is the name logged.
TEST(Log, LinesNameTheFunctionThenTheText) {
  platform::LogCapture capture;
  QVS_LOG(QStringLiteral("failed to read %1").arg("a.jpg"));
  ASSERT_EQ(capture.lines().size(), 1);
  EXPECT_EQ(capture.lines().front(), QStringLiteral("TestBody - failed to read a.jpg"));
  EXPECT_TRUE(capture.containsText("failed to read"));
}

// Both a lambda and a lambda nested two deep must log under this named function, not under the
// lambdas' own operator().
void logFromALambda() {
  auto inner = [] { QVS_LOG(QStringLiteral("from inside")); };
  inner();
  [] { [] { QVS_LOG(QStringLiteral("two deep")); }(); }();
}

TEST(Log, LambdasLogUnderTheirEnclosingFunction) {
  platform::LogCapture capture;
  logFromALambda();
  EXPECT_EQ(capture.lines(), QStringList({QStringLiteral("logFromALambda - from inside"),
                                          QStringLiteral("logFromALambda - two deep")}));
}

// Holds the name the function reports for itself, its full signature, and the name the log line
// should show.
struct LogFunctionNameCase {
  const char* function;
  const char* signature;
  const char* expected;
};

TEST(Log, FunctionNameFromTheSignatureOfALambda) {
  // For a lambda the name is the last identifier before the argument list that comes ahead of the
  // first "::<lambda". That gives "load" for both signature forms, "pick" once "[with T = int]" is
  // passed over, and "run" for nested lambdas. A real call operator keeps "operator()", and so
  // does a signature that cannot be parsed.
  const LogFunctionNameCase cases[] = {
      {"load", "void QVSFoo::load(int)", "load"},
      {"operator()", "QVSFoo::load(int)::<lambda()>", "load"},
      {"operator()", "void QVSFoo::load(int)::<lambda()>", "load"},
      {"operator()", "std::optional<QString> ns::Bar::read(const QMap<int, int>&) const::<lambda(int)>", "read"},
      {"operator()", "void ns::run(std::function<void(int)>)::<lambda()>::<lambda()>", "run"},
      {"operator()", "int ns::pick<T>(T) [with T = int]::<lambda()>", "pick"},
      {"operator()", "void Functor::operator()()", "operator()"},  // a real call operator
      {"operator()", "garbage::<lambda", "operator()"},
  };
  // Streaming the signature makes a failure name the case it came from.
  for (const auto& c : cases)
    EXPECT_EQ(platform::logFunctionName(c.function, c.signature), QString::fromUtf8(c.expected)) << c.signature;
}

TEST(LocalizedStrings, MissingKeyYieldsKeyAndRegisteredTablesAnswer) {
  // An unknown key comes back unchanged, so a missing translation still shows something readable.
  EXPECT_EQ(platform::localizedString("NoSuchKey"), "NoSuchKey");
  platform::registerStringTable("QVSAudioWaveStrings", {{"UnknownTitle", "Unknown Title"}});
  EXPECT_EQ(platform::localizedString("UnknownTitle", "QVSAudioWaveStrings"), "Unknown Title");
  EXPECT_EQ(platform::localizedString("UnknownTitle"), "UnknownTitle");  // other table
  platform::registerStringTable("T", {{"Count", "%1 of %2"}});
  EXPECT_EQ(platform::localizedFormat("Count", {"3", "7"}, "T"), "3 of 7");
  // Arguments are inserted as they are, never read as placeholders again.
  EXPECT_EQ(platform::localizedFormat("Count", {"Trip %2", "7"}, "T"), "Trip %2 of 7");
}

TEST(LocalizedStrings, EchoModeAnswersKeysAndArguments) {
  // The table is registered again because this test may run alone or before the one that registers
  // it. Echo is switched off at the end because EXPECT failures do not stop the test, and leaving
  // echo on would change every later lookup.
  platform::registerStringTable("T", {{"Count", "%1 of %2"}});
  platform::setStringEchoForTesting(true);
  EXPECT_EQ(platform::localizedString("Count", "T"), "Count");
  EXPECT_EQ(platform::localizedFormat("Count", {"3", "7"}, "T"), "Count(3, 7)");
  platform::setStringEchoForTesting(false);
}

TEST(UserDefaults, UserValueWinsOverRegisteredOne) {
  // standard() is shared by the whole process, so a value set here is seen by later tests unless
  // it is removed.
  auto& d = platform::UserDefaults::standard();
  d.registerDefaults({{"showSplash", true}, {"imageBrowserZoomValue", 0.2}});
  EXPECT_TRUE(d.boolValue("showSplash"));
  EXPECT_FALSE(d.hasUserValue("showSplash"));
  d.setValue("showSplash", false);
  EXPECT_FALSE(d.boolValue("showSplash"));
  d.removeValue("showSplash");
  EXPECT_TRUE(d.boolValue("showSplash"));
  EXPECT_DOUBLE_EQ(d.doubleValue("imageBrowserZoomValue"), 0.2);
  // The bytes include a zero and 0xff, so a value cut at NUL or read as text would not compare
  // equal.
  d.setValue("destinationURL", QByteArray("\x00\x01\xff", 3));
  EXPECT_EQ(d.dataValue("destinationURL"), QByteArray("\x00\x01\xff", 3));
  // Lives in the test's own HOME, never the user's.
  d.sync();
  EXPECT_TRUE(QFileInfo::exists(testenv::homeDir() + "/.config/Quorvale/Vimmerly.ini"));
}

TEST(Bookmark, ResolvesFineStaleAndGone) {
  const QString dir = testenv::makeTempDir();
  const QString path = dir + "/photo.jpg";
  writeFile(path, "one");
  platform::Error error;
  const QByteArray bookmark = platform::createBookmark(path, &error);
  ASSERT_FALSE(bookmark.isEmpty()) << error.text().toStdString();

  // Starting from true means the check below fails unless resolveBookmark clears the flag itself.
  bool stale = true;
  EXPECT_EQ(platform::resolveBookmark(bookmark, &stale), path);
  EXPECT_FALSE(stale);

  // Another file at the same path: still resolves, but stale.
  // The new file is made while the old one still exists, so it cannot reuse
  // its inode; then it replaces it.
  writeFile(dir + "/replacement", "two");
  // rename replaces the old file in one step, so the path never goes missing between the two
  // files.
  ASSERT_EQ(::rename(QFile::encodeName(dir + "/replacement").constData(),
                     QFile::encodeName(path).constData()), 0);
  EXPECT_EQ(platform::resolveBookmark(bookmark, &stale), path);
  EXPECT_TRUE(stale);

  QFile::remove(path);
  EXPECT_TRUE(platform::resolveBookmark(bookmark, &stale, &error).isEmpty());
  EXPECT_TRUE(error.isSet());
}

TEST(Bookmark, RefusesMissingFilesAndForeignData) {
  platform::Error error;
  EXPECT_TRUE(platform::createBookmark(testenv::homeDir() + "/nope", &error).isEmpty());
  EXPECT_TRUE(error.isSet());
  // Each input must give an empty path with the error set. A fresh Error per input keeps one
  // case's error from passing for another's.
  for (const QByteArray& junk : {QByteArray(), QByteArray("hello"), QByteArray("\xa1\x61\x78\x01", 4),
                                 QByteArray(100000, 'a'),
                                 QByteArray("\xa4\x00\x70pathbookmark", 15)}) {  // a map cut short
    platform::Error e;
    EXPECT_TRUE(platform::resolveBookmark(junk, nullptr, &e).isEmpty());
    EXPECT_TRUE(e.isSet());
  }
}

TEST(PrivateTemporaryDirectory, IsOursAndClosedToOthers) {
  const QString dir = platform::privateTemporaryDirectory();
  ASSERT_FALSE(dir.isEmpty());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // Two requests with the same name must still get separate folders.
  const QString a = platform::makePrivateTemporarySubfolder("trim");
  const QString b = platform::makePrivateTemporarySubfolder("trim");
  EXPECT_NE(a, b);
  EXPECT_TRUE(QFileInfo(a).isDir());
  EXPECT_TRUE(a.startsWith(dir + "/"));
}

TEST(PrivateTemporaryDirectory, OpenFolderIsClosedAgain) {
  const QString dir = platform::privateTemporaryDirectory();
  // Opening the folder to everyone and asking again checks that the call closes it back to 0700
  // and keeps the same path. That also puts the folder back as the other tests expect it.
  ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
  EXPECT_EQ(platform::privateTemporaryDirectory(), dir);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
