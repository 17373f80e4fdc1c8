// Groups as a whole: a group's information, search by text, the groups of a
// user, and joining, asking to join and leaving, which keep the account's
// cached group list in step.
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrCommunitySupport.h"
#include "flickr/QVSflickrOperationShapes.h"

namespace qvsflickr {
namespace {

using community::clearError;
using community::fail;
using community::fileName;
using community::number;
using community::text;
using json::contentOfKey;
using json::integerValue;
using json::stringValue;

// Age used for a user's group list, both when groupsOfUser reads it and when join and leave patch
// or test the account's own list.
constexpr double kGroupListAge = 172800.0;

// Missing or negative values become 0.
quint64 unsignedValue(const QVSflickrJSON& object, const char* key) {
  return quint64(std::max<qint64>(0, integerValue(object, key, 0)));
}
// The integer inside {"_content": n}.
quint64 contentNumber(const QVSflickrJSON& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return 0;
  const QVSflickrJSON& value = object[key];
  if (value.is_object()) return unsignedValue(value, "_content");
  return quint64(std::max<qint64>(0, integerValue(value, qint64(0))));
}
// False when the parent is not an object or lacks the key; otherwise the key's value is read as a
// boolean.
bool flag(const QVSflickrJSON& object, const char* key) {
  return object.is_object() && object.contains(key) && json::boolValue(object[key]);
}

// Same pattern and user ID as the groupsOfUser file for the own account, so join and leave test
// and patch the file that read fills.
std::optional<QString> ownListName(const QVSflickrSession& s) {
  return fileName(QStringLiteral("groupsOfUser%1.xml"), {s.userID});
}

// Whether a cached group list holds the group (by "nsid").
bool listHolds(const QVSflickrJSON& answer, const QString& groupID) {
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  if (!payload || !payload->is_object()) return false;
  const auto list = payload->find("group");
  if (list == payload->end() || !list->is_array()) return false;
  for (const QVSflickrJSON& entry : *list)
    if (entry.is_object() && stringValue(entry, "nsid") == groupID) return true;
  return false;
}

// Appended to both the search and the user-list requests.
const QVSflickrParameters kListExtras{{QStringLiteral("extras"), QStringLiteral("privacy,restrictions")}};

}  // namespace

// A null answer gives null, but a missing or malformed payload gives an empty container with page,
// pages and total all 0.
QVSflickrReturnObjectsContainerPtr groupsByParsingResponse(const QVSflickrJSON* answer) {
  if (!answer) return nullptr;
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  QList<QVSflickrObjectPtr> groups;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  if (payload && payload->is_object()) {
    container->setPage(unsignedValue(*payload, "page"));
    container->setPages(unsignedValue(*payload, "pages"));
    container->setTotal(unsignedValue(*payload, "total"));
    const auto list = payload->find("group");
    if (list != payload->end() && list->is_array()) {
      for (const QVSflickrJSON& entry : *list) {
        if (!entry.is_object()) continue;
        auto group = std::make_shared<QVSflickrGroup>();
        // Entries may name the group by "nsid" or "id" and its title by "name" or "title"; the
        // first non-empty one is used.
        QString groupID = stringValue(entry, "nsid");
        if (groupID.isEmpty()) groupID = stringValue(entry, "id");
        group->setGroupID(groupID);
        QString title = stringValue(entry, "name");
        if (title.isEmpty()) title = stringValue(entry, "title");
        group->setGroupTitle(title);
        group->setAuthorizedUserIsAdmin(flag(entry, "admin"));
        group->setNumberOfItems(unsignedValue(entry, "photos"));
        group->setIconserver(stringValue(entry, "iconserver"));
        group->setIconfarm(stringValue(entry, "iconfarm"));
        groups.append(group);
      }
    }
  }
  container->setObjects(groups);
  // On a single page the server's total is replaced by the count of parsed groups, e.g. total 12
  // with 10 object entries gives 10.
  if (container->pages() == 1) container->setTotal(quint64(groups.size()));
  return container;
}

bool retrieveAndSetInfoForGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  const QString groupID = group ? group->groupID() : QString();
  const auto name = fileName(QStringLiteral("infoForGroup%1.xml"), {groupID});
  if (!name)
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrRetrieveAndSetInfoForGroupMissingInfo")));
  clearError(error);
  const shapes::CachedRead read{QStringLiteral("flickr.groups.getInfo"), {{QStringLiteral("group_id"), groupID}},
                                *name, 259200.0};
  const auto answer = shapes::cachedRead(flickr, s, read, error);
  if (!answer) return false;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // An answer without an object payload is a failure and leaves the group unchanged.
  if (!payload || !payload->is_object()) return fail(error, QVSflickrError::unknownError());
  group->setGroupTitle(contentOfKey(*payload, "name").value_or(QString()));
  group->setGroupDescription(contentOfKey(*payload, "description").value_or(QString()));
  group->setRulesString(contentOfKey(*payload, "rules").value_or(QString()));
  group->setMemberCount(contentNumber(*payload, "members"));
  group->setNumberOfItems(contentNumber(*payload, "pool_count"));
  group->setTopicCount(contentNumber(*payload, "topic_count"));
  group->setPrivacy(contentNumber(*payload, "privacy"));
  group->setIsModerated(flag(*payload, "ispoolmoderated"));
  group->setAuthorizedUserIsAdmin(flag(*payload, "is_admin"));
  // Without "restrictions" an empty object is used, so each allowance below reads false.
  const QVSflickrJSON restrictions =
      payload->contains("restrictions") ? (*payload)["restrictions"] : QVSflickrJSON::object();
  group->setAllowsPhotos(flag(restrictions, "photos_ok"));
  group->setAllowsVideos(flag(restrictions, "videos_ok"));
  group->setAllowsImages(flag(restrictions, "images_ok"));
  group->setAllowsScreenshots(flag(restrictions, "screens_ok"));
  group->setAllowsArt(flag(restrictions, "art_ok"));
  group->setAllowsSafeContent(flag(restrictions, "safe_ok"));
  group->setAllowsModerateContent(flag(restrictions, "moderate_ok"));
  group->setAllowsRestrictedContent(flag(restrictions, "restricted_ok"));
  return true;
}

QVSflickrReturnObjectsContainerPtr groupsWithText(QVSflickr& flickr, const QString& searchText, quint64 page,
                                                  QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // Empty text is refused before a cache name is built or a request sent.
  if (searchText.isEmpty()) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrFindGroupsMissingInfo")));
    return nullptr;
  }
  clearError(error);
  // The text enters the file name as its MD5, so any search text gives a fixed-form name, one per
  // text and page.
  const auto name = fileName(QStringLiteral("findGroups%1-%2.xml"),
                             {QVSflickr::_md5OfString(searchText), QString::number(page)});
  QVSflickrParameters parameters{{QStringLiteral("text"), searchText},
                                 {QStringLiteral("per_page"), QStringLiteral("500")},
                                 {QStringLiteral("page"), QString::number(page)}};
  parameters += kListExtras;
  const shapes::CachedRead read{QStringLiteral("flickr.groups.search"), parameters, name.value_or(QString()), 86400.0};
  return shapes::cachedRead(flickr, s, read, error,
                            [](const QVSflickrJSON& answer) { return groupsByParsingResponse(&answer); });
}

QVSflickrReturnObjectsContainerPtr groupsOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user,
                                                QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // A null user means the authorized user; with neither, the ID is empty.
  const QVSflickrUserPtr subject = user ? user : s.authorizedUser;
  const QString userID = subject ? subject->userID() : QString();
  const auto name = fileName(QStringLiteral("groupsOfUser%1.xml"), {userID});
  if (!name) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrGroupsOfUserMissingInfo")));
    return nullptr;
  }
  clearError(error);
  // Own lists use the pools method without user_id; any other user's groups come from the public
  // list with user_id. Either way only page 1 of 400 is asked for.
  const bool own = !s.userID.isEmpty() && userID == s.userID;
  QVSflickrParameters parameters{{QStringLiteral("page"), QStringLiteral("1")},
                                 {QStringLiteral("per_page"), QStringLiteral("400")}};
  parameters += kListExtras;
  if (!own) parameters.append({QStringLiteral("user_id"), userID});
  const shapes::CachedRead read{
      own ? QStringLiteral("flickr.groups.pools.getGroups") : QStringLiteral("flickr.people.getPublicGroups"),
      parameters, *name, kGroupListAge};
  return shapes::cachedRead(flickr, s, read, error,
                            [](const QVSflickrJSON& answer) { return groupsByParsingResponse(&answer); });
}

bool joinGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, bool acceptRules, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireSignIn(s, error)) return false;
  if (!group || group->groupID().isEmpty())
    return fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrJoinGroupMissingInfo")));
  clearError(error);
  // The cached own list is patched only after the join succeeds.
  if (!community::send(flickr, s, QStringLiteral("flickr.groups.join"),
                       {{QStringLiteral("group_id"), group->groupID()},
                        {QStringLiteral("accept_rules"), acceptRules ? QStringLiteral("1") : QStringLiteral("0")}},
                       error, "POST"))
    return false;
  const auto list = ownListName(s);
  // With no cached own list there is nothing to patch, and the join still counts as success.
  if (!list) return true;
  auto cached = cache::read(s.cacheFolder, *list, kGroupListAge);
  if (!cached) return true;
  if (QVSflickrJSON* payload = community::payloadOf(*cached)) {
    QVSflickrJSON& groups = community::arrayIn(*payload, "group");
    // Fields come from the passed group object; the group is appended without a check for an entry
    // already holding its ID.
    groups.push_back(QVSflickrJSON{{"admin", false},
                                   {"nsid", text(group->groupID())},
                                   {"id", text(group->groupID())},
                                   {"name", text(group->groupTitle())},
                                   {"privacy", number(qint64(group->privacy()))},
                                   {"photos", number(qint64(group->numberOfItems()))},
                                   {"iconserver", text(group->iconserver())},
                                   {"iconfarm", text(group->iconfarm())}});
    (*payload)["total"] = number(qint64(groups.size()));
    cache::write(s.cacheFolder, *list, *cached);
  }
  return true;
}

bool requestToJoinGroupByInvitationOnly(QVSflickr& flickr, const QVSflickrGroupPtr& group, const QString& message,
                                        bool acceptRules, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireSignIn(s, error)) return false;
  // A message of only spaces counts as missing.
  if (!group || group->groupID().isEmpty() || message.trimmed().isEmpty())
    return fail(error, community::keyedError(QStringLiteral("qvsflickrJoinGroupRequestMissingInfo"),
                                             QStringLiteral("qvsflickrJoinGroupRequestMissingInfoInformativeText")));
  if (const auto list = ownListName(s)) {
    const auto cached = cache::read(s.cacheFolder, *list, kGroupListAge);
    // The check uses the cached list only; with no cached list the request is always sent.
    if (cached && listHolds(*cached, group->groupID())) return true;  // already a member
  }
  return community::send(flickr, s, QStringLiteral("flickr.groups.joinRequest"),
                         {{QStringLiteral("group_id"), group->groupID()},
                          {QStringLiteral("accept_rules"), acceptRules ? QStringLiteral("1") : QStringLiteral("0")},
                          {QStringLiteral("message"), message}},
                         error, "POST")
      .has_value();
}

bool leaveGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group, bool deletePhotos, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireSignIn(s, error)) return false;
  if (!group || group->groupID().isEmpty())
    return fail(error, community::keyedError(QStringLiteral("qvsflickrLeaveGroupMissingInfo"),
                                             QStringLiteral("qvsflickrLeaveGroupMissingInfoInformativeText")));
  const auto list = ownListName(s);
  // With no cached own list the leave is always sent, since membership can't be checked.
  std::optional<QVSflickrJSON> cached = list ? cache::read(s.cacheFolder, *list, kGroupListAge) : std::nullopt;
  // A cached list without the group ends with success and no request.
  if (cached && !listHolds(*cached, group->groupID())) return true;  // not a member
  if (!community::send(flickr, s, QStringLiteral("flickr.groups.leave"),
                       {{QStringLiteral("group_id"), group->groupID()},
                        {QStringLiteral("delete_photos"), deletePhotos ? QStringLiteral("1") : QStringLiteral("0")}},
                       error, "POST"))
    return false;
  if (!cached) return true;
  QVSflickrJSON* payload = community::payloadOf(*cached);
  bool removed = false;
  if (payload) {
    QVSflickrJSON& groups = community::arrayIn(*payload, "group");
    // Removal matches on "id", while the membership test above matches on "nsid".
    for (auto it = groups.begin(); it != groups.end(); ++it) {
      if (it->is_object() && stringValue(*it, "id") == group->groupID()) {
        groups.erase(it);
        removed = true;
        break;
      }
    }
    if (removed) (*payload)["total"] = number(qint64(groups.size()));
  }
  // When the cached entry wasn't found by "id", the file is dropped rather than left stale, so the
  // next read refetches it.
  if (removed)
    cache::write(s.cacheFolder, *list, *cached);
  else
    cache::removeAllContaining(s.cacheFolder, *list);
  return true;
}

}  // namespace qvsflickr
