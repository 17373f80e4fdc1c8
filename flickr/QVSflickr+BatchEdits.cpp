// Edits of one property of many photos at once: one request per photo, the
// failed photos collected, the records of the changed ones updated, and the
// cached list pages and information records patched so that later reads
// show the new values without a download.
//
// Every edit is a row: its entry checks, its request per photo (nothing:
// the photo already has the value), its record update, and which cached
// answers it patches. One procedure (runBatch) walks them all.
#include <QLocale>
#include <QCalendar>
#include <QTimeZone>

#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrPhotoParser.h"
#include "flickr/QVSflickrShapesExtra.h"
#include "platform/strings/localized_strings.h"

namespace qvsflickr {

using json::stringValue;

namespace {

constexpr double kInfoAge = 345600;

std::string s(const QString& text) { return json::toStdString(text); }

QVSflickrJSON dictionaryOf(const QVSflickrPhotoPtr& photo) {
  QVSflickrJSON d = photo->dictionaryRepresentation();
  if (!d.is_object()) d = {{"id", s(photo->photoID())}};
  return d;
}

struct BatchEdit {
  QString method;
  // The value parameters for a photo; nothing: skip it (unchanged).
  std::function<std::optional<QVSflickrParameters>(const QVSflickrPhotoPtr&)> parameters;
  // The photo's list entry and properties after its request succeeded.
  std::function<void(const QVSflickrPhotoPtr&, QVSflickrJSON& dictionary, const QVSflickrJSON& answer)> update;
  bool pages = false;  // rewrite the changed entries in cached list pages
  // Patches the "photo" entry of the photo's cached information record.
  std::function<void(QVSflickrJSON& info, const QVSflickrPhotoPtr&)> info;
  // After the cache upkeep, for the changed photos.
  std::function<void(const Photos& changed)> after;
};

bool runBatch(QVSflickr& flickr, const QVSflickrSession& session, const Photos& photos, const BatchEdit& edit,
              QVSflickrError* error, Photos* failed) {
  const auto outcome = shapes::batchWriteKeepingFirstError(
      flickr, session, int(photos.size()), [&](int i) -> std::optional<shapes::Write> {
        const QVSflickrPhotoPtr& photo = photos[i];
        if (!photo) return std::nullopt;
        auto values = edit.parameters(photo);
        if (!values) return std::nullopt;
        QVSflickrParameters all{{QStringLiteral("photo_id"), photo->photoID()}};
        all += *values;
        return shapes::Write{edit.method, all};
      });
  Photos failedPhotos, changed;
  for (int i : outcome.failed) failedPhotos.append(photos[i]);
  if (outcome.firstError) qvsflickrSetError(error, *outcome.firstError);
  if (failed) *failed = failedPhotos;
  if (outcome.changed.isEmpty()) return false;

  std::vector<std::pair<QString, QVSflickrJSON>> entries;
  for (qsizetype k = 0; k < outcome.changed.size(); ++k) {
    const QVSflickrPhotoPtr& photo = photos[outcome.changed[k]];
    QVSflickrJSON dictionary = dictionaryOf(photo);
    if (edit.update) edit.update(photo, dictionary, outcome.answers[size_t(k)]);
    photo->setDictionaryRepresentation(dictionary);
    changed.append(photo);
    entries.emplace_back(photo->photoID(), dictionary);
  }
  if (edit.pages) shapes::replaceCachedPhotoEntries(session, entries);
  if (edit.info)
    for (const auto& photo : changed) {
      const QString name = shapes::fileName(QStringLiteral("infoForPhoto%1.xml"), {photo->photoID()});
      if (name.isEmpty()) continue;
      shapes::patchCachedFile(session, name, kInfoAge, [&](QVSflickrJSON& answer) {
        if (!answer.is_object()) return false;
        QVSflickrJSON& entry = answer["photo"];
        if (!entry.is_object()) return false;
        edit.info(entry, photo);
        return true;
      });
    }
  if (edit.after) edit.after(changed);
  return true;
}

// The entry steps, answering false (with the error set) to stop.
bool signedIn(const QVSflickrSession& session, QVSflickrError* error) { return shapes::requireSignIn(session, error); }

void clear(QVSflickrError* error, Photos* failed = nullptr) {
  qvsflickrSetError(error, {});
  if (failed) failed->clear();
}

bool refuse(QVSflickrError* error, const char* key) {
  const QString k = QString::fromLatin1(key);
  qvsflickrSetError(error, QVSflickrError(platform::localizedString(k + QStringLiteral("Text")),
                                          platform::localizedString(k + QStringLiteral("InformativeText"))));
  return false;
}

// A photo has a location when its coordinates are on the globe and it has
// an accuracy.
bool hasLocation(const QVSflickrPhotoPtr& p) {
  return p->latitude() <= 90 && p->latitude() >= -90 && p->longitude() <= 180 && p->longitude() >= -180 &&
         p->locationAccuracy() != 0;
}

QString decimal6(double v) { return QString::asprintf("%f", v); }

// Dates go out in the C locale and the Gregorian calendar, local time.
QString takenText(const QDateTime& date) {
  return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"), QCalendar());
}

cache::Family ownPhotos() {
  cache::Family family;
  family.kind = cache::Kind::OwnPhotos;
  return family;
}

}  // namespace

void splitTags(const QString& text, QStringList* raw, QStringList* clean) {
  QString rest = text;
  while (true) {
    const qsizetype open = rest.indexOf(QLatin1Char('"'));
    const qsizetype close = open < 0 ? -1 : rest.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) break;
    const QString phrase = rest.mid(open + 1, close - open - 1);
    raw->append(phrase);
    QString compact;
    for (const QChar c : phrase)
      if (!c.isSpace()) compact += c;
    clean->append(compact);
    rest.remove(QLatin1Char('"') + phrase + QLatin1Char('"'));
  }
  rest.remove(QLatin1Char('"'));
  for (const QString& piece : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    raw->append(piece);
    clean->append(piece);
  }
}

QVSflickrReturnObjectsContainerPtr deletePhotosFromPhotostream(QVSflickr& flickr, const Photos& photos, quint64 page,
                                                               QVSflickrError* error, Photos* failed) {
  clear(error);
  const QVSflickrSession session = flickr.snapshot();
  if (!shapes::requireRights(session, QVSflickrPrivilegesDelete, error)) return nullptr;
  if (photos.isEmpty()) return std::make_shared<QVSflickrReturnObjectsContainer>();

  static const char* const kPhotoCaches[] = {"infoForPhoto%1.xml",    "groupsAndSetsForPhoto%1.xml",
                                             "galleriesForPhoto%1.xml", "retrieveEXIF%1.xml",
                                             "usersWhoFavoritedPhoto%1-", "domainsForPhoto%1",
                                             "statsForPhoto%1"};
  const auto outcome = shapes::batchWriteKeepingFirstError(
      flickr, session, int(photos.size()), [&](int i) -> std::optional<shapes::Write> {
        const QVSflickrPhotoPtr& photo = photos[i];
        if (!photo) return std::nullopt;
        for (const char* pattern : kPhotoCaches) {
          const QString name = shapes::fileName(QString::fromLatin1(pattern), {photo->photoID()});
          if (!name.isEmpty()) cache::removeAllContaining(session.cacheFolder, name);
        }
        return shapes::Write{QStringLiteral("flickr.photos.delete"),
                             {{QStringLiteral("photo_id"), photo->photoID()}},
                             QVSflickrPrivilegesDelete};
      });
  Photos failedPhotos;
  QStringList deleted;
  for (int i : outcome.failed) failedPhotos.append(photos[i]);
  for (int i : outcome.changed) deleted.append(photos[i]->photoID());
  if (failed) *failed = failedPhotos;
  if (deleted.isEmpty()) {
    if (outcome.firstError) qvsflickrSetError(error, *outcome.firstError);
    return nullptr;
  }
  cache::removeItems(session, ownPhotos(), deleted, std::max<quint64>(page, 1));
  cache::removeAllContaining(session.cacheFolder, QStringLiteral("photosOfPhotoset"));
  cache::removeAllContaining(session.cacheFolder, QStringLiteral("photosOfGroup"));

  // The page of the photostream as it now stands: every content type, every
  // viewer, every safety level, no dates.
  QVSflickrError pageError;
  const QVSflickrReturnObjectsContainerPtr result =
      photosByUser(flickr, session.authorizedUser, 7, 6, {}, {}, {}, {}, 3, page, &pageError);
  // A failure of the deletion itself comes first; the page read's error
  // only when every photo went.
  if (outcome.firstError)
    qvsflickrSetError(error, *outcome.firstError);
  else if (!result)
    qvsflickrSetError(error, pageError.isSet() ? pageError : QVSflickrError::unknownError());
  return result;
}

bool editPhotosWithContentType(QVSflickr& flickr, const Photos& photos, quint64 contentType, QVSflickrError* error,
                               Photos* failed) {
  clear(error);
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  if (photos.isEmpty()) return true;
  if (contentType >= 4) return refuse(error, "qvsflickrEditPhotoWithContentTypeMissingInfo");
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.setContentType");
  edit.parameters = [&](const QVSflickrPhotoPtr&) {
    return std::optional<QVSflickrParameters>({{QStringLiteral("content_type"), QString::number(contentType)}});
  };
  edit.after = [&](const Photos& changed) {
    for (const auto& p : changed) p->setContentType(contentType);
  };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosWithDateTaken(QVSflickr& flickr, const std::optional<Photos>& photos, const QDateTime& dateTaken,
                             const QDateTime& datePosted, QVSflickrError* error, Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  if (!photos || (!dateTaken.isValid() && !datePosted.isValid()))
    return refuse(error, "qvsflickrEditPhotoDatesMissingInfo");
  if (photos->isEmpty()) return true;
  const auto takenFor = [&](const QVSflickrPhotoPtr& p) { return dateTaken.isValid() ? dateTaken : p->dateTaken(); };
  const auto postedFor = [&](const QVSflickrPhotoPtr& p) {
    return datePosted.isValid() ? datePosted : p->dateUpload();
  };
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.setDates");
  edit.parameters = [&](const QVSflickrPhotoPtr& p) -> std::optional<QVSflickrParameters> {
    const QDateTime taken = takenFor(p), posted = postedFor(p);
    if (taken == p->dateTaken() && posted == p->dateUpload()) return std::nullopt;
    QVSflickrParameters values;
    if (posted.isValid()) values.append({QStringLiteral("date_posted"), QString::number(posted.toSecsSinceEpoch())});
    if (taken.isValid()) values.append({QStringLiteral("date_taken"), takenText(taken)});
    return values;
  };
  edit.update = [&](const QVSflickrPhotoPtr& p, QVSflickrJSON& d, const QVSflickrJSON&) {
    const QDateTime taken = takenFor(p), posted = postedFor(p);
    d["dateupload"] = s(posted.isValid() ? QString::number(posted.toSecsSinceEpoch()) : QString());
    d["datetaken"] = s(taken.isValid() ? takenText(taken) : QString());
  };
  edit.pages = true;
  edit.info = [](QVSflickrJSON& info, const QVSflickrPhotoPtr& p) {
    QVSflickrJSON dates = info.contains("dates") && info["dates"].is_object() ? info["dates"] : QVSflickrJSON::object();
    const QVSflickrJSON d = p->dictionaryRepresentation();
    dates["posted"] = s(stringValue(d, "dateupload"));
    dates["taken"] = s(stringValue(d, "datetaken"));
    info["dates"] = dates;
  };
  edit.after = [&](const Photos& changed) {
    for (const auto& p : changed) {
      const QDateTime taken = takenFor(p), posted = postedFor(p);
      p->setDateTaken(taken);
      p->setDateUpload(posted);
    }
  };
  return runBatch(flickr, session, *photos, edit, error, failed);
}

bool editPhotosWithTitle(QVSflickr& flickr, const Photos& photos, const QString& title, const QString& description,
                         QVSflickrError* error, Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  clear(error, failed);
  if (photos.isEmpty()) return true;
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.setMeta");
  edit.parameters = [&](const QVSflickrPhotoPtr& p) -> std::optional<QVSflickrParameters> {
    if (p->title() == title && p->photoDescription() == description) return std::nullopt;
    return QVSflickrParameters{{QStringLiteral("title"), title}, {QStringLiteral("description"), description}};
  };
  edit.update = [&](const QVSflickrPhotoPtr&, QVSflickrJSON& d, const QVSflickrJSON&) {
    d["title"] = s(title);
    d["description"] = {{"_content", s(description)}};
  };
  edit.pages = true;
  edit.info = [&](QVSflickrJSON& info, const QVSflickrPhotoPtr&) {
    info["title"] = {{"_content", s(title)}};
    info["description"] = {{"_content", s(description)}};
  };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosWithViewingPermission(QVSflickr& flickr, const Photos& photos, quint64 viewingPermission,
                                     quint64 commentPermission, quint64 metaPermission, QVSflickrError* error,
                                     Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  if (session.privileges == QVSflickrPrivilegesRead) {
    qvsflickrSetError(error, QVSflickrError::insufficientPermissionsError());
    return false;
  }
  clear(error, failed);
  if (photos.isEmpty()) return true;
  // Sent and listed (public, family, friend); the record's visibility
  // (public, friend, family).
  struct Row {
    const char *isPublic, *isFamily, *isFriend;
    const char *infoPublic, *infoFriend, *infoFamily;
  };
  static const Row rows[] = {{"1", "1", "1", "1", "0", "0"}, {"0", "0", "1", "0", "1", "0"},
                             {"0", "1", "0", "0", "0", "1"}, {"0", "1", "1", "0", "1", "1"},
                             {"0", "0", "0", "0", "0", "0"}, {"1", "1", "1", "1", "0", "0"}};
  const Row* row = viewingPermission >= 1 && viewingPermission <= 6 ? &rows[viewingPermission - 1] : nullptr;
  QVSflickrParameters values;
  if (row)
    values = {{QStringLiteral("is_public"), QString::fromLatin1(row->isPublic)},
              {QStringLiteral("is_family"), QString::fromLatin1(row->isFamily)},
              {QStringLiteral("is_friend"), QString::fromLatin1(row->isFriend)}};
  values += {{QStringLiteral("perm_comment"), QString::number(commentPermission)},
             {QStringLiteral("perm_addmeta"), QString::number(metaPermission)}};
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.setPerms");
  edit.parameters = [&](const QVSflickrPhotoPtr&) { return std::optional<QVSflickrParameters>(values); };
  edit.update = [&](const QVSflickrPhotoPtr&, QVSflickrJSON& d, const QVSflickrJSON& answer) {
    const QVSflickrJSON* payload = json::nonStatContent(answer);
    if (payload && payload->is_object()) {
      for (const char* key : {"secret", "originalsecret"})
        if (payload->contains(key)) d[key] = s(stringValue(*payload, key));
      if (payload->contains("_content")) d["id"] = s(stringValue(*payload, "_content"));
    }
    if (row) {
      d["ispublic"] = row->isPublic;
      d["isfamily"] = row->isFamily;
      d["isfriend"] = row->isFriend;
    }
  };
  edit.pages = true;
  edit.info = [&](QVSflickrJSON& info, const QVSflickrPhotoPtr&) {
    info["visibility"] = row ? QVSflickrJSON{{"ispublic", row->infoPublic},
                                             {"isfriend", row->infoFriend},
                                             {"isfamily", row->infoFamily}}
                             : QVSflickrJSON::object();
    info["permissions"] = {{"permaddmeta", s(QString::number(metaPermission))},
                           {"permcomment", s(QString::number(commentPermission))}};
  };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosWithSafetyLevel(QVSflickr& flickr, const Photos& photos, quint64 safetyLevel, bool hiddenFromSearches,
                               QVSflickrError* error, Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  clear(error, failed);
  if (photos.isEmpty()) return true;
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.setSafetyLevel");
  edit.parameters = [&](const QVSflickrPhotoPtr&) {
    return std::optional<QVSflickrParameters>(
        {{QStringLiteral("safety_level"), QString::number(safetyLevel)},
         {QStringLiteral("hidden"), hiddenFromSearches ? QStringLiteral("1") : QStringLiteral("0")}});
  };
  edit.update = [&](const QVSflickrPhotoPtr& p, QVSflickrJSON& d, const QVSflickrJSON&) {
    p->setSafetyLevel(qint64(safetyLevel));
    d["safety_level"] = s(QString::number(safetyLevel));
  };
  edit.pages = true;
  edit.info = [&](QVSflickrJSON& info, const QVSflickrPhotoPtr&) {
    info["safety_level"] = s(QString::number(safetyLevel));
  };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosWithTags(QVSflickr& flickr, const Photos& photos, const QString& tags, QVSflickrError* error,
                        Photos* failed) {
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  clear(error, failed);
  if (photos.isEmpty()) return true;
  QStringList raw, clean;
  splitTags(tags, &raw, &clean);
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.setTags");
  edit.parameters = [&](const QVSflickrPhotoPtr&) {
    return std::optional<QVSflickrParameters>({{QStringLiteral("tags"), tags}});
  };
  edit.update = [&](const QVSflickrPhotoPtr& p, QVSflickrJSON& d, const QVSflickrJSON&) {
    d["tags"] = s(clean.join(QLatin1Char(' ')));
    p->setTags(raw.join(QLatin1Char(',')));
  };
  edit.pages = true;
  edit.info = [&](QVSflickrJSON& info, const QVSflickrPhotoPtr&) {
    QVSflickrJSON list = QVSflickrJSON::array();
    for (const QString& tag : raw)
      list.push_back({{"id", "someID"},
                      {"author", s(session.userID)},
                      {"raw", s(tag)},
                      {"_content", s(tag)},
                      {"machine_tag", "0"}});
    info["tags"] = {{"tag", list}};
  };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosByRemovingLocation(QVSflickr& flickr, const Photos& photos, QVSflickrError* error, Photos* failed) {
  if (photos.isEmpty()) return true;
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.geo.removeLocation");
  edit.parameters = [](const QVSflickrPhotoPtr& p) -> std::optional<QVSflickrParameters> {
    if (!hasLocation(p)) return std::nullopt;
    return QVSflickrParameters{};
  };
  edit.update = [](const QVSflickrPhotoPtr& p, QVSflickrJSON& d, const QVSflickrJSON&) {
    d["latitude"] = "";
    d["longitude"] = "";
    d["accuracy"] = "";
    p->setLatitude(QVSflickrPhoto::kNoLocation);
    p->setLongitude(QVSflickrPhoto::kNoLocation);
    p->setLocationAccuracy(0);
  };
  edit.pages = true;
  edit.info = [](QVSflickrJSON& info, const QVSflickrPhotoPtr&) { info.erase("location"); };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosWithLatitude(QVSflickr& flickr, const Photos& photos, double latitude, double longitude,
                            quint64 accuracy, QVSflickrError* error, Photos* failed) {
  clear(error, failed);
  if (photos.isEmpty()) return true;
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  if (accuracy < 1 || accuracy > 16 || !(latitude >= -90 && latitude <= 90) ||
      !(longitude >= -180 && longitude <= 180))
    return refuse(error, "qvsflickrEditPhotoLocationMissingInfo");
  const auto micro = [](double v) { return qint64(v * 1000000); };
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.geo.setLocation");
  edit.parameters = [&](const QVSflickrPhotoPtr& p) -> std::optional<QVSflickrParameters> {
    if (micro(p->latitude()) == micro(latitude) && micro(p->longitude()) == micro(longitude) &&
        p->locationAccuracy() == accuracy)
      return std::nullopt;
    return QVSflickrParameters{{QStringLiteral("lat"), decimal6(latitude)},
                               {QStringLiteral("lon"), decimal6(longitude)},
                               {QStringLiteral("accuracy"), QString::number(accuracy)}};
  };
  edit.update = [&](const QVSflickrPhotoPtr& p, QVSflickrJSON& d, const QVSflickrJSON&) {
    d["latitude"] = s(decimal6(latitude));
    d["longitude"] = s(decimal6(longitude));
    d["accuracy"] = s(QString::number(accuracy));
    p->setLatitude(latitude);
    p->setLongitude(longitude);
    p->setLocationAccuracy(accuracy);
  };
  edit.pages = true;
  edit.info = [&](QVSflickrJSON& info, const QVSflickrPhotoPtr&) {
    QVSflickrJSON location =
        info.contains("location") && info["location"].is_object() ? info["location"] : QVSflickrJSON::object();
    location["latitude"] = s(decimal6(latitude));
    location["longitude"] = s(decimal6(longitude));
    location["accuracy"] = s(QString::number(accuracy));
    info["location"] = location;
  };
  return runBatch(flickr, session, photos, edit, error, failed);
}

bool editPhotosWithLicense(QVSflickr& flickr, const Photos& photos, quint64 license, QVSflickrError* error,
                           Photos* failed) {
  clear(error, failed);
  if (photos.isEmpty()) return true;
  const QVSflickrSession session = flickr.snapshot();
  if (!signedIn(session, error)) return false;
  int id = -1;
  for (int l = 0; l <= 6; ++l)
    if (license == (quint64(1) << (l + 1))) id = l;
  if (id < 0) return refuse(error, "qvsflickrEditPhotosWithLicenseWrongLicense");
  const QString idText = QString::number(id);
  BatchEdit edit;
  edit.method = QStringLiteral("flickr.photos.licenses.setLicense");
  edit.parameters = [&](const QVSflickrPhotoPtr& p) -> std::optional<QVSflickrParameters> {
    if (p->license() == license) return std::nullopt;
    return QVSflickrParameters{{QStringLiteral("license_id"), idText}};
  };
  edit.update = [&](const QVSflickrPhotoPtr& p, QVSflickrJSON& d, const QVSflickrJSON&) {
    d["license"] = s(idText);
    p->setLicense(license);
  };
  edit.pages = true;
  edit.info = [&](QVSflickrJSON& info, const QVSflickrPhotoPtr&) { info["license"] = s(idText); };
  return runBatch(flickr, session, photos, edit, error, failed);
}

}  // namespace qvsflickr
