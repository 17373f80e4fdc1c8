// A user's profile through flickr.people.getInfo.
#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrOperationShapes.h"
#include "flickr/QVSflickrRecords.h"
#include "platform/net/http_client.h"

// Answers an empty answer, with no request made, when the user is null or has no ID. Otherwise it
// makes one flickr.people.getInfo call through the given session, which may be a session built
// aside rather than the client's current one.
QVSflickrAnswer QVSflickr::_infoForUser(const QVSflickrSession& session, const QVSflickrUserPtr& user) const {
  const QString userID = user ? user->userID() : QString();
  if (userID.isEmpty()) return {};
  return _executeMethod(session, QStringLiteral("flickr.people.getInfo"), {{QStringLiteral("user_id"), userID}});
}

// With no user given, the session's signed-in account is the one filled in. Every profile field is
// overwritten, so a field missing from the answer becomes empty and a missing photo count becomes
// 0.
bool QVSflickr::retrieveAndSetInfoForUser(const QVSflickrUserPtr& user, QVSflickrError* error) {
  // Cleared first, so a caller sees only an error from this call.
  if (error) *error = QVSflickrError();
  const QVSflickrSession session = snapshot();
  const QVSflickrUserPtr subject = user ? user : session.authorizedUser;
  const QString userID = subject ? subject->userID() : QString();
  const auto name = qvsflickr::cache::cacheFileName(QStringLiteral("userInfo%1.xml"), {userID});
  // cacheFileName answers nothing when the ID cannot be turned into a file-name part, and that
  // case is reported as missing info like an absent user.
  if (!subject || userID.isEmpty() || !name) {
    qvsflickrSetError(error,
                      QVSflickrError::missingInfo(QStringLiteral("qvsflickrRetrieveAndSetInfoForUserMissingInfo")));
    return false;
  }
  // The answer is read through the cache file userInfo<ID>.xml and stays good for 259200 seconds
  // (three days) before the service is asked again.
  const qvsflickr::shapes::CachedRead read{
      QStringLiteral("flickr.people.getInfo"), {{QStringLiteral("user_id"), userID}}, *name, 259200.0};
  const auto answer = qvsflickr::shapes::cachedRead(*this, session, read, error);
  if (!answer) return false;
  const QVSflickrJSON* person = qvsflickr::json::nonStatContent(*answer);
  if (!person || !person->is_object()) {
    qvsflickrSetError(error, QVSflickrError::unknownError());
    return false;
  }
  using qvsflickr::json::contentOfKey;
  subject->setIsPro(person->contains("ispro") && qvsflickr::json::boolValue((*person)["ispro"]));
  subject->setUsername(contentOfKey(*person, "username").value_or(QString()));
  subject->setFullname(contentOfKey(*person, "realname").value_or(QString()));
  subject->setLocation(contentOfKey(*person, "location").value_or(QString()));
  // Addresses from an answer are kept only when they are http or https.
  const QString photos = contentOfKey(*person, "photosurl").value_or(QString());
  subject->setPhotosURL(platform::net::isWebAddress(photos) ? QUrl(photos) : QUrl());
  const QString profile = contentOfKey(*person, "profileurl").value_or(QString());
  subject->setProfileURL(platform::net::isWebAddress(profile) ? QUrl(profile) : QUrl());
  qint64 items = 0;
  if (person->contains("photos")) items = qvsflickr::json::integerValue((*person)["photos"], "count", 0);
  // A negative count in the answer is clamped to 0 before the unsigned cast, so -5 gives 0 rather
  // than a huge number.
  subject->setAmountOfItems(quint64(std::max<qint64>(0, items)));
  return true;
}
