#pragma once
// A local stand-in for an Instagram-compatible photo service, on 127.0.0.1
// (an HttpTestServer). It answers:
//   /oauth/authorize?client_id=..&redirect_uri=..&response_type=token
//       302 to redirect_uri + "#access_token=<token>" for the known client,
//       400 otherwise;
//   /v1/users/self/media/recent/?access_token=..  the first feed page;
//   /v1/feed/page2, /v1/feed/page3 (next_url links)  further pages;
//   /images/<id>_low.png, /images/<id>_standard.png  PNG images (404 for the
//       IDs in missingImages);
//   /accounts/logout/  the sign-out page.
// Feed modes: three pages (photos "1" #a, "2" #b, "3" untagged, one a page),
// an empty feed, a 400 answer, a 500 answer, and a first page whose next_url
// leads to another host. A wrong token gets a 400.
//
// Previews (the _low.png images) can be held back until released, as a slow
// service's would be; the stand-in logs how each preview request ended:
// answered, or abandoned by the client before its answer.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "http_test_server.h"

namespace testenv {

class FakeInstagramService {
 public:
  enum class Feed { ThreePages, Empty, BadRequest, ServerError, ForeignNextURL };

  static inline const QString kClientID = QStringLiteral("0123456789abcdef0123456789abcdef");
  static inline const QString kRedirectURL = QStringLiteral("qvstalloryinstagramauth://signin");
  static inline const QString kToken = QStringLiteral("fake-token-5f1d/+=&x");

  FakeInstagramService();

  HttpTestServer& server() { return server_; }
  // "http://127.0.0.1:PORT"
  QString baseURL() const;

  void setFeed(Feed feed);
  void setMissingImages(const QSet<QString>& ids);

  // Requests of the feed pages so far (first page and followers).
  int feedRequestCount() const;
  // Every request's target (path and query) so far.
  QStringList targets() const;

  // While held, preview requests get no answer; releasing answers those
  // still waiting.
  void setHoldPreviews(bool hold);
  // The preview requests received so far (their paths, in arrival order).
  QStringList previewRequests() const;
  // How the preview requests ended so far: "answered PATH" or
  // "abandoned PATH", in the order they ended.
  QStringList previewOutcomes() const;

  // PNG bytes of the picture of photo id (low or standard resolution).
  static QByteArray imageBytes(const QString& id, bool standard);

 private:
  HttpTestServer::Reply answer(const HttpTestServer::Request& request);
  QByteArray page(int number) const;

  mutable QMutex mutex_;
  Feed feed_ = Feed::ThreePages;
  QSet<QString> missingImages_;
  // Shared with the answers held on the server's thread, which may end
  // after this object.
  struct Previews {
    QMutex mutex;
    bool hold = false;
    QStringList outcomes;
  };
  std::shared_ptr<Previews> previews_ = std::make_shared<Previews>();
  // Last, so that it goes first: its thread answers with the members above
  // and must have stopped before any of them goes.
  HttpTestServer server_;
};

// Follows the sign-in page as a browser would, up to the redirect to the
// application's address, and hands that address to the application's
// address dispatcher (as a second launch would). Answers the address.
QString completeSignInInBrowser(const QString& signInPage);

}  // namespace testenv
