/*
 * Serves a fake Instagram-style API from an HttpTestServer whose handler, answer, runs on the
 * server's thread and picks a reply by path: the OAuth redirect, JSON feed pages built by page and
 * media, and PNG pictures drawn by imageBytes. The test thread sets the feed mode and
 * missing-image IDs under mutex_, and answer copies both before using them. Preview state lives in
 * a shared Previews object, so the hold and finished callbacks attached to low-resolution replies
 * stay valid after the service is gone. The inspection methods read the server's own request log.
 * completeSignInInBrowser plays the browser's part of sign-in against the authorize page.
 */
#include "fake_instagram_service.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QUrlQuery>

#include "platform/instance/address_dispatcher.h"
#include "platform/net/http_client.h"

namespace testenv {

namespace {

// Decodes fully, so a value sent percent-encoded, such as the token in next_url, compares equal to
// its plain form; a missing key gives an empty string.
QString queryValue(const QByteArray& query, const char* key) {
  return QUrlQuery(QString::fromLatin1(query)).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// All image URLs point at this server: thumbnail and low_resolution share the _low.png picture
// that previewRequests counts, and standard_resolution uses _standard.png.
QJsonObject media(const QString& base, const QString& id, const QStringList& tags, const QString& caption) {
  QJsonObject images;
  images["low_resolution"] = QJsonObject{{"url", base + "/images/" + id + "_low.png"}};
  images["thumbnail"] = QJsonObject{{"url", base + "/images/" + id + "_low.png"}};
  images["standard_resolution"] = QJsonObject{{"url", base + "/images/" + id + "_standard.png"}};
  QJsonObject object;
  object["id"] = id;
  // A null caption becomes JSON null rather than an object with empty text.
  object["caption"] = caption.isNull() ? QJsonValue() : QJsonValue(QJsonObject{{"text", caption}});
  object["tags"] = QJsonArray::fromStringList(tags);
  object["user"] = QJsonObject{{"username", "tester"}, {"full_name", "Test User"}, {"id", 42},
                               {"profile_picture", base + "/images/profile.png"}};
  // The value grows with the ID, so photo "2" gives one more than photo "1"; a non-numeric ID
  // counts as 0.
  object["created_time"] = QString::number(1700000000 + id.toInt());
  object["location"] = QJsonValue();
  object["images"] = images;
  object["link"] = base + "/p/" + id;
  return object;
}

}  // namespace

FakeInstagramService::FakeInstagramService() {
  // The handler runs on the server's thread, not the caller's, which is why answer takes locks.
  server_.setHandler([this](const HttpTestServer::Request& request) { return answer(request); });
}

QString FakeInstagramService::baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.port()); }

void FakeInstagramService::setFeed(Feed feed) {
  QMutexLocker lock(&mutex_);
  feed_ = feed;
}

void FakeInstagramService::setMissingImages(const QSet<QString>& ids) {
  QMutexLocker lock(&mutex_);
  missingImages_ = ids;
}

// Guarded by the Previews mutex, not mutex_, because the hold callbacks read this flag on the
// server's thread, possibly after the service is destroyed.
void FakeInstagramService::setHoldPreviews(bool hold) {
  QMutexLocker lock(&previews_->mutex);
  previews_->hold = hold;
}

QStringList FakeInstagramService::previewRequests() const {
  QStringList out;
  // Includes previews answered 404 for a missing ID, because the server logs every request before
  // answering it.
  for (const auto& request : server_.requests())
    if (request.path.startsWith("/images/") && request.path.endsWith("_low.png"))
      out << QString::fromLatin1(request.path);
  return out;
}

QStringList FakeInstagramService::previewOutcomes() const {
  QMutexLocker lock(&previews_->mutex);
  return previews_->outcomes;
}

int FakeInstagramService::feedRequestCount() const {
  int count = 0;
  for (const auto& request : server_.requests())
    if (request.path.startsWith("/v1/")) ++count;
  return count;
}

QStringList FakeInstagramService::targets() const {
  QStringList out;
  for (const auto& request : server_.requests()) out << QString::fromLatin1(request.target);
  return out;
}

QByteArray FakeInstagramService::imageBytes(const QString& id, bool standard) {
  const QSize size = standard ? QSize(640, 480) : QSize(320, 240);
  QImage image(size, QImage::Format_RGB32);
  // Every photo a sky of its own colour over a hill, with its ID, so
  // screenshots tell them apart.
  const int hue = int((id.toUInt() * 97u + 20u) % 360u);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, size.height());
  // Photo "1" gives hue (1·97+20) mod 360 = 117 and photo "2" gives 214, so neighbouring IDs get
  // clearly different skies; the gradient darkens toward the bottom.
  sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
  sky.setColorAt(1, QColor::fromHsv(hue, 200, 160));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  // The hill sits 120 degrees round the colour wheel from the sky, so the two contrast.
  painter.setBrush(QColor::fromHsv((hue + 120) % 360, 150, 120));
  // The ellipse starts left of the image and runs past its right edge and bottom, so only a curved
  // hilltop shows, from 60% of the height down.
  painter.drawEllipse(QRectF(-size.width() * 0.2, size.height() * 0.6, size.width() * 1.4, size.height() * 0.9));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  // A quarter of the height: 60 px on the 240-pixel preview, 120 px on the standard image.
  font.setPixelSize(size.height() / 4);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, id);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray FakeInstagramService::page(int number) const {
  const QString base = baseURL();
  // Percent-encoded so that the token survives inside the next_url query; queryValue decodes it
  // back when the link is followed.
  const QString token = QString::fromLatin1(QUrl::toPercentEncoding(kToken));
  QJsonObject answer;
  QJsonArray data;
  QJsonObject pagination;
  // Page 1 links to page 2 and page 2 to page 3; any other number gives the last page, whose empty
  // pagination has no next_url and so ends the chain.
  switch (number) {
    case 1:
      data.append(media(base, "1", {"a"}, "Beach"));
      pagination["next_url"] = base + "/v1/feed/page2?access_token=" + token;
      break;
    case 2:
      data.append(media(base, "2", {"b"}, "Hill"));
      pagination["next_url"] = base + "/v1/feed/page3?access_token=" + token;
      break;
    default:
      data.append(media(base, "3", {}, QString()));
      break;
  }
  answer["data"] = data;
  answer["pagination"] = pagination;
  answer["meta"] = QJsonObject{{"code", 200}};
  return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

HttpTestServer::Reply FakeInstagramService::answer(const HttpTestServer::Request& request) {
  Feed feed;
  QSet<QString> missing;
  {
    // Copying under the lock means a test that changes the settings mid-request affects only later
    // requests, and the rest of the method runs unlocked.
    QMutexLocker lock(&mutex_);
    feed = feed_;
    missing = missingImages_;
  }
  const QByteArray path = request.path;
  // A known client asking for response_type=token is redirected to its redirect_uri with the token
  // in the fragment; anything else gets 400.
  if (path == "/oauth/authorize") {
    if (queryValue(request.query, "client_id") != kClientID ||
        queryValue(request.query, "response_type") != QLatin1String("token"))
      return HttpTestServer::Reply::withStatus(400, "unknown client");
    const QString redirect = queryValue(request.query, "redirect_uri");
    const QString target = redirect + "#access_token=" + QString::fromLatin1(QUrl::toPercentEncoding(kToken));
    return HttpTestServer::Reply::redirect(target.toUtf8());
  }
  if (path == "/accounts/logout/") return HttpTestServer::Reply::ok("<html>signed out</html>", "text/html");
  if (path.startsWith("/v1/")) {
    // The token is checked before the feed mode, so a wrong token gets the OAuth error even in
    // BadRequest or ServerError mode.
    if (queryValue(request.query, "access_token") != kToken)
      return HttpTestServer::Reply::withStatus(400, R"({"meta":{"code":400,"error_type":"OAuthAccessTokenException"}})",
                                               "application/json");
    if (feed == Feed::BadRequest)
      return HttpTestServer::Reply::withStatus(400, R"({"meta":{"code":400}})", "application/json");
    if (feed == Feed::ServerError)
      return HttpTestServer::Reply::withStatus(500, R"({"meta":{"code":500}})", "application/json");
    if (path == "/v1/users/self/media/recent/") {
      // Empty mode changes only the first page; page2 and page3 still answer when requested
      // directly.
      if (feed == Feed::Empty) return HttpTestServer::Reply::ok(R"({"data":[],"pagination":{}})", "application/json");
      // The first page's next_url names another host, so following it never reaches this server.
      if (feed == Feed::ForeignNextURL) {
        QJsonObject answer{{"data", QJsonArray{media(baseURL(), "1", {"a"}, "Beach")}},
                           {"pagination", QJsonObject{{"next_url", "http://elsewhere.invalid/v1/feed/page2"}}}};
        return HttpTestServer::Reply::ok(QJsonDocument(answer).toJson(QJsonDocument::Compact), "application/json");
      }
      return HttpTestServer::Reply::ok(page(1), "application/json");
    }
    if (path == "/v1/feed/page2") return HttpTestServer::Reply::ok(page(2), "application/json");
    if (path == "/v1/feed/page3") return HttpTestServer::Reply::ok(page(3), "application/json");
  }
  if (path.startsWith("/images/")) {
    // Drops the 8-character "/images/" prefix: "/images/2_low.png" gives name "2_low.png" and id
    // "2".
    const QString name = QUrl::fromPercentEncoding(path.mid(8));
    const bool standard = name.endsWith(QLatin1String("_standard.png"));
    const QString id = name.section(QLatin1Char('_'), 0, 0);
    // A name without "_", such as profile.png, becomes its own ID and ends in neither suffix, so
    // it gets 404, as does every picture of an ID in missing.
    if (missing.contains(id) || (!standard && !name.endsWith(QLatin1String("_low.png"))))
      return HttpTestServer::Reply::withStatus(404, "not here");
    HttpTestServer::Reply reply = HttpTestServer::Reply::ok(imageBytes(id, standard), "image/png");
    if (!standard) {
      // Only previews get the hold and the outcome log; the lambdas capture the shared Previews
      // rather than this.
      reply.holdWhile = [previews = previews_] {
        QMutexLocker lock(&previews->mutex);
        return previews->hold;
      };
      reply.finished = [previews = previews_, shown = QString::fromLatin1(path)](bool answered) {
        QMutexLocker lock(&previews->mutex);
        previews->outcomes << (answered ? QStringLiteral("answered ") : QStringLiteral("abandoned ")) + shown;
      };
    }
    return reply;
  }
  return HttpTestServer::Reply::withStatus(404, "not here");
}

QString completeSignInInBrowser(const QString& signInPage) {
  platform::net::Request request;
  request.url = signInPage;
  // With no redirects followed, the 3xx from /oauth/authorize is returned as the response, and its
  // Location (the application's address with the token fragment) can be read from it.
  request.maxRedirects = 0;
  const auto response = platform::net::perform(request);
  // No response, or a status outside 300–399, yields an empty string and nothing is dispatched.
  if (!response || response->status / 100 != 3) return {};
  const QString location = QString::fromUtf8(response->header("Location"));
  platform::instance::AddressDispatcher::shared().dispatch(QUrl(location));
  return location;
}

}  // namespace testenv
