/*
 * Turns a QVSflickrError into the title, message and remedy the error view shows. kindOf sorts an
 * error as a transfer failure, a refused sign-in or an error Flickr answered. The builders pick
 * their texts by that kind, and every refused sign-in becomes the same sign-in-again problem.
 */
#include "import/QVSflickrImportProblem.h"

#include "flickr/QVSflickrError.h"
#include "platform/net/http_client.h"
#include "platform/strings/localized_strings.h"

namespace {

QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

// Matches the localized texts of the three sign-in errors; an empty description never matches,
// even when a localization is empty.
bool describesRefusedSignIn(const QString& text) {
  if (text.isEmpty()) return false;
  for (const char* key : {"qvsflickrErrorAuthorizeAgain", "qvsflickrErrorNotLoggedIn",
                          "qvsflickrErrorInsufficientPermissions"})
    if (text == tr_(key)) return true;
  return false;
}

// Why the service could not be reached, for a transfer failure.
QString unreachableMessage(const QVSflickrError& error) {
  // Only a timeout and a disk failure get their own wording; every other transfer code gets the
  // general message.
  switch (error.code()) {
    case platform::net::TimedOut:
      return tr_("FlickrErrorTimedOut");
    case platform::net::FileFailed:
      return tr_("FlickrErrorDiskFailed");
    default:
      return tr_("FlickrErrorMessage");
  }
}

// The client's description of an error Flickr answered, when it is a
// sentence for the user; never a text carrying an address.
QString answeredMessage(const QVSflickrError& error) {
  // The description is tried first, then the title: with an empty description and a title without
  // "://", the title is shown; when neither qualifies, the unknown-error text is used.
  for (const QString& text : {error.errorDescription(), error.errorTitle()}) {
    if (text.isEmpty() || text.contains(QLatin1String("://"))) continue;
    return text;
  }
  return tr_("FlickrErrorUnknown");
}

QVSflickrImportProblem signInAgain() {
  return {tr_("FlickrSignInAgainTitle"), tr_("FlickrSignInAgainMessage"),
          QVSflickrImportProblem::Remedy::SignInAgain};
}

}  // namespace

QVSflickrImportProblem::Kind QVSflickrImportProblem::kindOf(const QVSflickrError& error) {
  // The transfer domain is checked first, so a transfer failure is never taken for a refused
  // sign-in.
  if (error.domain() == platform::net::kErrorDomain) return Kind::Unreachable;
  if (error == QVSflickrError::notAuthorizedError() || error == QVSflickrError::insufficientPermissionsError() ||
      describesRefusedSignIn(error.errorDescription()))
    return Kind::SignInRefused;
  return Kind::FlickrFailed;
}

QVSflickrImportProblem QVSflickrImportProblem::albumList(const QVSflickrError& error) {
  switch (kindOf(error)) {
    case Kind::Unreachable:
      return {tr_("FlickrErrorTitle"), unreachableMessage(error), Remedy::TryAgain};
    case Kind::SignInRefused:
      return signInAgain();
    case Kind::FlickrFailed:
      break;
  }
  return {tr_("FlickrAlbumsFailedTitle"), answeredMessage(error), Remedy::TryAgain};
}

QVSflickrImportProblem QVSflickrImportProblem::albumPage(const QVSflickrError& error, bool nothingRead) {
  // The heading depends only on nothingRead; a refused sign-in still replaces it with the
  // sign-in-again texts.
  const QString title = tr_(nothingRead ? "FlickrErrorAlbumNotRead" : "FlickrErrorPageFailed");
  switch (kindOf(error)) {
    case Kind::Unreachable:
      return {title, unreachableMessage(error), Remedy::TryAgain};
    case Kind::SignInRefused:
      return signInAgain();
    case Kind::FlickrFailed:
      break;
  }
  return {title, answeredMessage(error), Remedy::TryAgain};
}

QVSflickrImportProblem QVSflickrImportProblem::signIn(const QVSflickrError* error) {
  // A null or unset error gets the general sign-in failure; every path here offers SignIn.
  if (!error || !error->isSet()) return {tr_("FlickrSignInFailedTitle"), tr_("FlickrSignInFailedMessage"), Remedy::SignIn};
  if (kindOf(*error) == Kind::Unreachable) return {tr_("FlickrErrorTitle"), unreachableMessage(*error), Remedy::SignIn};
  return {tr_("FlickrSignInFailedTitle"), answeredMessage(*error), Remedy::SignIn};
}
