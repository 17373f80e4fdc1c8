#pragma once
// A fake of the online photo service for tests, on a real HTTP server on
// 127.0.0.1 (port chosen by the system). It speaks what the Flickr client
// uses: the three OAuth steps (the authorization page answers with a 302 to
// the callback address, as the service does after the user agrees), the
// REST methods people.getInfo, photosets.getList and photosets.getPhotos
// (500-item pages), and generated JPEG images for every size suffix.
//
// Every request's OAuth signature is checked against the known consumer
// secret and the token secrets the fake has issued; a bad signature gets
// the service's "Invalid signature" failure. Every request is recorded.
//
// Faults for the REST endpoint: an HTML 500 page, cut JSON, a reset
// connection, a delay, or a service failure message.
//
// Thread rules: every public member may be called from any thread.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <memory>

#include "flickr/QVSflickrError.h"
#include "flickr/QVSflickrSettings.h"
#include "tests/support/http_test_server.h"

namespace testenv {

class FakeFlickrService;
}  // namespace testenv
class QVSflickr;
namespace testenv {

class FakeFlickrService {
 public:
  static inline const QString kConsumerKey = QStringLiteral("0123456789abcdef0123456789abcdef");
  static inline const QString kConsumerSecret = QStringLiteral("fedcba9876543210");

  struct Account {
    QString userID = QStringLiteral("12345678@N00");
    QString username = QStringLiteral("jane doe");
    QString fullname = QStringLiteral("Jane Doe");
    QString location = QStringLiteral("Lisbon");
    int photoCount = 0;
  };

  struct PhotoSet {
    QString id;
    QString title;
    int photos = 0;  // photos first, then videos
    int videos = 0;
    QString ownerID;  // empty: the account's
  };

  enum class Fault { None, Html500, CutJson, Reset, Delay, ServiceFailure };

  // One request as it arrived, with what the fake made of it.
  struct Call {
    QByteArray path;
    QString method;  // the REST method ("flickr.photosets.getList"), empty for other paths
    QMap<QString, QString> parameters;       // query and form body, decoded
    QMap<QString, QString> oauthParameters;  // from the Authorization header, decoded
    QString token;                           // oauth_token, empty when none was sent
    bool signatureValid = false;
    QByteArray rawTarget;     // path and query as sent
    QByteArray authorization; // the Authorization header as sent
  };

  FakeFlickrService();
  ~FakeFlickrService();

  // Settings pointing the client at this fake (HMAC-SHA1, the known key).
  QVSflickrSettings settings() const;
  QString baseUrl() const;  // "http://127.0.0.1:PORT"

  void setAccount(const Account& account);
  Account account() const;
  // Replaces the sets of the account (and of other owners when ownerID is set).
  void setPhotoSets(const QList<PhotoSet>& sets);

  // REST faults. `method` empty: every REST call.
  void setFault(Fault fault, const QString& method = QString(), int delayMs = 0,
                const QString& message = QString());
  // Refuses people.getInfo with a service failure (the sign-in must still succeed).
  void setPeopleInfoFails(bool fails);
  // Serves `body` as `contentType` at `path` of the image host (an
  // original's "/<server>/<id>_<secret>_o.png"), instead of a generated
  // JPEG or a 404.
  void setImage(const QByteArray& path, const QByteArray& body, const QByteArray& contentType);

  // What a browser does with the authorization page: follows it once and
  // answers the callback address of its 302 (empty when the page answered
  // anything else).
  QUrl approve(const QUrl& authorizationPage) const;

  // The whole sign-in of a client, as a user who agrees: the request token,
  // the authorization page followed like a browser, the callback handed to
  // the client. True when the client is signed in.
  bool signIn(QVSflickr& flickr, quint64 rights = 0, QVSflickrError* error = nullptr) const;

  QList<Call> calls() const;
  QList<Call> callsOf(const QString& restMethod) const;  // REST calls of one method
  QList<Call> callsTo(const QByteArray& path) const;
  void clearCalls();
  // Access tokens the fake has handed out (key -> secret).
  QMap<QString, QString> issuedAccessTokens() const;

 private:
  HttpTestServer::Reply handle(const HttpTestServer::Request& request);
  HttpTestServer::Reply rest(const Call& call);
  HttpTestServer::Reply image(const QByteArray& path) const;

  std::unique_ptr<HttpTestServer> server_;
  mutable QMutex mutex_;  // guards everything below
  Account account_;
  QList<PhotoSet> sets_;
  Fault fault_ = Fault::None;
  QString faultMethod_;
  int faultDelayMs_ = 0;
  QString faultMessage_;
  bool peopleInfoFails_ = false;
  QMap<QByteArray, QPair<QByteArray, QByteArray>> images_;  // path -> body, type
  QMap<QString, QString> requestTokens_;  // key -> secret
  QMap<QString, QString> verifiers_;      // request token key -> verifier
  QMap<QString, QString> accessTokens_;   // key -> secret
  QList<Call> calls_;
  int serial_ = 0;
};

}  // namespace testenv
