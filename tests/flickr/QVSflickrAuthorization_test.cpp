// Sign-in, stored accounts and sign-out against the fake service: the
// in-memory secret store for the flows, the real keyring (a private session
// bus with gnome-keyring-daemon) for where the secret ends up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/fake_flickr_service.h"
#include "tests/support/keyring_session.h"

namespace {

using platform::secrets::MemorySecretStore;
using testenv::FakeFlickrService;

// Walks every file under root, hidden ones and subfolders included, and returns the paths whose
// whole contents contain the byte string. A file that cannot be opened is skipped. The tests use
// it to prove that a secret never reached disk as plain bytes.
QStringList filesContaining(const QString& root, const QByteArray& needle) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) out << path;
  }
  return out;
}

// Delegate that logs each authorization callback. A null error is logged as a default-constructed
// error, so results and errors always have the same length and their indices match.
class Recorder : public QObject, public QVSflickrAuthorizationDelegate {
 public:
  void flickrDidAuthorize(QVSflickr*, bool didAuthorize, const QVSflickrError* error) override {
    results << didAuthorize;
    errors << (error ? *error : QVSflickrError());
  }
  QList<bool> results;
  QList<QVSflickrError> errors;
};

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // User defaults are shared by every test in the process, so the stored accounts are removed
    // first and each test starts with no remembered account.
    platform::UserDefaults::standard().removeValue(QVSflickr::kAuthorizationsKey);
    secrets_ = std::make_shared<MemorySecretStore>();
    flickr_ = std::make_unique<QVSflickr>(fake_.settings(), secrets_, root_.path());
  }
  // The browser opener is static on QVSflickr. One test installs a lambda that captures its own
  // locals by reference, so the opener is reset here to keep later tests from calling into a
  // finished test's stack.
  void TearDown() override { QVSflickr::setBrowserOpener(nullptr); }

  FakeFlickrService fake_;
  QTemporaryDir root_;
  std::shared_ptr<MemorySecretStore> secrets_;
  std::unique_ptr<QVSflickr> flickr_;
};

// One row per requested rights value: the privileges the client must end with, and the perms value
// the authorize page must carry.
struct RightsCase {
  quint64 rights;
  quint64 privileges;
  const char* perms;
};

class SignInRights : public SignIn, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(SignInRights, SetsPrivilegesAndAsksForThePermsOnThePageThatHoldsNoSecret) {
  const RightsCase c = GetParam();
  QVSflickrError error;
  // beginAuthorization fetches a request token and returns the page to open. Privileges must not
  // change until completeAuthorization succeeds.
  const auto page = flickr_->beginAuthorization(c.rights, &error);
  ASSERT_TRUE(page.has_value()) << error.description().toStdString();
  // Nothing changes before the sign-in ends.
  EXPECT_EQ(flickr_->privileges(), QVSflickrPrivilegesNotAuthorized);
  const QUrlQuery query(*page);
  EXPECT_EQ(page->path(), "/services/oauth/authorize");
  // Exactly two query items, perms and oauth_token, so nothing else rides on the page that the
  // browser sees.
  EXPECT_EQ(query.queryItems().size(), 2);
  EXPECT_EQ(query.queryItemValue("perms"), c.perms);
  EXPECT_TRUE(query.queryItemValue("oauth_token").startsWith("rt"));
  // The request token's secret is expected to contain "rts" while its key only starts with "rt",
  // so this substring check catches the secret anywhere in the page address.
  EXPECT_FALSE(page->toString().contains("rts")) << "the request token's secret left the application";
  const auto requestCall = fake_.callsTo("/services/oauth/request_token");
  ASSERT_EQ(requestCall.size(), 1);
  EXPECT_TRUE(requestCall[0].signatureValid);
  // The callback is the application's own URL scheme. The forged-callback cases below test URLs
  // that break it.
  EXPECT_EQ(requestCall[0].oauthParameters.value("oauth_callback"), "qvstalloryflickrauth:");

  // approve plays the user accepting the page and returns the callback URL that the browser would
  // deliver.
  ASSERT_TRUE(flickr_->completeAuthorization(fake_.approve(*page), &error)) << error.description().toStdString();
  EXPECT_EQ(flickr_->privileges(), c.privileges);
  const auto user = flickr_->authorizedUser();
  ASSERT_NE(user, nullptr);
  // Decoded from the token answer's form fields, then completed by the profile.
  EXPECT_EQ(user->userID(), "12345678@N00");
  EXPECT_EQ(user->username(), "jane doe");
  EXPECT_EQ(user->fullname(), "Jane Doe");
  EXPECT_EQ(user->location(), "Lisbon");
  EXPECT_TRUE(user->isPro());
  EXPECT_EQ(flickr_->authorizedUsers().value("12345678@N00").privileges, c.privileges);
}

// Rights 3 lies outside the three listed levels and is expected to behave like 0: it asks for
// "read" and ends with privileges 0.
INSTANTIATE_TEST_SUITE_P(Rights, SignInRights,
                         ::testing::Values(RightsCase{0, 0, "read"}, RightsCase{1, 1, "write"},
                                           RightsCase{2, 2, "delete"}, RightsCase{3, 0, "read"}));

TEST_F(SignIn, StoresTheAccountWithItsSecretOnlyInTheSecretStore) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto tokens = fake_.issuedAccessTokens();
  ASSERT_EQ(tokens.size(), 1);
  // issuedAccessTokens maps token keys to secrets: first() is the secret, and firstKey() further
  // down is the token sent with requests.
  const QString secret = tokens.first();
  QString stored;
  ASSERT_TRUE(secrets_->lookup(QVSflickr::kSecretService, "12345678@N00", &stored, nullptr));
  EXPECT_EQ(stored, secret);
  // sync flushes the defaults to disk so that the file scan below sees what was stored.
  platform::UserDefaults::standard().sync();
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Under the config location, the scan must find the user ID (the account entry was written) but
  // not the secret. The cache root must not hold the secret either.
  EXPECT_EQ(filesContaining(config, secret.toUtf8()), QStringList());
  EXPECT_FALSE(filesContaining(config, "12345678@N00").isEmpty()) << "the account entry is in the settings";
  EXPECT_EQ(filesContaining(root_.path(), secret.toUtf8()), QStringList());

  // Every REST call of the account is signed with its token.
  ASSERT_NE(flickr_->photoSetsOfUser(nullptr, nullptr), nullptr);
  EXPECT_EQ(fake_.calls().last().token, tokens.firstKey());
  EXPECT_TRUE(fake_.calls().last().signatureValid);

  // A second sign-in of the same account replaces its entry.
  ASSERT_TRUE(fake_.signIn(*flickr_));
  EXPECT_EQ(flickr_->authorizedUsers().keys(), QStringList{"12345678@N00"});
  ASSERT_TRUE(secrets_->lookup(QVSflickr::kSecretService, "12345678@N00", &stored, nullptr));
  EXPECT_EQ(stored, fake_.issuedAccessTokens().last());
}

TEST_F(SignIn, ANewClientIsSignedInWithoutTheBrowser) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  fake_.clearCalls();
  // A second client built on the same defaults and secret store must read the saved account
  // complete, secret included. It then signs requests after setAuthorization, without any
  // request_token call.
  QVSflickr later(fake_.settings(), secrets_, root_.path());
  const auto accounts = later.authorizedUsers();
  ASSERT_EQ(accounts.size(), 1);
  const QVSflickrAuthorization account = accounts.first();
  ASSERT_TRUE(account.isComplete());
  EXPECT_EQ(account.user->username(), "jane doe");
  ASSERT_TRUE(later.setAuthorization(account));
  ASSERT_NE(later.photoSetsOfUser(nullptr, nullptr), nullptr);
  EXPECT_TRUE(fake_.callsTo("/services/oauth/request_token").isEmpty());
  EXPECT_TRUE(fake_.calls().last().signatureValid);

  // An entry missing a part, or a plain-text secret in the settings, is never taken.
  QVSflickrAuthorization partial = account;
  partial.secret.clear();
  QVSflickr other(fake_.settings(), std::make_shared<MemorySecretStore>(), root_.path());
  EXPECT_FALSE(other.setAuthorization(partial));
  EXPECT_EQ(other.authorizedUser(), nullptr);
  auto& defaults = platform::UserDefaults::standard();
  // A "secret" field is written into the saved entry by hand. A client whose store has no such
  // account must still report an empty secret, so a secret in the settings is ignored.
  QVariantMap stored = defaults.value(QVSflickr::kAuthorizationsKey).toMap();
  QVariantMap entry = stored.value("12345678@N00").toMap();
  entry.insert("secret", "plain-text-secret");
  stored.insert("12345678@N00", entry);
  defaults.setValue(QVSflickr::kAuthorizationsKey, stored);
  const auto read = other.authorizedUsers();  // its store holds no secret
  EXPECT_TRUE(read.value("12345678@N00").secret.isEmpty());
  EXPECT_FALSE(other.setAuthorization(read.value("12345678@N00")));
}

struct ForgedCase {
  const char* name;
  bool signInWaits;
  // signInWaits says whether a real sign-in is pending when the forged URL arrives.
  const char* callback;  // "%1" is the waiting request token
};

class ForgedCallback : public SignIn, public ::testing::WithParamInterface<ForgedCase> {};

// Each forged URL must be refused by both entry points and send no request. It must leave the
// earlier account's token, user and privileges exactly as they were.
TEST_P(ForgedCallback, ChangesNothingAndSendsNothing) {
  const ForgedCase c = GetParam();
  ASSERT_TRUE(fake_.signIn(*flickr_));  // an account that must stay
  const auto before = flickr_->_authToken();
  QString token = "rt-none";
  // When a sign-in waits, its real request token fills "%1", so only the other parts of the URL
  // are wrong. Otherwise "%1" gets a token that was never issued.
  if (c.signInWaits) token = QUrlQuery(*flickr_->beginAuthorization(1, nullptr)).queryItemValue("oauth_token");
  fake_.clearCalls();
  const QUrl forged(QString::fromUtf8(c.callback).arg(token));
  EXPECT_FALSE(flickr_->handleGetFlickrOAuthURL(forged)) << c.name;
  QVSflickrError error;
  EXPECT_FALSE(flickr_->completeAuthorization(forged, &error)) << c.name;
  // Waiting for background work makes any request started by the handlers show up in the call log
  // before the log is checked.
  flickr_->waitForBackgroundWork();
  EXPECT_TRUE(fake_.calls().isEmpty()) << c.name;
  EXPECT_EQ(flickr_->_authToken()->key, before->key);
  EXPECT_EQ(flickr_->privileges(), 0u);
  EXPECT_EQ(flickr_->authorizedUser()->userID(), "12345678@N00");
  // A pending sign-in must still be pending afterwards, so a forged answer cannot cancel it.
  EXPECT_EQ(flickr_->isAwaitingAuthorization(), c.signInWaits) << "a forged answer ends no waiting sign-in";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgedCallback,
    ::testing::Values(
        ForgedCase{"NoSignInWaits", false, "qvstalloryflickrauth:?oauth_token=%1&oauth_verifier=v1verifier"},
        ForgedCase{"AnotherToken", true, "qvstalloryflickrauth:?oauth_token=rt999-72157&oauth_verifier=x"},
        ForgedCase{"TokenOnlyInsideAnotherField", true, "qvstalloryflickrauth:?x=oauth_token=%1&oauth_verifier=x"},
        ForgedCase{"NoToken", true, "qvstalloryflickrauth:?oauth_verifier=x"},
        ForgedCase{"AnotherScheme", true, "https://example.com/?oauth_token=%1&oauth_verifier=x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignIn, ACallbackWithoutVerifierEndsTheSignInWithoutAnExchange) {
  const auto page = flickr_->beginAuthorization(0, nullptr);
  ASSERT_TRUE(page.has_value());
  const QString token = QUrlQuery(*page).queryItemValue("oauth_token");
  QVSflickrError error;
  // A callback with the token but no verifier must end the pending sign-in, with no access-token
  // exchange and no signed-in user.
  EXPECT_FALSE(flickr_->completeAuthorization(QUrl("qvstalloryflickrauth:?oauth_token=" + token), &error));
  EXPECT_TRUE(fake_.callsTo("/services/oauth/access_token").isEmpty());
  EXPECT_FALSE(flickr_->isAwaitingAuthorization());
  EXPECT_EQ(flickr_->authorizedUser(), nullptr);
}

TEST_F(SignIn, TheVerifierIsReadByItsFieldAndAReplayedCallbackIsRefused) {
  const auto page = flickr_->beginAuthorization(0, nullptr);
  ASSERT_TRUE(page.has_value());
  QUrl callback = fake_.approve(*page);
  // Extra fields after the verifier do not become part of it.
  callback.setQuery(callback.query(QUrl::FullyEncoded) + "&extra=1", QUrl::StrictMode);
  ASSERT_TRUE(flickr_->completeAuthorization(callback, nullptr));
  fake_.clearCalls();
  // Delivering the same callback again after success is expected to fail without sending anything.
  EXPECT_FALSE(flickr_->completeAuthorization(callback, nullptr));
  EXPECT_TRUE(fake_.calls().isEmpty());
}

TEST_F(SignIn, WithoutAKeyringTheSignInFailsClearlyAndTheEarlierAccountStays) {
  ASSERT_TRUE(fake_.signIn(*flickr_));
  const auto before = flickr_->_authToken();
  fake_.setAccount({"87654321@N00", "john", "John Roe", "Porto", 1});
  // The store reports itself unavailable during the second sign-in, a request for rights 2 on
  // another account. It must fail with the keyring title and keep the first account's token, user
  // and privileges. The new account must not be added.
  secrets_->setAvailable(false);
  QVSflickrError error;
  EXPECT_FALSE(fake_.signIn(*flickr_, 2, &error));
  EXPECT_EQ(error.errorTitle(), platform::localizedString("qvsflickrKeyringErrorTitle"));
  EXPECT_EQ(flickr_->_authToken()->key, before->key);
  EXPECT_EQ(flickr_->authorizedUser()->userID(), "12345678@N00");
  EXPECT_EQ(flickr_->privileges(), 0u);
  EXPECT_FALSE(flickr_->authorizedUsers().contains("87654321@N00"));
}

// With the profile read failing, the sign-in still succeeds. The full name comes from the token
// answer, but the location, which only the profile supplies, stays empty.
TEST_F(SignIn, AFailedProfileReadKeepsTheTokenAnswersFields) {
  fake_.setPeopleInfoFails(true);
  ASSERT_TRUE(fake_.signIn(*flickr_));
  EXPECT_EQ(flickr_->authorizedUser()->fullname(), "Jane Doe");
  EXPECT_TRUE(flickr_->authorizedUser()->location().isEmpty());
}

TEST_F(SignIn, RefusedTokenStepsFailWithTheirError) {
  QVSflickrSettings wrong = fake_.settings();
  wrong.sharedSecret = "0000000000000000";  // the service refuses the signature with a 401
  // The failure must carry the sign-in-failed title and leave no sign-in pending.
  flickr_->setSettings(wrong);
  QVSflickrError error;
  EXPECT_FALSE(flickr_->beginAuthorization(0, &error).has_value());
  EXPECT_EQ(error.errorTitle(), platform::localizedString("qvsflickrSignInFailedTitle"));
  EXPECT_FALSE(flickr_->isAwaitingAuthorization());
}

TEST_F(SignIn, SignOutForgetsTokenAccountsKeyringItemsAndCache) {
  ASSERT_TRUE(fake_.signIn(*flickr_, 1));
  ASSERT_NE(flickr_->photoSetsOfUser(nullptr, nullptr), nullptr);
  (void)flickr_->beginAuthorization(0, nullptr);  // a sign-in left waiting
  ASSERT_TRUE(flickr_->signOut(nullptr));
  EXPECT_FALSE(flickr_->_authToken().has_value());
  EXPECT_FALSE(flickr_->_requestToken().has_value());
  EXPECT_EQ(flickr_->authorizedUser(), nullptr);
  EXPECT_EQ(flickr_->privileges(), QVSflickrPrivilegesNotAuthorized);
  EXPECT_TRUE(secrets_->accounts(QVSflickr::kSecretService, nullptr).isEmpty());
  EXPECT_TRUE(flickr_->authorizedUsers().isEmpty());
  // The cache root must be empty afterwards, hidden files included.
  EXPECT_TRUE(QDir(root_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  // The next request carries no token.
  fake_.clearCalls();
  auto someone = std::make_shared<QVSflickrUser>();
  someone->setUserID("12345678@N00");
  // After sign-out, a request made for an explicit user still goes out, but it carries no token
  // and no oauth_token in its Authorization header.
  ASSERT_NE(flickr_->photoSetsOfUser(someone, nullptr), nullptr);
  EXPECT_TRUE(fake_.calls().last().token.isEmpty());
  EXPECT_FALSE(fake_.calls().last().authorization.contains("oauth_token="));
}

TEST_F(SignIn, FromTheApplicationTheDelegateHearsOnceOnTheMainThread) {
  Recorder delegate;
  flickr_->setDelegate(&delegate);
  QUrl opened;
  QVSflickr::setBrowserOpener([&](const QUrl& url) { opened = url; });
  // authorizeWithRights runs the whole flow on its own. The opener receives the page, and QTRY
  // waits up to 30 s, processing events, until it has.
  flickr_->authorizeWithRights(1);
  QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), 30000);
  // The browser's answer comes through the application's address dispatcher.
  EXPECT_TRUE(platform::instance::AddressDispatcher::shared().dispatch(fake_.approve(opened)));
  // The delegate must report exactly once, with success and no error, and the client must end with
  // write privileges (1).
  QTRY_COMPARE_WITH_TIMEOUT(delegate.results.size(), 1, 30000);
  EXPECT_TRUE(delegate.results[0]);
  EXPECT_FALSE(delegate.errors[0].isSet());
  EXPECT_EQ(flickr_->privileges(), 1u);
  // A second copy of the answer is dropped: no request, no second report.
  const QUrl replay = fake_.approve(opened).isEmpty() ? QUrl("qvstalloryflickrauth:?oauth_token=" +
                                                              QUrlQuery(opened).queryItemValue("oauth_token") +
                                                              "&oauth_verifier=v1verifier")
                                                        : QUrl();
  fake_.clearCalls();
  (void)platform::instance::AddressDispatcher::shared().dispatch(replay);
  QCoreApplication::processEvents();
  flickr_->waitForBackgroundWork();
  QCoreApplication::processEvents();
  EXPECT_EQ(delegate.results.size(), 1);
  EXPECT_TRUE(fake_.callsTo("/services/oauth/access_token").isEmpty());
}

TEST_F(SignIn, FromTheApplicationAFailureReachesTheDelegateWithItsError) {
  Recorder delegate;
  flickr_->setDelegate(&delegate);
  QVSflickrSettings noKey = fake_.settings();
  // With an empty API key, the flow must fail through the delegate with the no-credentials title
  // before sending anything.
  noKey.apiKey.clear();
  flickr_->setSettings(noKey);
  flickr_->authorizeWithRights(0);
  QTRY_COMPARE_WITH_TIMEOUT(delegate.results.size(), 1, 30000);
  EXPECT_FALSE(delegate.results[0]);
  EXPECT_EQ(delegate.errors[0].errorTitle(), platform::localizedString("qvsflickrNoCredentialsTitle"));
  EXPECT_TRUE(fake_.calls().isEmpty());
}

// --- The real keyring -------------------------------------------------------------

TEST(SignInWithTheKeyring, TheSecretLivesInTheKeyringAndSignOutRemovesIt) {
  testenv::KeyringSession keyring;
  // The body runs only when isChild() is true. Otherwise the test returns at once and passes.
  if (!keyring.isChild()) return;
  FakeFlickrService fake;
  QTemporaryDir root;
  auto store = std::make_shared<platform::secrets::KeyringSecretStore>();
  {
    QVSflickr flickr(fake.settings(), store, root.path());
    QVSflickrError error;
    ASSERT_TRUE(fake.signIn(flickr, 0, &error)) << error.description().toStdString();
  }
  const QString secret = fake.issuedAccessTokens().first();
  platform::UserDefaults::standard().sync();
  // The whole home directory is scanned: the secret must not be in any file there.
  EXPECT_EQ(filesContaining(QDir::homePath(), secret.toUtf8()), QStringList());

  QVSflickr later(fake.settings(), store, root.path());
  const auto accounts = later.authorizedUsers();
  ASSERT_EQ(accounts.size(), 1);
  EXPECT_EQ(accounts.first().secret, secret);
  ASSERT_TRUE(later.setAuthorization(accounts.first()));
  fake.clearCalls();
  ASSERT_NE(later.photoSetsOfUser(nullptr, nullptr), nullptr);
  EXPECT_TRUE(fake.calls().last().signatureValid);

  ASSERT_TRUE(later.signOut(nullptr));
  QString found;
  // Sign-out must remove the keyring item, both by direct lookup and from the store's account
  // list.
  EXPECT_FALSE(store->lookup(QVSflickr::kSecretService, "12345678@N00", &found, nullptr));
  EXPECT_TRUE(store->accounts(QVSflickr::kSecretService, nullptr).isEmpty());
}

}  // namespace
