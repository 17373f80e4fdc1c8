#pragma once
// A small stand-in for the photo service's albums, served on 127.0.0.1 by a
// real HTTP server: the OAuth steps (request token, an authorization page
// that answers with a redirect to the callback address, access token), the
// account's profile, the album list, an album's photos 500 per request, and a
// JPEG for every preview and original. Faults are switched per album or per
// photo: a request page of an album that answers 500, originals that answer
// 404, the whole service down (every connection closed unanswered), every
// REST call answered with one fixed reply, and the access token withdrawn
// (every REST call carrying it answers "Invalid auth token" until a new
// sign-in).
//
// Thread rules: configure before the client runs, or under the server's
// lock through the setters (they take it).
#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QUrlQuery>
#include <atomic>
#include <memory>
#include <optional>

#include "tests/support/http_test_server.h"

namespace testenv {

class FlickrAlbumsService {
 public:
  struct Album {
    QString id;
    QString title;
    int photos = 0;
    int videos = 0;          // the last `videos` items are videos
    int failingApiPage = 0;  // this 500-item request answers 500 (0: none)
  };

  static inline const QString kUserID = QStringLiteral("4242@N01");

  FlickrAlbumsService() {
    server_.setHandler([this](const HttpTestServer::Request& r) { return answerFor(r); });
  }

  QString base() const { return server_.url(QString()); }
  HttpTestServer& server() { return server_; }

  void setAlbums(const QList<Album>& albums) {
    QMutexLocker lock(&mutex_);
    albums_ = albums;
  }
  // Originals of these photo IDs answer 404.
  void setMissingOriginals(const QStringList& ids) {
    QMutexLocker lock(&mutex_);
    missing_ = ids;
  }
  void setDown(bool down) { down_.store(down); }
  // Every REST call gets this answer (none: the normal ones).
  void setRestReply(std::optional<HttpTestServer::Reply> reply) {
    QMutexLocker lock(&mutex_);
    restReply_ = std::move(reply);
  }
  // The token issued so far is withdrawn; the next sign-in issues a good one.
  void withdrawToken() { tokenWithdrawn_.store(true); }

  // REST calls of one method so far.
  int callsOf(const QString& method) const {
    int n = 0;
    for (const auto& r : server_.requests())
      if (r.path == "/services/rest" &&
          QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("method")) == method)
        ++n;
    return n;
  }
  // Requests that carried an access token.
  int requestsWithToken() const {
    int n = 0;
    for (const auto& r : server_.requests())
      if (r.header("Authorization").contains("oauth_token=\"AT")) ++n;
    return n;
  }
  static QString photoID(const QString& album, int i) { return QStringLiteral("%1p%2").arg(album).arg(i); }

  // The callback address the authorization page sends the browser to.
  static QUrl callbackFor(const QUrl& authorizePage) {
    const QString token = QUrlQuery(authorizePage).queryItemValue(QStringLiteral("oauth_token"));
    return QUrl(QStringLiteral("qvstalloryflickrauth:?oauth_token=%1&oauth_verifier=V1").arg(token));
  }

  using Reply = HttpTestServer::Reply;
  // The service's answer to a request (a test may wrap it in its own handler).
  Reply answerFor(const HttpTestServer::Request& r) { return answer(r); }

 private:
  static QByteArray jpeg(int w, int h, const QString& seed) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(qHash(seed) % 360), 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
  }
  static Reply json(const QByteArray& body) { return Reply::ok(body, "application/json"); }

  Reply answer(const HttpTestServer::Request& r) {
    if (down_.load()) {
      Reply reply;
      reply.hangUp = true;
      return reply;
    }
    const QUrlQuery query(QString::fromUtf8(r.query));
    if (r.path == "/services/oauth/request_token")
      return Reply::ok("oauth_callback_confirmed=true&oauth_token=RT1&oauth_token_secret=RS1", "text/plain");
    if (r.path == "/services/oauth/authorize")
      return Reply::redirect(callbackFor(QUrl(QStringLiteral("http://x/?") + QString::fromUtf8(r.query))).toEncoded());
    if (r.path == "/services/oauth/access_token") {
      tokenWithdrawn_.store(false);
      return Reply::ok("fullname=Jane%20Doe&oauth_token=AT1&oauth_token_secret=AS1&user_nsid=4242%40N01&username=jane",
                       "text/plain");
    }
    if (r.path.startsWith("/img/")) return image(QString::fromUtf8(r.path.mid(5)));
    if (r.path != "/services/rest") return Reply::withStatus(404);
    const QString method = query.queryItemValue(QStringLiteral("method"));
    if (tokenWithdrawn_.load() && r.header("Authorization").contains("oauth_token=\"AT"))
      return json(R"({"stat":"fail","code":98,"message":"Invalid auth token"})");
    QMutexLocker lock(&mutex_);
    if (restReply_) return *restReply_;
    if (method == QLatin1String("flickr.people.getInfo"))
      return json(R"({"person":{"nsid":"4242@N01","ispro":0,"username":{"_content":"jane"},)"
                  R"("realname":{"_content":"Jane Doe"}},"stat":"ok"})");
    if (method == QLatin1String("flickr.photosets.getList")) {
      QByteArray sets;
      for (const Album& a : albums_) {
        if (!sets.isEmpty()) sets += ',';
        sets += QStringLiteral(R"({"id":"%1","owner":"%2","primary":"1","secret":"s","server":"1","farm":1,)"
                               R"("photos":%3,"videos":%4,"title":{"_content":"%5"},"description":{"_content":""}})")
                    .arg(a.id, kUserID)
                    .arg(a.photos - a.videos)
                    .arg(a.videos)
                    .arg(a.title)
                    .toUtf8();
      }
      return json(R"({"photosets":{"page":1,"pages":1,"perpage":500,"total":)" +
                  QByteArray::number(albums_.size()) + R"(,"photoset":[)" + sets + R"(]},"stat":"ok"})");
    }
    if (method == QLatin1String("flickr.photosets.getPhotos")) {
      const QString id = query.queryItemValue(QStringLiteral("photoset_id"));
      const int page = std::max(1, query.queryItemValue(QStringLiteral("page")).toInt());
      for (const Album& a : albums_) {
        if (a.id != id) continue;
        if (a.failingApiPage == page) return Reply::withStatus(500, "<html>Internal error</html>");
        const int pages = std::max(1, (a.photos + 499) / 500);
        QByteArray photos;
        for (int i = (page - 1) * 500; i < std::min(a.photos, page * 500); ++i) {
          if (!photos.isEmpty()) photos += ',';
          const QString pid = photoID(a.id, i);
          const bool video = i >= a.photos - a.videos;
          photos += QStringLiteral(R"({"id":"%1","secret":"s","server":"1","farm":1,"title":"Photo %2",)"
                                   R"("isprimary":"0","media":"%3","url_s":"%4","width_s":240,"height_s":160,)"
                                   R"("url_o":"%5","width_o":1200,"height_o":800})")
                        .arg(pid)
                        .arg(i + 1)
                        .arg(video ? QStringLiteral("video") : QStringLiteral("photo"))
                        .arg(server_.url(QStringLiteral("/img/%1_s.jpg").arg(pid)))
                        .arg(server_.url(QStringLiteral("/img/%1_o.jpg").arg(pid)))
                        .toUtf8();
        }
        return json(QStringLiteral(R"({"photoset":{"id":"%1","owner":"%2","page":%3,"pages":%4,"perpage":500,)"
                                   R"("total":%5,"photo":[)")
                        .arg(a.id, kUserID)
                        .arg(page)
                        .arg(pages)
                        .arg(a.photos)
                        .toUtf8() +
                    photos + R"(]},"stat":"ok"})");
      }
      return json(R"({"stat":"fail","code":1,"message":"Photoset not found"})");
    }
    return json(R"({"stat":"fail","code":112,"message":"Method not found"})");
  }

  Reply image(const QString& name) {
    QMutexLocker lock(&mutex_);
    const bool original = name.endsWith(QLatin1String("_o.jpg"));
    const QString id = name.section(QLatin1Char('_'), 0, 0);
    if (original && missing_.contains(id)) return Reply::withStatus(404, "<html>Not found</html>");
    return Reply::ok(original ? jpeg(1200, 800, id) : jpeg(240, 160, id), "image/jpeg");
  }

  HttpTestServer server_;
  mutable QMutex mutex_;
  QList<Album> albums_;
  QStringList missing_;
  std::atomic<bool> down_{false};
  std::atomic<bool> tokenWithdrawn_{false};
  std::optional<Reply> restReply_;
};

}  // namespace testenv
