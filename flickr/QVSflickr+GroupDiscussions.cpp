// A group's discussions (topics and replies, read and written) and its
// member list by member type. The writes patch the cached topic or reply
// list, so the next read shows them.
#include "flickr/QVSflickrCommunityOperations.h"
#include "flickr/QVSflickrCommunitySupport.h"
#include "flickr/QVSflickrOperationShapes.h"

namespace qvsflickr {
namespace {

using community::clearError;
using community::content;
using community::fail;
using community::fileName;
using community::text;
using json::contentOfKey;
using json::integerValue;
using json::stringValue;

// Maximum cache age passed to every topic and reply list read here, including the reads that patch
// a list after a write, so a patch only touches a list that a normal read would still accept.
constexpr double kDiscussionAge = 86400.0;

// Builds a two-key error whose second key is the title plus "InformativeText", e.g.
// "qvsflickrGroupTopicsMissingInfo" gives "qvsflickrGroupTopicsMissingInfoInformativeText".
QVSflickrError keyed(const char* title) {
  return community::keyedError(QString::fromLatin1(title), QString::fromLatin1(title) + QStringLiteral("InformativeText"));
}

// The account's rights as the discussion writes test them: any but
// read-only (writes), above write (deletions; a client never authorized
// counts as above).
bool rightsAllow(const QVSflickrSession& s, bool deleting, QVSflickrError* error) {
  // Both tests rest on the numeric order of the privilege values, not on a list of named levels.
  const bool allowed = deleting ? s.privileges > QVSflickrPrivilegesWrite : s.privileges != QVSflickrPrivilegesRead;
  // The error is filled here, so each caller only returns null or false when this gives false.
  if (!allowed) fail(error, QVSflickrError::insufficientPermissionsError());
  return allowed;
}

// 2 member, 4 moderator, 8 administrator, from a "role" text.
quint64 memberTypeOfRole(const QVSflickrJSON& entry) {
  // A missing or empty role falls through both tests and counts as a plain member.
  const QString role = stringValue(entry, "role");
  // "admin" is tested before "moderator", so a role naming both gives administrator; the match
  // ignores case, so "Admin" and "administrator" both count.
  if (role.contains(QLatin1String("admin"), Qt::CaseInsensitive)) return QVSflickrGroupAdministrator;
  if (role.contains(QLatin1String("moderator"), Qt::CaseInsensitive)) return QVSflickrGroupModerator;
  return QVSflickrGroupMember;
}

// Wraps a full list as page 1 of 1 with total equal to its size; the discussion reads fetch one
// page of up to 500 and ignore the caller's page.
QVSflickrReturnObjectsContainerPtr onePage(const QList<QVSflickrObjectPtr>& objects) {
  auto container = std::make_shared<QVSflickrReturnObjectsContainer>();
  container->setPage(1);
  container->setPages(1);
  container->setTotal(quint64(objects.size()));
  container->setObjects(objects);
  return container;
}

// Entries that are not objects are skipped, and a payload without an array under `key` gives an
// empty one-page container rather than null, so the caller always gets a container once parsing
// runs.
template <class Make>
QVSflickrReturnObjectsContainerPtr listOf(const QVSflickrJSON& answer, const char* key, Make make) {
  QList<QVSflickrObjectPtr> records;
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  if (payload && payload->is_object()) {
    const auto list = payload->find(key);
    if (list != payload->end() && list->is_array())
      for (const QVSflickrJSON& entry : *list)
        if (entry.is_object()) records.append(make(entry));
  }
  return onePage(records);
}

// Author fields for entries that writes push into cached lists, under the same keys the list
// parsers read; with no authorized user the name is an empty text.
QVSflickrJSON userTexts(const QVSflickrSession& s) {
  return {{"author", text(s.userID)},
          {"authorname", text(s.authorizedUser ? s.authorizedUser->username() : QString())}};
}

}  // namespace

// The page argument is unused: the request is always page 1 with 500 per page, and the cache file
// is named by group alone.
QVSflickrReturnObjectsContainerPtr groupDiscussionTopics(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                                         quint64 /*page*/, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  const QString groupID = group ? group->groupID() : QString();
  const auto name = fileName(QStringLiteral("groupTopic%1.xml"), {groupID});
  // A failure of fileName is reported as missing information, and no request is sent.
  if (!name) {
    fail(error, keyed("qvsflickrGroupTopicsMissingInfo"));
    return nullptr;
  }
  // Cleared before the read so a successful read leaves no earlier error behind.
  clearError(error);
  const shapes::CachedRead read{QStringLiteral("flickr.groups.discuss.topics.getList"),
                                {{QStringLiteral("group_id"), groupID},
                                 {QStringLiteral("per_page"), QStringLiteral("500")},
                                 {QStringLiteral("page"), QStringLiteral("1")}},
                                *name,
                                kDiscussionAge};
  // Topic entries carry no group ID, so the one asked for is stamped on each topic.
  return shapes::cachedRead(flickr, s, read, error, [&groupID](const QVSflickrJSON& answer) {
    return listOf(answer, "topic", [&groupID](const QVSflickrJSON& entry) {
      auto topic = std::make_shared<QVSflickrGroupTopic>();
      topic->setTopicID(stringValue(entry, "id"));
      topic->setGroupID(groupID);
      topic->setTitle(stringValue(entry, "subject"));
      topic->setMessage(contentOfKey(entry, "message").value_or(QString()));
      topic->setAuthorID(stringValue(entry, "author"));
      topic->setAuthorname(stringValue(entry, "authorname"));
      topic->setIconserver(stringValue(entry, "iconserver"));
      topic->setIconfarm(stringValue(entry, "iconfarm"));
      // A negative or missing reply count becomes 0 instead of wrapping to a huge unsigned number.
      topic->setNumberOfReplies(quint64(std::max<qint64>(0, integerValue(entry, "count_replies", 0))));
      topic->setMemberType(memberTypeOfRole(entry));
      topic->setDateOfLastReply(community::unixDate(entry, "datelastpost"));
      topic->setDatePosted(community::unixDate(entry, "datecreate"));
      return topic;
    });
  });
}

// Same shape as the topic read: page ignored, page 1 of 500 requested, one cache file per topic
// ID.
QVSflickrReturnObjectsContainerPtr repliesToGroupDiscussionTopic(QVSflickr& flickr,
                                                                 const QVSflickrGroupTopicPtr& topic, quint64 /*page*/,
                                                                 QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  const QString topicID = topic ? topic->topicID() : QString();
  const auto name = fileName(QStringLiteral("groupTopicReplies%1.xml"), {topicID});
  if (!name) {
    fail(error, keyed("qvsflickrGroupTopicsRepliesMissingInfo"));
    return nullptr;
  }
  clearError(error);
  const shapes::CachedRead read{QStringLiteral("flickr.groups.discuss.replies.getList"),
                                {{QStringLiteral("topic_id"), topicID},
                                 {QStringLiteral("per_page"), QStringLiteral("500")},
                                 {QStringLiteral("page"), QStringLiteral("1")}},
                                *name,
                                kDiscussionAge};
  // Reply entries carry no group ID, so every reply takes it from the passed topic.
  const QString groupID = topic->groupID();
  return shapes::cachedRead(flickr, s, read, error, [&](const QVSflickrJSON& answer) {
    return listOf(answer, "reply", [&](const QVSflickrJSON& entry) {
      auto reply = std::make_shared<QVSflickrGroupTopicReply>();
      reply->setTopicID(topicID);
      reply->setGroupID(groupID);
      reply->setReplyID(stringValue(entry, "id"));
      reply->setMessage(contentOfKey(entry, "message").value_or(QString()));
      reply->setAuthorID(stringValue(entry, "author"));
      reply->setAuthorname(stringValue(entry, "authorname"));
      reply->setMemberType(memberTypeOfRole(entry));
      reply->setIconserver(stringValue(entry, "iconserver"));
      reply->setIconfarm(stringValue(entry, "iconfarm"));
      reply->setDatePosted(community::unixDate(entry, "datecreate"));
      return reply;
    });
  });
}

// The rights test runs first, so a read-only account gets the permissions error even when the
// group, subject or message is missing.
QVSflickrGroupTopicPtr editGroupByAddingTopic(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                              const QString& subject, const QString& message,
                                              QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!rightsAllow(s, false, error)) return nullptr;
  const QString groupID = group ? group->groupID() : QString();
  const auto name = fileName(QStringLiteral("groupTopic%1.xml"), {groupID});
  // Empty subject or message is refused before any request is sent.
  if (!name || subject.isEmpty() || message.isEmpty()) {
    fail(error, keyed("qvsflickrGroupTopicsRepliesMissingInfo"));
    return nullptr;
  }
  clearError(error);
  const auto answer = community::send(flickr, s, QStringLiteral("flickr.groups.discuss.topics.add"),
                                      {{QStringLiteral("group_id"), groupID},
                                       {QStringLiteral("subject"), subject},
                                       {QStringLiteral("message"), message}},
                                      error, "POST");
  // No answer means the post did not succeed; the cached list and the caller get nothing.
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // The new topic's ID is read from the answer; with no usable payload it stays empty, and the
  // topic is still cached and returned.
  const QString topicID = payload ? stringValue(*payload, "id") : QString();
  // Cut to whole seconds so the unix text stored in the cache and the dates on the returned topic
  // name the same instant.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());

  // Only a list still young enough to be read is patched; with none, the next read fetches the
  // list, which then holds the topic from the server.
  if (auto cached = cache::read(s.cacheFolder, *name, kDiscussionAge)) {
    if (QVSflickrJSON* listPayload = community::payloadOf(*cached)) {
      // Same keys as the topic parser reads, with the message wrapped by content() so contentOfKey
      // finds it; the next read therefore shows the new topic with 0 replies.
      QVSflickrJSON entry{{"id", text(topicID)}, {"subject", text(subject)}, {"message", content(message)}};
      entry.update(userTexts(s));
      entry["count_replies"] = "0";
      entry["datelastpost"] = community::unixNowText(now);
      entry["datecreate"] = community::unixNowText(now);
      community::arrayIn(*listPayload, "topic").push_back(entry);
      cache::write(s.cacheFolder, *name, *cached);
    }
  }
  // Built from the inputs and the session, not parsed from the answer; member type and icon fields
  // are left unset.
  auto topic = std::make_shared<QVSflickrGroupTopic>();
  topic->setTopicID(topicID);
  topic->setGroupID(groupID);
  topic->setTitle(subject);
  topic->setMessage(message);
  topic->setAuthorID(s.userID);
  topic->setAuthorname(s.authorizedUser ? s.authorizedUser->username() : QString());
  topic->setNumberOfReplies(0);
  topic->setDateOfLastReply(now);
  topic->setDatePosted(now);
  return topic;
}

QVSflickrGroupTopicReplyPtr editGroupTopicByAddingReply(QVSflickr& flickr, const QVSflickrGroupTopicPtr& topic,
                                                        const QString& message, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // As with topics, rights are checked before the topic and message.
  if (!rightsAllow(s, false, error)) return nullptr;
  const QString topicID = topic ? topic->topicID() : QString();
  const auto name = fileName(QStringLiteral("groupTopicReplies%1.xml"), {topicID});
  if (!name || message.isEmpty()) {
    fail(error, keyed("qvsflickrGroupTopicsAddReplyMissingInfo"));
    return nullptr;
  }
  clearError(error);
  const auto answer = community::send(flickr, s, QStringLiteral("flickr.groups.discuss.replies.add"),
                                      {{QStringLiteral("topic_id"), topicID}, {QStringLiteral("message"), message}},
                                      error, "POST");
  if (!answer) return nullptr;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  const QString replyID = payload ? stringValue(*payload, "id") : QString();
  const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
  // Patches the cached reply list the same way, so the reply shows on the next read without a
  // fetch.
  if (auto cached = cache::read(s.cacheFolder, *name, kDiscussionAge)) {
    if (QVSflickrJSON* listPayload = community::payloadOf(*cached)) {
      // Keys match what the reply parser reads; member type and icons are not set, so the cached
      // entry reads back as a plain member.
      QVSflickrJSON entry{{"id", text(replyID)}, {"message", content(message)}};
      entry.update(userTexts(s));
      entry["datecreate"] = community::unixNowText(now);
      community::arrayIn(*listPayload, "reply").push_back(entry);
      cache::write(s.cacheFolder, *name, *cached);
    }
  }
  auto reply = std::make_shared<QVSflickrGroupTopicReply>();
  reply->setReplyID(replyID);
  reply->setTopicID(topicID);
  // Assumes a non-null topic; a null one already gives an empty topic ID here.
  reply->setGroupID(topic->groupID());
  reply->setMessage(message);
  reply->setAuthorID(s.userID);
  reply->setAuthorname(s.authorizedUser ? s.authorizedUser->username() : QString());
  reply->setDatePosted(now);
  return reply;
}

namespace {

// Applies `edit` to the cached reply `replyID` (false: remove it); a list
// without it is deleted so that the next read fetches it fresh.
void patchReply(const QVSflickrSession& s, const QString& name, const QString& replyID,
                const std::function<bool(QVSflickrJSON& entry)>& edit) {
  // Read with the same age as a normal read, so only a list a read would still use is patched.
  auto cached = cache::read(s.cacheFolder, name, kDiscussionAge);
  if (!cached) return;
  QVSflickrJSON* payload = community::payloadOf(*cached);
  if (payload) {
    QVSflickrJSON& replies = community::arrayIn(*payload, "reply");
    for (auto it = replies.begin(); it != replies.end(); ++it) {
      if (!it->is_object() || stringValue(*it, "id") != replyID) continue;
      // The erase is followed by a write and a return, so the erased iterator is never advanced.
      if (!edit(*it)) replies.erase(it);
      cache::write(s.cacheFolder, name, *cached);
      return;
    }
  }
  // Also reached when the cached file has no usable payload; removing it forces the next read to
  // fetch.
  cache::removeAllContaining(s.cacheFolder, name);
}

}  // namespace

// The reply is matched in the cache by its old ID, and its message is changed in the passed object
// only after the post succeeds.
bool editGroupDiscussionTopicReply(QVSflickr& flickr, const QVSflickrGroupTopicReplyPtr& reply,
                                   const QVSflickrGroupTopicPtr& topic, const QString& message,
                                   QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  if (!rightsAllow(s, false, error)) return false;
  const QString topicID = topic ? topic->topicID() : QString();
  const QString replyID = reply ? reply->replyID() : QString();
  const auto name = fileName(QStringLiteral("groupTopicReplies%1.xml"), {topicID});
  // A null reply gives an empty replyID and fails here, so the later reply->message() and
  // reply->setMessage() calls only run on a non-null reply.
  if (!name || replyID.isEmpty() || message.isEmpty())
    return fail(error, keyed("qvsflickrGroupTopicsEditReplyMissingInfo"));
  // An unchanged message counts as success with no request and no error change.
  if (message == reply->message()) return true;
  clearError(error);
  const auto answer = community::send(
      flickr, s, QStringLiteral("flickr.groups.discuss.replies.edit"),
      {{QStringLiteral("message"), message}, {QStringLiteral("topic_id"), topicID}, {QStringLiteral("reply_id"), replyID}},
      error, "POST");
  if (!answer) return false;
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  // The answer may carry a new ID for the reply; when it is absent or empty the old ID is kept.
  // E.g. reply "72" answered with id "75": the entry found by "72" is rewritten with "75".
  QString newID = payload && payload->is_object() ? stringValue(*payload, "id") : QString();
  if (newID.isEmpty()) newID = replyID;
  patchReply(s, *name, replyID, [&](QVSflickrJSON& entry) {
    entry["message"] = content(message);
    entry["id"] = text(newID);
    return true;
  });
  reply->setMessage(message);
  return true;
}

bool deleteGroupDiscussionTopicReply(QVSflickr& flickr, const QVSflickrGroupTopicReplyPtr& reply,
                                     const QVSflickrGroupTopicPtr& topic, QVSflickrError* error) {
  const QVSflickrSession s = flickr.snapshot();
  // Deleting needs rights above write, not just any but read-only.
  if (!rightsAllow(s, true, error)) return false;
  const QString topicID = topic ? topic->topicID() : QString();
  const QString replyID = reply ? reply->replyID() : QString();
  const auto name = fileName(QStringLiteral("groupTopicReplies%1.xml"), {topicID});
  if (!name || replyID.isEmpty()) return fail(error, keyed("qvsflickrGroupTopicsDeleteReplyMissingInfo"));
  clearError(error);
  if (!community::send(flickr, s, QStringLiteral("flickr.groups.discuss.replies.delete"),
                       {{QStringLiteral("topic_id"), topicID}, {QStringLiteral("reply_id"), replyID}}, error, "POST"))
    return false;
  // An edit that returns false removes the reply from the cached list.
  patchReply(s, *name, replyID, [](QVSflickrJSON&) { return false; });
  return true;
}

QVSflickrReturnObjectsContainerPtr membersOfGroup(QVSflickr& flickr, const QVSflickrGroupPtr& group,
                                                  quint64 memberType, quint64 page, QVSflickrError* error) {
  // Page 0 is taken as page 1, so both share one cache file.
  if (page == 0) page = 1;
  const QVSflickrSession s = flickr.snapshot();
  if (!shapes::requireSignIn(s, error)) return nullptr;
  const QString groupID = group ? group->groupID() : QString();
  // The name holds group, page and member type, e.g. group "G", page 2, type 6 gives
  // "membersOfGroupG-2,6.xml", so each filter and page is cached apart.
  const auto name = fileName(QStringLiteral("membersOfGroup%1-%2,%3.xml"),
                             {groupID, QString::number(page), QString::number(memberType)});
  if (!name) {
    fail(error, QVSflickrError::missingInfo(QStringLiteral("qvsflickrMembersOfGroupMissingInfo")));
    return nullptr;
  }
  clearError(error);
  QStringList types;
  // Bits map to request codes: administrator "4", moderator "3", member "2". E.g. 12
  // (administrator and moderator) gives "4,3"; 0, or no known bit, falls back to all three.
  if (memberType & QVSflickrGroupAdministrator) types.append(QStringLiteral("4"));
  if (memberType & QVSflickrGroupModerator) types.append(QStringLiteral("3"));
  if (memberType & QVSflickrGroupMember) types.append(QStringLiteral("2"));
  const QString memberTypes = types.isEmpty() ? QStringLiteral("2,3,4") : types.join(QLatin1Char(','));
  const shapes::CachedRead read{QStringLiteral("flickr.groups.members.getList"),
                                {{QStringLiteral("group_id"), groupID},
                                 {QStringLiteral("per_page"), QStringLiteral("500")},
                                 {QStringLiteral("page"), QString::number(page)},
                                 {QStringLiteral("membertypes"), memberTypes}},
                                *name,
                                172800.0};
  // Copied from the snapshot for the parser.
  const QString webBase = s.settings.webBase;
  return shapes::cachedRead(flickr, s, read, error, [&webBase](const QVSflickrJSON& answer) {
    return contactsByParsingResponse(&answer, webBase);
  });
}

}  // namespace qvsflickr
