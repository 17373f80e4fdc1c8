/*
 * Encodes the service messages (create, cancelCreation, progress, reply, refused) as archive
 * dictionaries and decodes them strictly. Each decoder builds a Fields reader on the message,
 * reads every expected field through a typed accessor that marks the key as used, then calls
 * finish, which refuses any key nobody read. Checks that depend on a field's value, such as the
 * codec name or the image's shape, come only after finish has succeeded. The first fault sets the
 * caller's Error and the decoder answers nullopt (or false). The encoders write null or leave out
 * the fields the decoders read back as empty or absent.
 */
#include "platform/ipc/video_creation_protocol.h"

#include <QSet>
#include <climits>

#include "platform/ipc/message_channel.h"

namespace platform::ipc {
namespace {

// Empty data goes out as null, and optionalData reads null back as an empty array, so an empty
// bookmark comes back from the other side as empty.
ArchiveValue dataOrNull(const QByteArray& d) { return d.isEmpty() ? ArchiveValue() : ArchiveValue(d); }

// Damaged breaks out of the switch to the shared return, so any value that matches no case also
// encodes as "damaged".
QString reasonName(PhotoLeftOut::Reason reason) {
  switch (reason) {
    case PhotoLeftOut::Reason::Gone: return QStringLiteral("gone");
    case PhotoLeftOut::Reason::TooLarge: return QStringLiteral("tooLarge");
    case PhotoLeftOut::Reason::Damaged: break;
  }
  return QStringLiteral("damaged");
}

// Inverts reasonName by trying each of the three reasons in turn; an unknown name gives nullopt,
// which makes the whole photosNotShown field fail.
std::optional<PhotoLeftOut::Reason> reasonNamed(const QString& name) {
  for (auto reason : {PhotoLeftOut::Reason::Gone, PhotoLeftOut::Reason::Damaged, PhotoLeftOut::Reason::TooLarge})
    if (reasonName(reason) == name) return reason;
  return std::nullopt;
}

// Writes exactly the three keys that errorValue requires (it refuses a dictionary of any other
// size).
ArchiveValue encodeError(const Error& e) {
  return ArchiveDictionary{{QStringLiteral("domain"), e.domain},
                           {QStringLiteral("code"), qint64(e.code)},
                           {QStringLiteral("message"), e.message}};
}

// Reads the fields of one message, each of exactly one type, and refuses a
// message that lacks a field or carries one it does not know.
class Fields {
 public:
  // A wrong type is recorded first, and later faults cannot replace it. "type" is marked as used
  // so that finish does not refuse it as an unknown field.
  Fields(const ArchiveDictionary& m, const QString& type, Error* error)
      : m_(m), type_(type), error_(error) {
    if (messageType(m) != type) fail(QStringLiteral("type"), QStringLiteral("\"%1\"").arg(type));
    used_.insert(QStringLiteral("type"));
  }

  bool ok() const { return ok_; }

  // The key is marked as used even when it is absent, so finish does not report it a second time
  // as unexpected. An absent field fails with "present".
  const ArchiveValue* field(const QString& key) {
    used_.insert(key);
    auto it = m_.find(key);
    if (it == m_.end()) {
      fail(key, QStringLiteral("present"));
      return nullptr;
    }
    return &*it;
  }

  // The typed readers all follow one pattern: a field of the wrong type fails and yields the zero
  // value. Decoders keep reading after a fault; the partly filled result is then dropped by
  // finish.
  QString string(const QString& key) {
    auto v = field(key);
    if (v && !v->string()) fail(key, QStringLiteral("text"));
    return v && v->string() ? *v->string() : QString();
  }
  // Text or null (null reads as empty).
  QString optionalString(const QString& key) {
    auto v = field(key);
    if (v && !v->isNull() && !v->string()) fail(key, QStringLiteral("text or null"));
    return v && v->string() ? *v->string() : QString();
  }
  double real(const QString& key) {
    auto v = field(key);
    if (v && !v->real()) fail(key, QStringLiteral("a float"));
    return v && v->real() ? *v->real() : 0.0;
  }
  qint64 integer(const QString& key) {
    auto v = field(key);
    if (v && !v->integer()) fail(key, QStringLiteral("an integer"));
    return v && v->integer() ? *v->integer() : 0;
  }
  bool boolean(const QString& key) {
    auto v = field(key);
    if (v && !v->boolean()) fail(key, QStringLiteral("a boolean"));
    return v && v->boolean() ? *v->boolean() : false;
  }
  QByteArray optionalData(const QString& key) {
    auto v = field(key);
    if (v && !v->isNull() && !v->data()) fail(key, QStringLiteral("data or null"));
    return v && v->data() ? *v->data() : QByteArray();
  }
  // One element that is not an object of className empties the whole array and fails the field,
  // e.g. a QVSSoundtrack inside "photos".
  ArchiveArray objects(const QString& key, const QString& className) {
    auto v = field(key);
    if (!v) return {};
    if (!v->array()) {
      fail(key, QStringLiteral("an array"));
      return {};
    }
    for (const ArchiveValue& e : *v->array()) {
      if (!e.object() || e.object()->className != className) {
        fail(key, QStringLiteral("an array of %1 objects").arg(className));
        return {};
      }
    }
    return *v->array();
  }
  // A boolean, or no field at all.
  std::optional<bool> optionalBoolean(const QString& key) {
    // An absent key answers nullopt without being marked as used. A present key must be a boolean;
    // anything else, null included, fails.
    if (!m_.contains(key)) return std::nullopt;
    return boolean(key);
  }
  // An array of {"title": text, "path": text, "reason": "gone", "damaged"
  // or "tooLarge"}, or no field at all (read as empty).
  QList<PhotoLeftOut> optionalPhotosLeftOut(const QString& key) {
    // The key is known to be present here, so field returns non-null and v is safe to dereference
    // below.
    if (!m_.contains(key)) return {};
    auto v = field(key);
    const QString expected = QStringLiteral("an array of {title, path, reason}");
    QList<PhotoLeftOut> out;
    if (!v->array()) {
      fail(key, expected);
      return {};
    }
    for (const ArchiveValue& e : *v->array()) {
      const ArchiveDictionary* d = e.dictionary();
      const ArchiveValue title = d ? d->value(QStringLiteral("title")) : ArchiveValue();
      const ArchiveValue path = d ? d->value(QStringLiteral("path")) : ArchiveValue();
      const ArchiveValue reason = d ? d->value(QStringLiteral("reason")) : ArchiveValue();
      const auto why = reason.string() ? reasonNamed(*reason.string()) : std::nullopt;
      // Each entry needs exactly three keys: an extra key, a non-text title or path, or an unknown
      // reason fails the whole field and yields an empty list.
      if (!d || d->size() != 3 || !title.string() || !path.string() || !why) {
        fail(key, expected);
        return {};
      }
      out << PhotoLeftOut{*title.string(), *path.string(), *why};
    }
    return out;
  }
  // Null means no error and is not a fault. A missing key still fails, through field.
  std::optional<Error> optionalError(const QString& key) {
    auto v = field(key);
    if (!v || v->isNull()) return std::nullopt;
    auto e = errorValue(*v);
    if (!e) fail(key, QStringLiteral("an error or null"));
    return e;
  }
  // Unlike optionalError, null is refused here because errorValue needs a dictionary.
  std::optional<Error> error(const QString& key) {
    auto v = field(key);
    if (!v) return std::nullopt;
    auto e = errorValue(*v);
    if (!e) fail(key, QStringLiteral("an error"));
    return e;
  }
  // Answers nullptr for a wrong type. decodeProgress dereferences the result only after finish has
  // succeeded, which rules out both a missing and a non-dictionary image.
  const ArchiveDictionary* dictionary(const QString& key) {
    auto v = field(key);
    if (v && !v->dictionary()) fail(key, QStringLiteral("a dictionary"));
    return v ? v->dictionary() : nullptr;
  }

  // Call after every field was read: refuses fields nobody asked for.
  bool finish() {
    // Returns at once after an earlier fault so that fault stays the one reported. Only the first
    // unread key is named.
    if (!ok_) return false;
    for (auto it = m_.begin(); it != m_.end(); ++it)
      if (!used_.contains(it.key())) {
        fail(it.key(), QStringLiteral("absent"));
        break;
      }
    return ok_;
  }

  // Later faults are ignored, so the caller's Error always describes the first one found.
  void fail(const QString& key, const QString& expected) {
    if (!ok_) return;  // the first fault is the one reported
    ok_ = false;
    setError(error_, QStringLiteral("ipc"), 0,
             QStringLiteral("malformed \"%1\" message: field \"%2\" must be %3")
                 .arg(type_, key, expected));
  }

 private:
  // The code must fit in int because Error stores an int: 2147483648 (2^31) arrives as an integer
  // but is refused.
  static std::optional<Error> errorValue(const ArchiveValue& v) {
    const ArchiveDictionary* d = v.dictionary();
    if (!d || d->size() != 3) return std::nullopt;
    const auto domain = d->value(QStringLiteral("domain"));
    const auto code = d->value(QStringLiteral("code"));
    const auto text = d->value(QStringLiteral("message"));
    if (!domain.string() || !code.integer() || !text.string()) return std::nullopt;
    if (*code.integer() < INT_MIN || *code.integer() > INT_MAX) return std::nullopt;
    return Error{*domain.string(), int(*code.integer()), *text.string()};
  }

  const ArchiveDictionary& m_;
  QString type_;
  Error* error_;
  QSet<QString> used_;
  bool ok_ = true;
};

}  // namespace

// Every key the decoder reads is written, even empty ones (as null), so finish and the presence
// checks accept the message.
ArchiveDictionary encodeCreate(const CreateRequest& r) {
  ArchiveDictionary m{
      {QStringLiteral("type"), message::create},
      {QStringLiteral("photos"), r.photos},
      {QStringLiteral("soundtracks"), r.soundtracks},
      {QStringLiteral("totalVideoDuration"), r.totalVideoDuration},
      {QStringLiteral("totalSoundtrackDuration"), r.totalSoundtrackDuration},
      {QStringLiteral("shouldLoopSoundtrack"), r.shouldLoopSoundtrack},
      {QStringLiteral("durationPerPhoto"), r.durationPerPhoto},
      {QStringLiteral("desiredCodec"), r.desiredCodec.isEmpty() ? ArchiveValue() : ArchiveValue(r.desiredCodec)},
      {QStringLiteral("quality"), r.quality},
      {QStringLiteral("shouldReduceBorders"), r.shouldReduceBorders},
      {QStringLiteral("documentURL"), dataOrNull(r.documentURL)},
      {QStringLiteral("saveURL"), dataOrNull(r.saveURL)},
      {QStringLiteral("temporaryURL"), dataOrNull(r.temporaryURL)},
  };
  // Left out when unset, which optionalBoolean reads back as nullopt. False is sent explicitly and
  // reads back as false.
  if (r.durationBasedOnSoundtrack)
    m.insert(QStringLiteral("durationBasedOnSoundtrack"), *r.durationBasedOnSoundtrack);
  return m;
}

ArchiveDictionary encodeCancelCreation() {
  return ArchiveDictionary{{QStringLiteral("type"), message::cancelCreation}};
}

// A PNG takes precedence over the file type. The image dictionary always has exactly one key,
// which is what decodeProgress requires.
ArchiveDictionary encodeProgress(const ProgressCall& c) {
  ArchiveDictionary image;
  if (!c.imagePng.isEmpty())
    image.insert(QStringLiteral("png"), c.imagePng);
  else
    image.insert(QStringLiteral("fileType"), c.imageFileType);
  return ArchiveDictionary{
      {QStringLiteral("type"), message::progress},
      {QStringLiteral("title"), c.title},
      {QStringLiteral("image"), image},
      {QStringLiteral("determinate"), c.determinate},
      {QStringLiteral("progress"), c.progress},
      {QStringLiteral("total"), c.total},
      {QStringLiteral("timeInterval"), c.timeInterval},
  };
}

ArchiveDictionary encodeReply(const CreateReply& r) {
  ArchiveDictionary m{
      {QStringLiteral("type"), message::reply},
      {QStringLiteral("resultBookmark"), dataOrNull(r.resultBookmark)},
      {QStringLiteral("error"), r.error ? encodeError(*r.error) : ArchiveValue()},
      {QStringLiteral("cancelled"), r.cancelled},
  };
  // Left out when empty; optionalPhotosLeftOut reads an absent field as an empty list.
  if (!r.photosNotShown.isEmpty()) {
    ArchiveArray photos;
    for (const PhotoLeftOut& photo : r.photosNotShown)
      photos << ArchiveValue(ArchiveDictionary{{QStringLiteral("title"), photo.title},
                                               {QStringLiteral("path"), photo.path},
                                               {QStringLiteral("reason"), reasonName(photo.reason)}});
    m.insert(QStringLiteral("photosNotShown"), photos);
  }
  return m;
}

// The refused message carries the error that explains why a message was rejected.
ArchiveDictionary encodeRefused(const Error& error) {
  return ArchiveDictionary{{QStringLiteral("type"), message::refused},
                           {QStringLiteral("error"), encodeError(error)}};
}

// Reads the fields in a fixed order; only the first fault is reported, so a message with several
// faults names the first in this order.
std::optional<CreateRequest> decodeCreate(const ArchiveDictionary& m, Error* error) {
  Fields f(m, message::create, error);
  CreateRequest r;
  r.photos = f.objects(QStringLiteral("photos"), QStringLiteral("QVSPhoto"));
  r.soundtracks = f.objects(QStringLiteral("soundtracks"), QStringLiteral("QVSSoundtrack"));
  r.totalVideoDuration = f.real(QStringLiteral("totalVideoDuration"));
  r.totalSoundtrackDuration = f.real(QStringLiteral("totalSoundtrackDuration"));
  r.shouldLoopSoundtrack = f.boolean(QStringLiteral("shouldLoopSoundtrack"));
  r.durationPerPhoto = f.real(QStringLiteral("durationPerPhoto"));
  r.durationBasedOnSoundtrack = f.optionalBoolean(QStringLiteral("durationBasedOnSoundtrack"));
  r.desiredCodec = f.optionalString(QStringLiteral("desiredCodec"));
  r.quality = f.integer(QStringLiteral("quality"));
  r.shouldReduceBorders = f.boolean(QStringLiteral("shouldReduceBorders"));
  r.documentURL = f.optionalData(QStringLiteral("documentURL"));
  r.saveURL = f.optionalData(QStringLiteral("saveURL"));
  r.temporaryURL = f.optionalData(QStringLiteral("temporaryURL"));
  if (!f.finish()) return std::nullopt;
  // This check runs after finish succeeded, so ok_ is still true and this fault is the one
  // reported. Null reads as empty and is allowed.
  if (!r.desiredCodec.isEmpty() && r.desiredCodec != QLatin1String("h264") &&
      r.desiredCodec != QLatin1String("jpeg")) {
    f.fail(QStringLiteral("desiredCodec"), QStringLiteral("\"h264\", \"jpeg\" or null"));
    return std::nullopt;
  }
  return r;
}

std::optional<ProgressCall> decodeProgress(const ArchiveDictionary& m, Error* error) {
  Fields f(m, message::progress, error);
  ProgressCall c;
  c.title = f.string(QStringLiteral("title"));
  const ArchiveDictionary* image = f.dictionary(QStringLiteral("image"));
  c.determinate = f.boolean(QStringLiteral("determinate"));
  c.progress = f.real(QStringLiteral("progress"));
  c.total = f.real(QStringLiteral("total"));
  c.timeInterval = f.real(QStringLiteral("timeInterval"));
  if (!f.finish()) return std::nullopt;
  // The image must have exactly one key: {"fileType": text}, or {"png": data} no larger than
  // kMaxProgressImageBytes. {"png": ..., "fileType": ...} has size 2 and is refused.
  const bool fileType = image->size() == 1 && image->value(QStringLiteral("fileType")).string();
  const bool png = image->size() == 1 && image->value(QStringLiteral("png")).data() &&
                   image->value(QStringLiteral("png")).data()->size() <= kMaxProgressImageBytes;
  if (!fileType && !png) {
    f.fail(QStringLiteral("image"), QStringLiteral("{\"fileType\": text} or {\"png\": small data}"));
    return std::nullopt;
  }
  if (fileType) c.imageFileType = *image->value(QStringLiteral("fileType")).string();
  if (png) c.imagePng = *image->value(QStringLiteral("png")).data();
  return c;
}

// Missing resultBookmark or error keys fail, even though their values may be null.
std::optional<CreateReply> decodeReply(const ArchiveDictionary& m, Error* error) {
  Fields f(m, message::reply, error);
  CreateReply r;
  r.resultBookmark = f.optionalData(QStringLiteral("resultBookmark"));
  r.error = f.optionalError(QStringLiteral("error"));
  r.cancelled = f.boolean(QStringLiteral("cancelled"));
  r.photosNotShown = f.optionalPhotosLeftOut(QStringLiteral("photosNotShown"));
  if (!f.finish()) return std::nullopt;
  return r;
}

// The answer is the service's reported error. The error parameter is set only when the message
// itself is malformed.
std::optional<Error> decodeRefused(const ArchiveDictionary& m, Error* error) {
  Fields f(m, message::refused, error);
  auto e = f.error(QStringLiteral("error"));
  if (!f.finish()) return std::nullopt;
  return e;
}

// A cancel may carry nothing but its "type"; any other key fails finish.
bool decodeCancelCreation(const ArchiveDictionary& m, Error* error) {
  Fields f(m, message::cancelCreation, error);
  return f.finish();
}

}  // namespace platform::ipc
