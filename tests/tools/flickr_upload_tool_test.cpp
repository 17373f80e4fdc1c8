// vimmerly-flickr upload end to end: the built tool, signed in through the
// fake service with the real keyring on a private session bus, streams a
// file to the upload endpoint of the local stand-in, which checks the
// upload's signature with the token the sign-in handed out.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "tests/support/fake_flickr_photo_methods.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeFlickrService;

QString tool() { return testenv::binaryPath(QStringLiteral("tools/flickr/vimmerly-flickr")); }

struct ToolRun {
  int code = -1;
  QStringList lines;
  QString err;
};

ToolRun run(const QStringList& arguments, const QByteArray& input = {}, bool firstLineAnswers = false,
            const std::function<QByteArray(const QByteArray&)>& answer = {}) {
  QProcess p;
  p.start(tool(), arguments);
  EXPECT_TRUE(p.waitForStarted(30000));
  QByteArray first;
  if (firstLineAnswers) {
    while (!p.canReadLine() && p.waitForReadyRead(60000)) {
    }
    first = p.readLine().trimmed();
    p.write(answer(first) + "\n");
  } else if (!input.isEmpty()) {
    p.write(input);
  }
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(300000));
  ToolRun r;
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

}  // namespace

TEST(FlickrUploadTool, TheServiceReceivesTheFileWhole) {
  if (!QFileInfo(tool()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  if (!keyring.isChild()) return;

  FakeFlickrService fake;
  testenv::FakeFlickrPhotoMethods uploads;
  uploads.setTokenSecrets([&fake](const QString& token) { return fake.issuedAccessTokens().value(token); });
  const QVSflickrSettings s = fake.settings();
  // The application's credentials travel in the environment, never on the command line.
  qputenv("VIMMERLY_FLICKR_API_KEY", s.apiKey.toUtf8());
  qputenv("VIMMERLY_FLICKR_SHARED_SECRET", s.sharedSecret.toUtf8());
  const QStringList base = {"--api-base", s.apiBase, "--web-base", s.webBase, "--upload-base", uploads.base()};

  const ToolRun in = run(base + QStringList{"sign-in", "--rights", "write"}, {}, true, [&](const QByteArray& page) {
    return fake.approve(QUrl(QString::fromUtf8(page))).toString(QUrl::FullyEncoded).toUtf8();
  });
  ASSERT_EQ(in.code, 0) << in.err.toStdString();

  const QString path = testenv::makeTempDir() + QStringLiteral("/harbour.jpg");
  QByteArray bytes(5 * 1024 * 1024 + 3, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 977) & 0xff);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();

  const ToolRun up = run(base + QStringList{"upload", "--title", "Harbour", path});
  ASSERT_EQ(up.code, 0) << up.err.toStdString();
  EXPECT_EQ(up.lines, QStringList{"5000001"});
  const auto received = uploads.uploads();
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(QCryptographicHash::hash(received.first().fileBytes, QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
  EXPECT_EQ(received.first().field("title"), "Harbour");

  // A refused upload is a failure with a message.
  uploads.setUploadAnswer("<rsp stat=\"fail\"><err code=\"5\" msg=\"Filetype was not recognised\" /></rsp>");
  const ToolRun refused = run(base + QStringList{"upload", path});
  EXPECT_EQ(refused.code, 1);
  EXPECT_FALSE(refused.err.isEmpty());
}
