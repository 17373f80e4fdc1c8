// vimmerly-flickr upload end to end: the built tool, signed in through the
// fake service with the real keyring on a private session bus, streams a
// file to the upload endpoint of the local stand-in, which checks the
// upload's signature with the token the sign-in handed out.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "tests/support/fake_flickr_photo_methods.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/flickr_tool.h"
#include "tests/support/keyring_session.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeFlickrService;
using testenv::FlickrToolRun;
using testenv::runFlickrTool;

}  // namespace

TEST(FlickrUploadTool, TheServiceReceivesTheFileWhole) {
  if (!QFileInfo(testenv::flickrToolPath()).isExecutable()) GTEST_SKIP() << "vimmerly-flickr is not built here";
  testenv::KeyringSession keyring;
  if (!keyring.isChild()) return;

  FakeFlickrService fake;
  testenv::FakeFlickrPhotoMethods uploads;
  uploads.setTokenSecrets([&fake](const QString& token) { return fake.issuedAccessTokens().value(token); });
  const QStringList base = testenv::flickrToolOptions(fake) + QStringList{"--upload-base", uploads.base()};

  const FlickrToolRun in = runFlickrTool(base + QStringList{"sign-in", "--rights", "write"}, {}, testenv::approvedBy(fake));
  ASSERT_EQ(in.code, 0) << in.err.toStdString();

  const QString path = testenv::makeTempDir() + QStringLiteral("/harbour.jpg");
  QByteArray bytes(5 * 1024 * 1024 + 3, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 977) & 0xff);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();

  const FlickrToolRun up = runFlickrTool(base + QStringList{"upload", "--title", "Harbour", path});
  ASSERT_EQ(up.code, 0) << up.err.toStdString();
  EXPECT_EQ(up.lines, QStringList{"5000001"});
  const auto received = uploads.uploads();
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(QCryptographicHash::hash(received.first().fileBytes, QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
  EXPECT_EQ(received.first().field("title"), "Harbour");

  // A refused upload is a failure with a message.
  uploads.setUploadAnswer("<rsp stat=\"fail\"><err code=\"5\" msg=\"Filetype was not recognised\" /></rsp>");
  const FlickrToolRun refused = runFlickrTool(base + QStringList{"upload", path});
  EXPECT_EQ(refused.code, 1);
  EXPECT_FALSE(refused.err.isEmpty());
}
