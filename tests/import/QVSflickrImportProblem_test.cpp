// What the Flickr source's error view says for each kind of failure: never
// the transfer library's text or an address, "could not be reached" only
// when Flickr was not reached, and Sign In when the sign-in is refused.
#include "import/QVSflickrImportProblem.h"

#include <gtest/gtest.h>

#include "flickr/QVSflickrError.h"
#include "platform/net/http_client.h"
#include "platform/strings/localized_strings.h"

namespace {

// Looks up the localized text for a key, so each expectation compares against the string table
// rather than against fixed English.
QString tr(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

TEST(FlickrImportProblem, EachFailureReadsInTheUsersWords) {
  using Remedy = QVSflickrImportProblem::Remedy;
  // Transport-style text holding a scheme, a loopback address and a library phrase. It is fed in
  // as the transport detail and as Flickr's own message, so the loop below can show that none of
  // it reaches what the user sees.
  const QString raw = QStringLiteral("GET http://127.0.0.1:9/services/rest?method=x: Couldn't connect to server");
  // Built from the two localized texts a Flickr reply error carries; the refused token must map to
  // SignInAgain.
  const QVSflickrError refused(tr("Invalid auth token"), tr("qvsflickrErrorAuthorizeAgain"));
  const QVSflickrError unavailable(tr("Service currently unavailable"), tr("qvsflickrError003"));
  struct Case {
    const char* name;
    QVSflickrError error;
    QString title;
    QString message;
    Remedy remedy;
  };
  // Each error with the title, message and remedy albumList must give. The three transport
  // failures share FlickrErrorTitle and differ only in message. The three sign-in failures share
  // one title and message. Errors that Flickr or the keyring report fall under
  // FlickrAlbumsFailedTitle, and Flickr text naming an address is replaced by FlickrErrorUnknown.
  const std::vector<Case> cases = {
      {"no connection", QVSflickrError::fromTransport({"net", platform::net::kCurlBase + 7, raw}), tr("FlickrErrorTitle"),
       tr("FlickrErrorMessage"), Remedy::TryAgain},
      {"no answer in time", QVSflickrError::fromTransport({"net", platform::net::TimedOut, raw}), tr("FlickrErrorTitle"),
       tr("FlickrErrorTimedOut"), Remedy::TryAgain},
      {"the cache could not be written", QVSflickrError::fromTransport({"net", platform::net::FileFailed, raw}),
       tr("FlickrErrorTitle"), tr("FlickrErrorDiskFailed"), Remedy::TryAgain},
      {"token withdrawn", refused, tr("FlickrSignInAgainTitle"), tr("FlickrSignInAgainMessage"), Remedy::SignInAgain},
      {"not signed in", QVSflickrError::notAuthorizedError(), tr("FlickrSignInAgainTitle"),
       tr("FlickrSignInAgainMessage"), Remedy::SignInAgain},
      {"too few rights", QVSflickrError::insufficientPermissionsError(), tr("FlickrSignInAgainTitle"),
       tr("FlickrSignInAgainMessage"), Remedy::SignInAgain},
      {"Flickr is down", unavailable, tr("FlickrAlbumsFailedTitle"), tr("qvsflickrError003"), Remedy::TryAgain},
      {"Flickr's own text names an address", QVSflickrError(QString(), raw), tr("FlickrAlbumsFailedTitle"),
       tr("FlickrErrorUnknown"), Remedy::TryAgain},
      {"the keyring", QVSflickrError("secret", 3, tr("qvsflickrKeyringErrorTitle"), tr("qvsflickrKeyringErrorInformativeText")),
       tr("FlickrAlbumsFailedTitle"), tr("qvsflickrKeyringErrorInformativeText"), Remedy::TryAgain},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since one test runs them all.
    SCOPED_TRACE(c.name);
    const QVSflickrImportProblem list = QVSflickrImportProblem::albumList(c.error);
    EXPECT_EQ(list.title, c.title);
    EXPECT_EQ(list.message, c.message);
    EXPECT_EQ(list.remedy, c.remedy);
    // A page of an album: the same message under the album's heading.
    const QVSflickrImportProblem page = QVSflickrImportProblem::albumPage(c.error);
    EXPECT_EQ(page.message, c.message);
    EXPECT_EQ(page.remedy, c.remedy);
    // Only TryAgain cases pin the page heading; a sign-in problem's page title is left unchecked
    // here.
    if (c.remedy == Remedy::TryAgain) EXPECT_EQ(page.title, tr("FlickrErrorPageFailed"));
    // Both headings and both messages are scanned for the scheme separator and the library phrase.
    for (const QString& shown : {list.title, list.message, page.title, page.message}) {
      EXPECT_FALSE(shown.contains(QLatin1String("://"))) << shown.toStdString();
      EXPECT_FALSE(shown.contains(QLatin1String("Couldn't connect"))) << shown.toStdString();
    }
  }
}

TEST(FlickrImportProblem, AFailedSignInOffersSignIn) {
  using Remedy = QVSflickrImportProblem::Remedy;
  // With no error, signIn means the sign-in was refused: its own title and message, and Sign In as
  // the remedy.
  const QVSflickrImportProblem refused = QVSflickrImportProblem::signIn(nullptr);
  EXPECT_EQ(refused.title, tr("FlickrSignInFailedTitle"));
  EXPECT_EQ(refused.message, tr("FlickrSignInFailedMessage"));
  EXPECT_EQ(refused.remedy, Remedy::SignIn);
  // With a transport error, the title and message name that failure as the album list would, but
  // the remedy stays Sign In.
  const QVSflickrError offline = QVSflickrError::fromTransport({"net", platform::net::TimedOut, "POST http://x/: t"});
  const QVSflickrImportProblem unreachable = QVSflickrImportProblem::signIn(&offline);
  EXPECT_EQ(unreachable.title, tr("FlickrErrorTitle"));
  EXPECT_EQ(unreachable.message, tr("FlickrErrorTimedOut"));
  EXPECT_EQ(unreachable.remedy, Remedy::SignIn);
}

}  // namespace
