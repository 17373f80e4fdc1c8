// The client's request primitive, answer check and error table, against the
// fake service on 127.0.0.1, and the service's faults.
#include "flickr/QVSflickr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "flickr/QVSflickrRecords.h"
#include "platform/oauth/oauth_signer.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/fake_flickr_service.h"

namespace {

using testenv::FakeFlickrService;

// Every file below root, recursively, as full paths. Comparing two listings shows whether anything
// was written, for example to the cache.
QStringList filesUnder(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  return out;
}

class FlickrClient : public ::testing::Test {
 protected:
  // Each call replaces any earlier client. Secrets go to an in-memory store, and the temporary
  // folder is the client's storage root.
  QVSflickr& client(QVSflickrSettings settings) {
    flickr_ = std::make_unique<QVSflickr>(settings, std::make_shared<platform::secrets::MemorySecretStore>(),
                                          root_.path());
    return *flickr_;
  }
  // The fake's own settings point the client at it.
  QVSflickr& client() { return client(fake_.settings()); }

  FakeFlickrService fake_;
  QTemporaryDir root_;
  std::unique_ptr<QVSflickr> flickr_;
};

TEST_F(FlickrClient, SendsMethodFormatAndNojsoncallbackFirstThenTheCallersParametersSigned) {
  QVSflickr& flickr = client();
  const QVSflickrAnswer answer = flickr._executeMethod(
      QStringLiteral("flickr.test.echo"), {{QStringLiteral("zeta"), QStringLiteral("x y+&=")},
                                           {QStringLiteral("alpha"), QStringLiteral("caf\u00e9")}});
  const auto calls = fake_.callsTo("/services/rest");
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].signatureValid) << calls[0].authorization.toStdString();
  // method, format and nojsoncallback come first, then the caller's parameters in the order given
  // (zeta before alpha, not sorted). The space becomes %20, the characters + & = are escaped, and
  // é is sent as its UTF-8 bytes in percent escapes.
  EXPECT_EQ(calls[0].rawTarget.toStdString(),
            "/services/rest?method=flickr.test.echo&format=json&nojsoncallback=1&zeta=x%20y%2B%26%3D&alpha=caf%C3%A9");
  EXPECT_TRUE(calls[0].token.isEmpty());
  // Signed out, so no token; the service did not know the method.
  ASSERT_TRUE(answer.json.has_value());
  // A null out-pointer is accepted; only the true result, which marks a failed answer, is checked.
  EXPECT_TRUE(QVSflickr::_responseContainsError(answer, nullptr));
}

TEST_F(FlickrClient, AnEmptyMethodOrAMissingKeySendsNothing) {
  QVSflickr& flickr = client();
  // An empty method gives a nil answer and sends nothing.
  EXPECT_TRUE(flickr._executeMethod(QString(), {}).isNil());
  QVSflickrSettings noKey = fake_.settings();
  noKey.apiKey.clear();
  flickr.setSettings(noKey);
  // Without an API key, the answer carries the no-credentials error and no request is sent, as the
  // empty call list shows.
  const QVSflickrAnswer answer = flickr._executeMethod(QStringLiteral("flickr.photosets.getList"), {});
  ASSERT_TRUE(answer.error.has_value());
  EXPECT_EQ(answer.error->errorTitle(), platform::localizedString(QStringLiteral("qvsflickrNoCredentialsTitle")));
  EXPECT_TRUE(fake_.calls().isEmpty());
}

TEST_F(FlickrClient, PlainTextSigningOnlyToTheLoopbackAddressOrOverHttps) {
  QVSflickrSettings plain = fake_.settings();
  plain.signatureMethod = platform::oauth::SignatureMethod::PlainText;
  QVSflickr& flickr = client(plain);
  (void)flickr._executeMethod(QStringLiteral("flickr.test.echo"), {});
  ASSERT_EQ(fake_.calls().size(), 1);
  EXPECT_TRUE(fake_.calls()[0].signatureValid);
  // PLAINTEXT is accepted here because the fake listens on the loopback address.
  EXPECT_EQ(fake_.calls()[0].oauthParameters.value("oauth_signature_method"), "PLAINTEXT");

  // To another host over plain http the secrets would travel readable.
  plain.apiBase = QStringLiteral("http://flickr.invalid");
  flickr.setSettings(plain);
  const QVSflickrAnswer answer = flickr._executeMethod(QStringLiteral("flickr.test.echo"), {});
  ASSERT_TRUE(answer.error.has_value());
  EXPECT_EQ(answer.error->domain(), platform::oauth::kErrorDomain);
  EXPECT_EQ(answer.error->code(), platform::oauth::UnsafePlainText);
}

// --- The answer check ---------------------------------------------------------

struct CheckCase {
  const char* name;
  // Null body: the answer has no JSON at all.
  const char* body;  // nullptr: no answer at all
  bool failure;
  // Null title: the out error must be left empty.
  const char* errorTitle;  // nullptr: no error object
};

class AnswerCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AnswerCheck, ClassifiesTheAnswer) {
  const CheckCase c = GetParam();
  QVSflickrAnswer answer;
  if (c.body) answer.json = QVSflickrJSON::parse(c.body);
  // The out error starts as a stale value, so each case shows it is either replaced or cleared,
  // never kept.
  std::optional<QVSflickrError> error = QVSflickrError(QStringLiteral("stale"), QString());
  EXPECT_EQ(QVSflickr::_responseContainsError(answer, &error), c.failure) << c.name;
  if (c.errorTitle) {
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->errorTitle(), platform::localizedString(QString::fromUtf8(c.errorTitle))) << c.name;
    EXPECT_EQ(error->domain(), kQVSflickrErrorDomain);
    EXPECT_EQ(error->code(), 0);
  } else {
    EXPECT_FALSE(error.has_value()) << c.name;
  }
}

// A matched message gives that row's title. An answer that is not an object, or has no stat, gives
// the unknown error. A failure whose message matches no row, or has no message, is still a failure
// but leaves no error. FAIL in capitals counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerCheck,
    ::testing::Values(
        CheckCase{"nil", nullptr, true, nullptr},
        CheckCase{"ok", R"j({"photos":{},"stat":"ok"})j", false, nullptr},
        CheckCase{"no stat", R"j({"photos":{}})j", true, "qvsflickrUnknownErrorTitle"},
        CheckCase{"not an object", R"j([1,2])j", true, "qvsflickrUnknownErrorTitle"},
        CheckCase{"FAIL in capitals", R"j({"stat":"FAIL","message":"Invalid API Key (Key has invalid format)"})j",
                  true, "Invalid API Key"},
        CheckCase{"earliest row wins", R"j({"stat":"fail","code":2,"message":"Primary photo not found"})j", true,
                  "Photo not found"},
        CheckCase{"no row names it", R"j({"stat":"fail","message":"Something else entirely"})j", true, nullptr},
        CheckCase{"no message", R"j({"stat":"fail","code":1})j", true, nullptr}),
    [](const auto& info) {
      // Parameterised test names may hold only letters, digits and underscores, so every other
      // character of the case name becomes '_'.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(AnswerCheckWithoutOutDictionary, BuildsNoError) {
  QVSflickrAnswer answer;
  answer.json = QVSflickrJSON::parse(R"j({"stat":"fail","message":"User not found"})j");
  // A null out-pointer still yields the same true or false result.
  EXPECT_TRUE(QVSflickr::_responseContainsError(answer, nullptr));
  // The convention of every operation: the table's error, else the unknown error.
  EXPECT_EQ(QVSflickr::errorForFailedAnswer(answer).errorTitle(), platform::localizedString("User not found"));
  answer.json = QVSflickrJSON::parse(R"j({"stat":"fail","message":"Nobody knows"})j");
  // A message that no row matches falls back to the unknown error.
  EXPECT_EQ(QVSflickr::errorForFailedAnswer(answer), QVSflickrError::unknownError());
}

// --- The error table ------------------------------------------------------------

struct RowCase {
  const char* message;      // what the service says
  const char* title;        // the error's title (the row's key)
  const char* description;  // the start of the error's description
};

class ErrorTable : public ::testing::TestWithParam<RowCase> {};

TEST_P(ErrorTable, MapsTheServicesMessageToTitleAndDescription) {
  const RowCase c = GetParam();
  QVSflickrAnswer answer;
  // The code is fixed at 1 because this check is about the message text.
  answer.json = QVSflickrJSON{{"stat", "fail"}, {"code", 1}, {"message", c.message}};
  const QVSflickrError error = QVSflickr::errorForFailedAnswer(answer);
  EXPECT_EQ(error.errorTitle(), QString::fromUtf8(c.title));
  EXPECT_TRUE(error.errorDescription().startsWith(QString::fromUtf8(c.description)))
      << error.errorDescription().toStdString();
  // The localized description is the title, and the recovery suggestion is the description.
  EXPECT_EQ(error.localizedDescription(), error.errorTitle());
  EXPECT_EQ(error.localizedRecoverySuggestion(), error.errorDescription());
}

// A title can be shorter than the message, as with "Invalid API Key (Key not found)" and the two
// err cases. When two rows could apply, as in "User not logged in / Insufficient permissions", the
// result is "User not logged in".
INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorTable,
    ::testing::Values(
        RowCase{"User not found", "User not found", "The user could not be found."},
        RowCase{"Invalid API Key (Key not found)", "Invalid API Key", "The Flickr API key of this application is invalid."},
        RowCase{"Invalid SOAP envelope", "Invalid SOAP envelope", "The response received from flickr's servers was incomprehensible."},
        RowCase{"bad value for jump_to, must be valid photo id", "bad value for jump_to, must be valid photo id",
                "The response received from flickr's servers was incomprehensible."},
        RowCase{"Invalid signature", "Invalid signature", "There was an error getting a response"},
        RowCase{"Invalid auth token", "Invalid auth token", "There was an error getting a response"},
        RowCase{"User not logged in / Insufficient permissions", "User not logged in", "This is only available if"},
        RowCase{"Insufficient permissions", "Insufficient permissions", "This can not be done because"},
        RowCase{"Photo not found", "Photo not found", "The specified photos could not be found."},
        RowCase{"Your Photo has been added to the Pending Queue for this Pool",
                "Your Photo has been added to the Pending Queue for this Pool", "The moderator of this group"},
        RowCase{"Illogical arguments", "Illogical arguments", "It's only illogical. Fascinating."},
        RowCase{"User is posting comments too fast", "User is posting comments too fast",
                "User is posting comments too fast"},
        RowCase{"User has not configured default viewing settings for location data",
                "User has not configured default viewing settings for location data", "Before you may assign"},
        RowCase{"Service currently available only to pro accounts",
                "Service currently available only to pro accounts", "The specified service is currently only"},
        RowCase{"Cannot delete reply", "Cannot delete reply", "Flickr answered: \"Cannot delete reply\""},
        RowCase{"<err code=\"112\" msg=\"Method not found\"/>", "<err code=\"112\"", "An internal error occurred."},
        RowCase{"<err code=\"3\" />", "<err code=\"", "An unknown error occured."}));

TEST(ErrorTableRows, EveryRowHasADescriptionText) {
  // Each row's description key must have a localized text of its own, not just the key returned as
  // is.
  for (const QVSflickrErrorRow& row : QVSflickr::errorTable()) {
    const QString key = QString::fromUtf8(row.descriptionKey);
    // One row's description is its own message, as the service words it.
    if (key != QLatin1String(row.message)) EXPECT_NE(platform::localizedString(key), key) << row.message;
  }
}

TEST(SharedErrors, AreTheSameObjectsOnEveryCall) {
  // _unknownError hands back the very object that unknownError does, not a copy.
  EXPECT_EQ(&QVSflickr::_unknownError(), &QVSflickrError::unknownError());
  EXPECT_EQ(&QVSflickrError::notAuthorizedError(), &QVSflickrError::notAuthorizedError());
  EXPECT_NE(QVSflickrError::notAuthorizedError(), QVSflickrError::insufficientPermissionsError());
  const QVSflickrError missing = QVSflickrError::missingInfo(QStringLiteral("qvsflickrPhotosOfPhotosetMissingInfo"));
  // missingInfo takes its title from the given key with "Text" appended.
  EXPECT_EQ(missing.errorTitle(), platform::localizedString("qvsflickrPhotosOfPhotosetMissingInfoText"));
  EXPECT_EQ(missing.description(),
            QStringLiteral("QVSflickrError - %1, %2").arg(missing.errorTitle(), missing.errorDescription()));
}

// --- Service faults ------------------------------------------------------------

struct FaultCase {
  const char* name;
  FakeFlickrService::Fault fault;
  int delayMs;
};

class ServiceFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ServiceFault, GivesAnErrorAndCachesNothing) {
  const FaultCase c = GetParam();
  FakeFlickrService fake;
  fake.setPhotoSets({{QStringLiteral("72157001"), QStringLiteral("Holidays"), 3, 0, {}}});
  QTemporaryDir root;
  QVSflickrSettings settings = fake.settings();
  // A 1-second timeout is well below the 2500 ms delay case, so that case must end in a timeout.
  settings.requestTimeoutSeconds = 1;
  QVSflickr flickr(settings, std::make_shared<platform::secrets::MemorySecretStore>(), root.path());
  ASSERT_TRUE(fake.signIn(flickr));
  // Files under the root before the fault; after the failed reads the listing must be the same, so
  // nothing from a bad answer was cached.
  const QStringList before = filesUnder(root.path());

  fake.setFault(c.fault, QString(), c.delayMs);
  QVSflickrError error;
  EXPECT_EQ(flickr.photoSetsOfUser(nullptr, &error), nullptr) << c.name;
  EXPECT_TRUE(error.isSet()) << c.name;
  EXPECT_FALSE(error.errorTitle().isEmpty()) << c.name;
  auto set = std::make_shared<QVSflickrPhotoSet>();
  set->setPhotosetID(QStringLiteral("72157001"));
  // Cleared so the second check cannot pass on the first read's error.
  error = QVSflickrError();
  EXPECT_EQ(flickr.photosOfPhotoset(set, 1, &error), nullptr) << c.name;
  EXPECT_TRUE(error.isSet()) << c.name;
  EXPECT_EQ(filesUnder(root.path()), before) << c.name;

  // Once the service is well again, the same reads work.
  fake.setFault(FakeFlickrService::Fault::None);
  // The same read succeeds once the fault is gone, so the failed answer was not kept in the cache.
  EXPECT_NE(flickr.photoSetsOfUser(nullptr, &error), nullptr) << error.description().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, ServiceFault,
                         ::testing::Values(FaultCase{"Html500", FakeFlickrService::Fault::Html500, 0},
                                           FaultCase{"CutJson", FakeFlickrService::Fault::CutJson, 0},
                                           FaultCase{"Reset", FakeFlickrService::Fault::Reset, 0},
                                           FaultCase{"DelayPastTheTimeOut", FakeFlickrService::Fault::Delay, 2500}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Small helpers ------------------------------------------------------------

TEST(Md5OfString, IgnoresCase) {
  // Input of different case gives the same digest, and the digest is in lowercase hex.
  EXPECT_EQ(QVSflickr::_md5OfString("ABC"), QVSflickr::_md5OfString("abc"));
  EXPECT_EQ(QVSflickr::_md5OfString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // A null string gives an empty result, not the digest of empty input.
  EXPECT_TRUE(QVSflickr::_md5OfString(QString()).isEmpty());
}

TEST(UnescapedString, UndoesPercentEscapesAndEntitiesTwice) {
  const struct {
    const char* in;
    // Decoding runs twice, so "&amp;amp;" becomes "&amp;" and then "&". Decimal and hex character
    // references are decoded, percent escapes are read as UTF-8, and an unknown entity stays as it
    // is.
    const char* out;
  } cases[] = {{"Jane%20Doe", "Jane Doe"}, {"Tom &amp;amp; Jerry", "Tom & Jerry"}, {"a&lt;b&gt;", "a<b>"},
               {"caf%C3%A9", "caf\xc3\xa9"}, {"&#233;t&#xE9;", "\xc3\xa9t\xc3\xa9"}, {"&bogus;", "&bogus;"}};
  for (const auto& c : cases) EXPECT_EQ(QVSflickr::_unescapedString(c.in), QString::fromUtf8(c.out)) << c.in;
  // A null string gives no value at all rather than an empty string.
  EXPECT_FALSE(QVSflickr::_unescapedString(QString()).has_value());
}

}  // namespace
