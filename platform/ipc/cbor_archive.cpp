/*
 * Converts ArchiveValue trees to CBOR and back. toCbor walks a value recursively and gives each
 * kind a single CBOR form, with dates, colours and objects wrapped in the private tags. Decoding
 * goes the other way in two steps: archiveValueFromCbor parses the bytes with Qt's reader and
 * checks that exactly one item fills them, then a Decoder walks the parsed QCborValue. The Decoder
 * refuses anything outside those forms and records the first problem in the caller's Error. Depth
 * is counted on the way down so that deeply nested input cannot recurse without bound.
 */
#include "platform/ipc/cbor_archive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>

namespace platform::ipc {
namespace {

QCborValue toCbor(const ArchiveValue& v) {
  using T = ArchiveValue::Type;
  switch (v.type()) {
    case T::Null: return QCborValue(nullptr);
    case T::String: return QCborValue(*v.string());
    case T::Integer: return QCborValue(*v.integer());
    case T::Real: return QCborValue(*v.real());
    case T::Bool: return QCborValue(*v.boolean());
    case T::Data: return QCborValue(*v.data());
    case T::Date:
      return QCborValue(QCborTag(kCborTagDate), QCborValue(v.date()->secondsSinceReferenceDate));
    case T::Color: {
      const RGBColor& c = *v.color();
      return QCborValue(QCborTag(kCborTagColor), QCborArray{c.red, c.green, c.blue, c.alpha});
    }
    case T::Array: {
      QCborArray a;
      for (const ArchiveValue& e : *v.array()) a.append(toCbor(e));
      return a;
    }
    case T::Dictionary: {
      QCborMap m;
      const ArchiveDictionary& d = *v.dictionary();
      for (auto it = d.begin(); it != d.end(); ++it) m.insert(it.key(), toCbor(it.value()));
      return m;
    }
    case T::Object: {
      const ArchiveObject& o = *v.object();
      QCborMap fields;
      for (auto it = o.fields.begin(); it != o.fields.end(); ++it)
        fields.insert(it.key(), toCbor(it.value()));
      return QCborValue(QCborTag(kCborTagObject), QCborArray{o.className, fields});
    }
  }
  // Reached only for a type the switch does not name; such a value is written as null.
  return QCborValue(nullptr);
}

struct Decoder {
  Error* error;

  // Returns false so a caller can report the problem and bail out in one expression. Every refusal
  // text begins with "malformed message".
  bool fail(const QString& text) {
    setError(error, QStringLiteral("ipc"), 0, QStringLiteral("malformed message: %1").arg(text));
    return false;
  }

  // Takes the depth of the map itself; its values are decoded one level deeper. For example, a map
  // at depth 31 holding a map makes that inner map depth 32, which is still accepted.
  std::optional<ArchiveDictionary> map(const QCborValue& c, int depth) {
    ArchiveDictionary d;
    const QCborMap m = c.toMap();
    // QCborMap keeps duplicate keys as separate entries; a peer that sends
    // one key twice is refused rather than having one of them win.
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (!it.key().isString()) {
        fail(QStringLiteral("a map key is not text"));
        return std::nullopt;
      }
      const QString key = it.key().toString();
      if (d.contains(key)) {
        fail(QStringLiteral("the key \"%1\" appears twice").arg(key));
        return std::nullopt;
      }
      auto value = decode(it.value(), depth + 1);
      if (!value) return std::nullopt;
      d.insert(key, std::move(*value));
    }
    return d;
  }

  // Depth counts containers from the top item at 0. A value reached through 33 arrays, maps or
  // objects sits at depth 33 and is refused.
  std::optional<ArchiveValue> decode(const QCborValue& c, int depth) {
    if (depth > kMaxCborDepth) {
      fail(QStringLiteral("nested deeper than %1 levels").arg(kMaxCborDepth));
      return std::nullopt;
    }
    switch (c.type()) {
      case QCborValue::Null: return ArchiveValue();
      case QCborValue::String: return ArchiveValue(c.toString());
      // CBOR integers come back as Integer and floats as Real, so 1 and 1.0 stay distinct kinds
      // after a round trip.
      case QCborValue::Integer: return ArchiveValue(c.toInteger());
      case QCborValue::Double: return ArchiveValue(c.toDouble());
      case QCborValue::False: return ArchiveValue(false);
      case QCborValue::True: return ArchiveValue(true);
      case QCborValue::ByteArray: return ArchiveValue(c.toByteArray());
      case QCborValue::Array: {
        ArchiveArray a;
        const QCborArray arr = c.toArray();
        a.reserve(arr.size());
        for (const QCborValue& e : arr) {
          auto v = decode(e, depth + 1);
          if (!v) return std::nullopt;
          a.append(std::move(*v));
        }
        return ArchiveValue(std::move(a));
      }
      case QCborValue::Map: {
        auto d = map(c, depth);
        if (!d) return std::nullopt;
        return ArchiveValue(std::move(*d));
      }
      case QCborValue::Tag: {
        const quint64 tag = quint64(c.tag());
        const QCborValue inner = c.taggedValue();
        if (tag == kCborTagDate) {
          // A date whose content is not a float falls out of the switch to the "wrong content"
          // refusal below.
          if (!inner.isDouble()) break;
          return ArchiveValue(ArchiveDate{inner.toDouble()});
        }
        if (tag == kCborTagColor) {
          const QCborArray a = inner.toArray();
          // toArray gives an empty array for a non-array, so the size test alone would refuse it;
          // the isArray test states the rule plainly.
          if (!inner.isArray() || a.size() != 4) break;
          for (const QCborValue& e : a)
            if (!e.isDouble()) return fail(QStringLiteral("a colour component is not a float")), std::nullopt;
          return ArchiveValue(RGBColor{a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()});
        }
        if (tag == kCborTagObject) {
          const QCborArray a = inner.toArray();
          if (!inner.isArray() || a.size() != 2 || !a[0].isString() || !a[1].isMap()) break;
          // The fields map is decoded one level below the tag, so its values sit two levels below
          // the object. An object therefore uses two levels of the depth budget.
          auto fields = map(a[1], depth + 1);
          if (!fields) return std::nullopt;
          return ArchiveValue(ArchiveObject{a[0].toString(), std::move(*fields)});
        }
        fail(QStringLiteral("unknown tag %1").arg(tag));
        return std::nullopt;
      }
      default:
        fail(QStringLiteral("an item of CBOR type %1 has no meaning here").arg(int(c.type())));
        return std::nullopt;
    }
    // Reached by the break of any recognised tag whose content has the wrong shape.
    fail(QStringLiteral("a tagged item has the wrong content"));
    return std::nullopt;
  }
};

}  // namespace

QByteArray cborFromArchiveValue(const ArchiveValue& value) { return toCbor(value).toCbor(); }

std::optional<ArchiveValue> archiveValueFromCbor(const QByteArray& data, Error* error) {
  QCborStreamReader reader(data);
  const QCborValue c = QCborValue::fromCbor(reader);
  // Covers truncated or ill-formed bytes; the reader's own error code is passed on as the error
  // code.
  if (reader.lastError() != QCborError::NoError) {
    setError(error, QStringLiteral("ipc"), int(reader.lastError().c),
             QStringLiteral("malformed message: %1").arg(reader.lastError().toString()));
    return std::nullopt;
  }
  // Exactly one item must fill the data. A valid item followed by 3 extra bytes is refused as "3
  // bytes after the item".
  if (reader.currentOffset() != data.size()) {
    setError(error, QStringLiteral("ipc"), 0,
             QStringLiteral("malformed message: %1 bytes after the item")
                 .arg(data.size() - reader.currentOffset()));
    return std::nullopt;
  }
  return Decoder{error}.decode(c, 0);
}

}  // namespace platform::ipc
