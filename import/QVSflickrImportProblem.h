#pragma once
// What the Flickr source's error view says about a failure, in the user's
// words, and what its button offers.
//
// Three kinds of failure read differently: Flickr could not be reached (no
// connection, no answer in time), Flickr no longer accepts the stored
// sign-in (a token withdrawn on Flickr's web site: "Invalid auth token",
// too few rights), and Flickr answered with an error of its own. The
// client's own texts name that error; the transfer library's text, with its
// addresses, is only logged, never shown.
#include <QString>

class QVSflickrError;

struct QVSflickrImportProblem {
  enum class Remedy {
    TryAgain,     // read again what failed
    SignIn,       // start a sign-in
    SignInAgain,  // sign the refused account out, then start a sign-in
  };
  enum class Kind { Unreachable, SignInRefused, FlickrFailed };

  QString title;
  QString message;
  Remedy remedy = Remedy::TryAgain;

  static Kind kindOf(const QVSflickrError& error);

  // The album list could not be read.
  static QVSflickrImportProblem albumList(const QVSflickrError& error);
  // A page of the chosen album could not be read; nothingRead: not even its
  // first page (the heading then says the album could not be read at all).
  static QVSflickrImportProblem albumPage(const QVSflickrError& error, bool nothingRead = false);
  // The sign-in ended without an account (error null: the answer carried no
  // verifier, the user refused on Flickr's page).
  static QVSflickrImportProblem signIn(const QVSflickrError* error);
};
