#pragma once
// The Instagram client against a local stand-in of the service: its cache in
// a folder of the test's own, its token in a keyring in memory, a browser
// that only records the pages it was asked to open, and the settings naming
// the stand-in; all of it undone after the test.
#include <gtest/gtest.h>

#include <QList>
#include <QUrl>

#include "import/QVSInstagram.h"
#include "platform/defaults/user_defaults.h"
#include "platform/secrets/secret_store.h"
#include "tests/support/fake_instagram_service.h"
#include "tests/support/test_environment.h"

namespace instagramtest {

// Records what the client reports.
class Recorder : public QVSInstagramDelegate {
 public:
  bool respondsToInstagramMessage(Message) const override { return true; }
  void instagramDidLoadFeedWithTags(QVSInstagram*, const QVSInstagramTagGroups& tags) override {
    groups = tags;
    delivered = true;
  }
  void instagramStartedLoadingFeed(QVSInstagram*) override { started = true; }
  void instagramEncounteredError(QVSInstagram*, const QString& why) override {
    failed = true;
    reason = why;
  }
  bool delivered = false;
  bool started = false;
  bool failed = false;
  QString reason;
  QVSInstagramTagGroups groups;
};

class InstagramClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    cacheDir_ = testenv::makeTempDir(QStringLiteral("instagram-cache"));
    QVSInstagram::setCacheDirectoryForTesting(cacheDir_);
    QVSInstagram::setSecretStore(&keyring_);
    QVSInstagram::setBrowserOpener([this](const QUrl& address) {
      opened_ << address;
      return true;
    });
    configure(fake_.baseURL());
  }
  void TearDown() override {
    QVSInstagram::setBrowserOpener(nullptr);
    QVSInstagram::setSecretStore(nullptr);
    QVSInstagram::setCacheDirectoryForTesting(QString());
    auto& defaults = platform::UserDefaults::standard();
    for (const QString& key : {QVSInstagram::kAPIBaseURLKey, QVSInstagram::kWebBaseURLKey,
                               QVSInstagram::kClientIDKey, QVSInstagram::kRedirectURLKey, QVSInstagram::kLegacyTokenKey})
      defaults.removeValue(key);
  }

  // Points the client's settings at the service at `base`.
  static void configure(const QString& base) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setValue(QVSInstagram::kAPIBaseURLKey, base);
    defaults.setValue(QVSInstagram::kWebBaseURLKey, base + "/");
    defaults.setValue(QVSInstagram::kClientIDKey, testenv::FakeInstagramService::kClientID);
    defaults.setValue(QVSInstagram::kRedirectURLKey, testenv::FakeInstagramService::kRedirectURL);
  }

  // Names no service at all: the client is not configured.
  static void unconfigure() {
    auto& defaults = platform::UserDefaults::standard();
    for (const QString& key : {QVSInstagram::kAPIBaseURLKey, QVSInstagram::kWebBaseURLKey,
                               QVSInstagram::kClientIDKey, QVSInstagram::kRedirectURLKey})
      defaults.setValue(key, QString());
  }

  testenv::FakeInstagramService fake_;
  platform::secrets::MemorySecretStore keyring_;
  QList<QUrl> opened_;  // the pages the browser was asked to open
  QString cacheDir_;
};

}  // namespace instagramtest
