#include "platform/archive/keyed_archive.h"

#include <QHash>
#include <QList>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <vector>

namespace platform {
namespace {

const QString kDomain = QStringLiteral("archive");

// Outside input is refused beyond these bounds. A project's settings record
// with thousands of photos stays far below the size; the archiver's own shape
// needs four property-list levels and a handful of object levels.
constexpr qsizetype kMaxArchiveSize = 64 * 1024 * 1024;
constexpr int kMaxPlistDepth = 16;
constexpr int kMaxObjectDepth = 64;
// libplist keeps every object as a node of its own; this keeps its memory in
// the hundreds of megabytes at worst.
constexpr quint64 kMaxObjectCount = 2'000'000;
// Values met when walking the decoded graph, shared objects counted at every
// reference: a settings record of ten thousand photos has some ten thousand.
constexpr quint64 kMaxExpandedValues = 4'000'000;
// References all containers of the file hold together (each one a node of
// its own in libplist, some hundred bytes): twice the objects, as an archive
// lists each object once in its table and once where it is used.
constexpr quint64 kMaxTotalReferences = 2 * kMaxObjectCount;
// When the caller bounds its arrays, the file is bounded alike before
// libplist sees it: every container but the object table holds at most
// maxArrayEntries entries, and the table holds at most this many objects per
// entry (an entry, its class and its few values) beyond a fixed allowance
// for the archive's own objects.
constexpr quint64 kObjectsPerArrayEntry = 4;
constexpr quint64 kObjectAllowance = 4096;

// The bounds of one decoding, from what its caller allows.
struct ArchiveBounds {
  quint64 objects = kMaxObjectCount;
  quint64 references = kMaxTotalReferences;
  std::optional<quint64> containerEntries;

  explicit ArchiveBounds(const ArchiveAllowedClasses& allowed) {
    if (allowed.maxArrayEntries < 0) return;
    containerEntries = quint64(allowed.maxArrayEntries);
    objects = std::min(objects, kObjectsPerArrayEntry * *containerEntries + kObjectAllowance);
    references = std::min(references, 2 * objects);
  }
};

// The plain kinds under the immutable class name that ArchiveAllowedClasses
// uses, with the mutable names a real archiver also writes.
QString canonicalClassName(const QString& name) {
  static const QHash<QString, QString> kMutable = {
      {QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDictionary")},
      {QStringLiteral("NSMutableArray"), QStringLiteral("NSArray")},
      {QStringLiteral("NSMutableString"), QStringLiteral("NSString")},
      {QStringLiteral("NSMutableData"), QStringLiteral("NSData")},
      {QStringLiteral("NSCalendarDate"), QStringLiteral("NSDate")},
  };
  return kMutable.value(name, name);
}

struct PlistDeleter {
  void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---------------------------------------------------------------------------
// Shape check of the binary property list before libplist sees it.
//
// libplist 2.2 parses nested containers recursively and copies a container
// each time it is referenced, so a small file with deep nesting overflows the
// stack and one with shared containers blows up exponentially. This walk reads
// only the trailer, the offset table and the container references, without
// recursion, and refuses such files.

struct BinaryPlistShape {
  const unsigned char* bytes = nullptr;
  quint64 size = 0;
  quint64 offsetSize = 0, refSize = 0, objectCount = 0, topObject = 0, tableOffset = 0;

  bool readUInt(quint64 at, quint64 width, quint64* out) const {
    if (width == 0 || width > 8 || at > size || width > size - at) return false;
    quint64 v = 0;
    for (quint64 i = 0; i < width; ++i) v = (v << 8) | bytes[at + i];
    *out = v;
    return true;
  }

  bool objectOffset(quint64 index, quint64* out) const {
    if (index >= objectCount) return false;
    if (!readUInt(tableOffset + index * offsetSize, offsetSize, out)) return false;
    return *out >= 8 && *out < tableOffset;
  }

  // The element count in an object's marker (or in the integer after it) and
  // where the object's contents start.
  bool elementCount(quint64 offset, quint64* count, quint64* contentAt) const {
    *count = bytes[offset] & 0x0F;
    *contentAt = offset + 1;
    if (*count != 0x0F) return true;
    if (*contentAt >= tableOffset) return false;
    const unsigned char intMarker = bytes[*contentAt];
    if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
    const quint64 width = quint64(1) << (intMarker & 0x0F);
    if (!readUInt(*contentAt + 1, width, count)) return false;
    *contentAt += 1 + width;
    return true;
  }

  // Dictionary keys must be strings without NUL characters: libplist 2.2
  // aborts on an assertion when it hands out such a key.
  bool isPlainKey(quint64 index) const {
    quint64 offset = 0, count = 0, at = 0;
    if (!objectOffset(index, &offset)) return false;
    const unsigned kind = bytes[offset] >> 4;
    if ((kind != 0x5 && kind != 0x6) || !elementCount(offset, &count, &at)) return false;
    const quint64 unit = kind == 0x5 ? 1 : 2;
    if (at > tableOffset || count > (tableOffset - at) / unit) return false;
    if (unit == 1) return std::memchr(bytes + at, 0, count) == nullptr;
    for (quint64 i = 0; i < count; ++i)
      if (bytes[at + 2 * i] == 0 && bytes[at + 2 * i + 1] == 0) return false;
    return true;
  }

  // For a container: its reference count and where the references start.
  // False for a malformed object; *isContainer false for scalars.
  bool containerRefs(quint64 offset, bool* isContainer, quint64* refCount, quint64* refsAt) const {
    const unsigned kind = bytes[offset] >> 4;
    *isContainer = kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
    if (!*isContainer) return true;
    quint64 count = 0, at = 0;
    if (!elementCount(offset, &count, &at)) return false;
    const quint64 refs = kind == 0xD ? count * 2 : count;
    if (count > size || refs > (tableOffset - std::min(at, tableOffset)) / refSize) return false;
    *refCount = refs;
    *refsAt = at;
    return true;
  }
};

// The object under key in the dictionary at offset (a top object), if any.
std::optional<quint64> dictionaryValue(const BinaryPlistShape& s, quint64 offset, const QByteArray& key) {
  bool container = false;
  quint64 refs = 0, at = 0;
  if ((s.bytes[offset] >> 4) != 0xD || !s.containerRefs(offset, &container, &refs, &at)) return std::nullopt;
  for (quint64 k = 0; k < refs / 2; ++k) {
    quint64 keyIndex = 0, keyOffset = 0, count = 0, textAt = 0, value = 0;
    if (!s.readUInt(at + k * s.refSize, s.refSize, &keyIndex) || !s.objectOffset(keyIndex, &keyOffset)) continue;
    if ((s.bytes[keyOffset] >> 4) != 0x5 || !s.elementCount(keyOffset, &count, &textAt)) continue;
    if (count != quint64(key.size()) || textAt > s.tableOffset || count > s.tableOffset - textAt ||
        std::memcmp(s.bytes + textAt, key.constData(), count) != 0)
      continue;
    if (s.readUInt(at + (refs / 2 + k) * s.refSize, s.refSize, &value)) return value;
  }
  return std::nullopt;
}

bool checkBinaryPlistShape(const QByteArray& data, const ArchiveBounds& bounds, Error* error) {
  auto fail = [&](const QString& what) {
    setError(error, kDomain, 1, QStringLiteral("not a keyed archive: %1").arg(what));
    return false;
  };
  // Past a bound the caller set, the archive lists more than it may hold;
  // past the decoder's own, it is damaged or made to harm.
  auto tooMany = [&](const QString& what) {
    if (!bounds.containerEntries) return fail(what);
    setError(error, kDomain, kArchiveTooManyEntries, QStringLiteral("keyed archive holds %1").arg(what));
    return false;
  };
  BinaryPlistShape s;
  s.bytes = reinterpret_cast<const unsigned char*>(data.constData());
  s.size = quint64(data.size());
  if (s.size < 8 + 32 || std::memcmp(s.bytes, "bplist0", 7) != 0)
    return fail(QStringLiteral("no binary property list"));
  const quint64 trailer = s.size - 32;
  s.offsetSize = s.bytes[trailer + 6];
  s.refSize = s.bytes[trailer + 7];
  s.readUInt(trailer + 8, 8, &s.objectCount);
  s.readUInt(trailer + 16, 8, &s.topObject);
  s.readUInt(trailer + 24, 8, &s.tableOffset);
  if (s.offsetSize < 1 || s.offsetSize > 8 || s.refSize < 1 || s.refSize > 8 ||
      s.objectCount == 0 || s.topObject >= s.objectCount || s.tableOffset < 9 ||
      s.tableOffset > trailer || s.objectCount > (trailer - s.tableOffset) / s.offsetSize ||
      s.objectCount > kMaxObjectCount)
    return fail(QStringLiteral("damaged trailer"));
  if (s.objectCount > bounds.objects)
    return tooMany(QStringLiteral("%1 objects, more than %2").arg(s.objectCount).arg(bounds.objects));

  // The object table ("$objects" of the top dictionary) is the one container
  // whose length the caller's bound on entries does not apply to.
  quint64 topOffset = 0;
  if (!s.objectOffset(s.topObject, &topOffset)) return fail(QStringLiteral("damaged top object"));
  const std::optional<quint64> objectTable = dictionaryValue(s, topOffset, QByteArrayLiteral("$objects"));

  // Every reference walked from the top object counts against a budget of
  // twice the references the file holds, so shared containers cannot make the
  // parser's work grow beyond the file's own size.
  quint64 totalRefs = 0;
  std::vector<unsigned char> keyChecked(s.objectCount, 0);
  for (quint64 i = 0; i < s.objectCount; ++i) {
    quint64 offset = 0, refs = 0, at = 0;
    bool container = false;
    if (!s.objectOffset(i, &offset) || !s.containerRefs(offset, &container, &refs, &at))
      return fail(QStringLiteral("damaged object %1").arg(i));
    if (!container) continue;
    totalRefs += refs;
    if (totalRefs > bounds.references)
      return tooMany(QStringLiteral("more than %1 references in all").arg(bounds.references));
    const quint64 entries = (s.bytes[offset] >> 4) == 0xD ? refs / 2 : refs;
    if (bounds.containerEntries && entries > *bounds.containerEntries && i != objectTable)
      return tooMany(QStringLiteral("a container of %1 entries, more than %2").arg(entries).arg(*bounds.containerEntries));
    if ((s.bytes[offset] >> 4) != 0xD) continue;
    for (quint64 k = 0; k < refs / 2; ++k) {
      quint64 key = 0;
      if (!s.readUInt(at + k * s.refSize, s.refSize, &key) || key >= s.objectCount)
        return fail(QStringLiteral("reference out of range"));
      if (keyChecked[key]) continue;
      if (!s.isPlainKey(key)) return fail(QStringLiteral("dictionary key that is no plain string"));
      keyChecked[key] = 1;
    }
  }
  quint64 budget = 2 * totalRefs + 1024;

  // Depth-first with one frame per level, so memory stays bounded by the depth.
  struct Frame {
    quint64 refsAt = 0, refCount = 0, next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](quint64 index) {
    if (budget == 0) return fail(QStringLiteral("too many shared containers"));
    --budget;
    quint64 offset = 0;
    Frame f;
    bool container = false;
    if (!s.objectOffset(index, &offset) || !s.containerRefs(offset, &container, &f.refCount, &f.refsAt))
      return fail(QStringLiteral("damaged object %1").arg(index));
    if (!container) return true;
    if (stack.size() >= size_t(kMaxPlistDepth)) return fail(QStringLiteral("nested too deeply"));
    stack.push_back(f);
    return true;
  };
  if (!enter(s.topObject)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.refCount) {
      stack.pop_back();
      continue;
    }
    quint64 child = 0;
    if (!s.readUInt(f.refsAt + f.next * s.refSize, s.refSize, &child) || child >= s.objectCount)
      return fail(QStringLiteral("reference out of range"));
    ++f.next;
    if (!enter(child)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The same archive as an XML property list (what a standard tool converts a
// binary one to). libplist reads it into the same nodes, so it is bounded
// alike before libplist sees it: how many elements it has (each a node or
// part of one) and how deeply they nest; then it goes through the binary
// form and all of that form's checks.

// An archive of the bounded objects and references, in elements: an object
// is one element or a few, a reference three ("<dict><key>CF$UID</key>
// <integer>n</integer></dict>").
constexpr quint64 kXmlElementsPerItem = 4;
constexpr quint64 kMaxXmlElements = 2 * kMaxObjectCount;
// Every level of the binary form, a reference's own dictionary and its value.
constexpr int kMaxXmlDepth = 2 * kMaxPlistDepth;

bool isXmlPropertyList(const QByteArray& data) {
  QByteArrayView text(data);
  if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
  while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text = text.sliced(1);
  return text.startsWith("<?xml") || text.startsWith("<!DOCTYPE plist") || text.startsWith("<plist");
}

bool checkXmlShape(const QByteArray& data, const ArchiveBounds& bounds, Error* error) {
  const quint64 maxElements = std::min(kMaxXmlElements, kXmlElementsPerItem * (bounds.objects + bounds.references));
  quint64 elements = 0;
  int depth = 0;
  const char* p = data.constData();
  const char* end = p + data.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
    const char* close = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
    if (!close) break;  // libplist refuses it
    if (p + 1 < end && p[1] == '/') {
      --depth;
    } else if (p + 1 < end && p[1] != '?' && p[1] != '!') {
      if (++elements > maxElements) {
        const QString what = QStringLiteral("more than %1 elements").arg(maxElements);
        if (bounds.containerEntries)
          setError(error, kDomain, kArchiveTooManyEntries, QStringLiteral("keyed archive holds %1").arg(what));
        else
          setError(error, kDomain, 1, QStringLiteral("not a keyed archive: %1").arg(what));
        return false;
      }
      if (close[-1] != '/' && ++depth > kMaxXmlDepth) {
        setError(error, kDomain, 1, QStringLiteral("not a keyed archive: nested too deeply"));
        return false;
      }
    }
    p = close + 1;
  }
  return true;
}

// The XML form writes a reference as a dictionary of one entry,
// {"CF$UID": n}, which libplist 2.2 reads as that dictionary: each is made a
// reference again. The nesting is bounded by checkXmlShape().
std::optional<uint64_t> xmlReference(plist_t node) {
  if (plist_get_node_type(node) != PLIST_DICT || plist_dict_get_size(node) != 1) return std::nullopt;
  plist_t value = plist_dict_get_item(node, "CF$UID");
  if (!value || plist_get_node_type(value) != PLIST_UINT) return std::nullopt;
  uint64_t uid = 0;
  plist_get_uint_val(value, &uid);
  return uid;
}

void restoreReferences(plist_t node, int depth) {
  if (depth > kMaxXmlDepth) return;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    const uint32_t size = plist_array_get_size(node);
    for (uint32_t i = 0; i < size; ++i) {
      plist_t item = plist_array_get_item(node, i);
      if (const auto uid = xmlReference(item))
        plist_array_set_item(node, plist_new_uid(*uid), i);
      else
        restoreReferences(item, depth + 1);
    }
  } else if (plist_get_node_type(node) == PLIST_DICT) {
    std::vector<QByteArray> keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      if (!it) break;
      plist_dict_next_item(node, it, &key, &value);
      if (!value) {
        std::free(key);
        break;
      }
      keys.emplace_back(key ? key : "");
      std::free(key);
    }
    std::free(it);
    for (const QByteArray& key : keys) {
      plist_t item = plist_dict_get_item(node, key.constData());
      if (const auto uid = xmlReference(item))
        plist_dict_set_item(node, key.constData(), plist_new_uid(*uid));
      else if (item)
        restoreReferences(item, depth + 1);
    }
  }
}

// The binary form of an XML property list, or nothing (error set).
std::optional<QByteArray> binaryFromXml(const QByteArray& data, const ArchiveBounds& bounds, Error* error) {
  if (!checkXmlShape(data, bounds, error)) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_xml(data.constData(), uint32_t(data.size()), &parsed);
  const PlistPtr root(parsed);
  if (!root) {
    setError(error, kDomain, 1, QStringLiteral("not a keyed archive: unreadable XML property list"));
    return std::nullopt;
  }
  restoreReferences(root.get(), 0);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  if (!bytes || length == 0) {
    setError(error, kDomain, 1, QStringLiteral("not a keyed archive: XML property list without binary form"));
    return std::nullopt;
  }
  QByteArray binary(bytes, qsizetype(length));
  plist_to_bin_free(bytes);
  return binary;
}

// ---------------------------------------------------------------------------
// libplist helpers

std::vector<plist_t> arrayItems(plist_t array) {
  std::vector<plist_t> items;
  plist_array_iter it = nullptr;
  plist_array_new_iter(array, &it);
  if (!it) return items;
  for (;;) {
    plist_t item = nullptr;
    plist_array_next_item(array, it, &item);
    if (!item) break;
    items.push_back(item);
  }
  std::free(it);
  return items;
}

std::vector<std::pair<QString, plist_t>> dictItems(plist_t dict) {
  std::vector<std::pair<QString, plist_t>> items;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  if (!it) return items;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, it, &key, &value);
    if (!value) {
      std::free(key);
      break;
    }
    items.emplace_back(QString::fromUtf8(key ? key : ""), value);
    std::free(key);
  }
  std::free(it);
  return items;
}

QString stringValue(plist_t node) {
  uint64_t length = 0;
  const char* p = plist_get_string_ptr(node, &length);
  return p ? QString::fromUtf8(p, qsizetype(length)) : QString();
}

QByteArray dataValue(plist_t node) {
  uint64_t length = 0;
  const char* p = plist_get_data_ptr(node, &length);
  return p ? QByteArray(p, qsizetype(length)) : QByteArray();
}

std::optional<double> numberValue(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return v;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return double(std::bit_cast<qint64>(v));
    }
    default: return std::nullopt;
  }
}

std::optional<qint64> integerValue(plist_t node) {
  if (plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  uint64_t v = 0;
  plist_get_uint_val(node, &v);
  // libplist 2.2 has no signed integer node: a negative number is the 64-bit
  // two's complement, as the binary format stores it.
  return std::bit_cast<qint64>(v);
}

// The colour components as the platform's archiver writes them: numbers in
// ASCII separated by spaces, usually ending in a NUL byte.
std::optional<QList<double>> colorComponents(const QByteArray& text) {
  QList<double> values;
  const QList<QByteArray> parts = QByteArray(text).replace('\0', ' ').simplified().split(' ');
  for (const QByteArray& part : parts) {
    if (part.isEmpty()) continue;
    bool ok = false;
    // Locale-free; "nan" and "inf" read back, since they are what the writer
    // makes of such components and a colour must never lose its record.
    const double v = part.toDouble(&ok);
    if (!ok) return std::nullopt;
    values.append(v);
  }
  return values;
}

QByteArray colorText(const QList<double>& components) {
  QByteArray text;
  for (double c : components) {
    if (!text.isEmpty()) text += ' ';
    text += QByteArray::number(c, 'g', 17);
  }
  text += '\0';
  return text;
}

// ---------------------------------------------------------------------------
// Writer

class Writer {
 public:
  Writer() : objects_(plist_new_array()) {
    plist_array_append_item(objects_.get(), plist_new_string("$null"));
    count_ = 1;
  }

  PlistPtr finish(uint64_t root) {
    PlistPtr top(plist_new_dict());
    plist_dict_set_item(top.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(100000));
    plist_t topDict = plist_new_dict();
    plist_dict_set_item(topDict, "root", plist_new_uid(root));
    plist_dict_set_item(top.get(), "$top", topDict);
    plist_dict_set_item(top.get(), "$objects", objects_.release());
    return top;
  }

  std::optional<uint64_t> encode(const ArchiveValue& v, Error* error) {
    using T = ArchiveValue::Type;
    switch (v.type()) {
      case T::Null: return 0;
      case T::String: {
        const QString& s = *v.string();
        if (auto it = strings_.constFind(s); it != strings_.cend()) return *it;
        const uint64_t uid = append(plist_new_string(s.toUtf8().constData()));
        strings_.insert(s, uid);
        return uid;
      }
      case T::Integer: return append(plist_new_uint(std::bit_cast<uint64_t>(*v.integer())));
      case T::Real: return append(plist_new_real(*v.real()));
      case T::Bool: return append(plist_new_bool(*v.boolean() ? 1 : 0));
      case T::Data:
        return append(plist_new_data(v.data()->constData(), uint64_t(v.data()->size())));
      case T::Date: {
        plist_t dict = objectDict(QStringLiteral("NSDate"), {QStringLiteral("NSDate")});
        plist_dict_set_item(dict, "NS.time", plist_new_real(v.date()->secondsSinceReferenceDate));
        return append(dict);
      }
      case T::Color: {
        // Device RGB, the colour space our colours live in. The archiver
        // leaves alpha out when it is 1.
        const RGBColor& c = *v.color();
        QList<double> components{c.red, c.green, c.blue};
        if (c.alpha != 1) components.append(c.alpha);
        const QByteArray text = colorText(components);
        plist_t dict = objectDict(QStringLiteral("NSColor"), {QStringLiteral("NSColor")});
        plist_dict_set_item(dict, "NSColorSpace", plist_new_uint(2));
        plist_dict_set_item(dict, "NSRGB", plist_new_data(text.constData(), uint64_t(text.size())));
        return append(dict);
      }
      case T::Array: {
        plist_t refs = plist_new_array();
        PlistPtr guard(refs);
        for (const ArchiveValue& item : *v.array()) {
          auto uid = encode(item, error);
          if (!uid) return std::nullopt;
          plist_array_append_item(refs, plist_new_uid(*uid));
        }
        plist_t dict = objectDict(QStringLiteral("NSArray"), {QStringLiteral("NSArray")});
        plist_dict_set_item(dict, "NS.objects", guard.release());
        return append(dict);
      }
      case T::Dictionary: {
        plist_t keys = plist_new_array();
        PlistPtr keysGuard(keys);
        plist_t values = plist_new_array();
        PlistPtr valuesGuard(values);
        const ArchiveDictionary& d = *v.dictionary();
        for (auto it = d.cbegin(); it != d.cend(); ++it) {
          auto key = encode(ArchiveValue(it.key()), error);
          auto value = encode(it.value(), error);
          if (!key || !value) return std::nullopt;
          plist_array_append_item(keys, plist_new_uid(*key));
          plist_array_append_item(values, plist_new_uid(*value));
        }
        plist_t dict = objectDict(QStringLiteral("NSDictionary"), {QStringLiteral("NSDictionary")});
        plist_dict_set_item(dict, "NS.keys", keysGuard.release());
        plist_dict_set_item(dict, "NS.objects", valuesGuard.release());
        return append(dict);
      }
      case T::Object: {
        const ArchiveObject& o = *v.object();
        if (o.className.isEmpty() || o.className.startsWith('$')) {
          setError(error, kDomain, 2, QStringLiteral("cannot archive a class named \"%1\"").arg(o.className));
          return std::nullopt;
        }
        PlistPtr dict(objectDict(o.className, {o.className}));
        for (auto it = o.fields.cbegin(); it != o.fields.cend(); ++it) {
          // Keys starting with "$" belong to the archiver; a field of that
          // name is written with one more "$", as the platform's archiver does.
          const QString key = it.key().startsWith('$') ? QLatin1Char('$') + it.key() : it.key();
          auto uid = encode(it.value(), error);
          if (!uid) return std::nullopt;
          plist_dict_set_item(dict.get(), key.toUtf8().constData(), plist_new_uid(*uid));
        }
        return append(dict.release());
      }
    }
    return std::nullopt;
  }

 private:
  uint64_t append(plist_t node) {
    plist_array_append_item(objects_.get(), node);
    return count_++;
  }

  // A new object dictionary whose "$class" refers to the (shared) class entry.
  plist_t objectDict(const QString& className, QStringList classes) {
    uint64_t classUid = 0;
    if (auto it = classes_.constFind(className); it != classes_.cend()) {
      classUid = *it;
    } else {
      plist_t entry = plist_new_dict();
      plist_dict_set_item(entry, "$classname", plist_new_string(className.toUtf8().constData()));
      plist_t chain = plist_new_array();
      classes.append(QStringLiteral("NSObject"));
      for (const QString& c : classes) plist_array_append_item(chain, plist_new_string(c.toUtf8().constData()));
      plist_dict_set_item(entry, "$classes", chain);
      classUid = append(entry);
      classes_.insert(className, classUid);
    }
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid));
    return dict;
  }

  PlistPtr objects_;
  uint64_t count_ = 0;
  QHash<QString, uint64_t> strings_;
  QHash<QString, uint64_t> classes_;
};

// ---------------------------------------------------------------------------
// Reader

class Reader {
 public:
  Reader(std::vector<plist_t> objects, const ArchiveAllowedClasses& allowed, Error* error)
      : objects_(std::move(objects)),
        allowed_(allowed),
        error_(error),
        state_(objects_.size(), State::New),
        values_(objects_.size()),
        weights_(objects_.size(), 1) {}

  std::optional<ArchiveValue> decodeRef(plist_t uidNode, int depth) {
    if (plist_get_node_type(uidNode) != PLIST_UID) return fail(QStringLiteral("expected an object reference"));
    uint64_t uid = 0;
    plist_get_uid_val(uidNode, &uid);
    return decodeUid(uid, depth);
  }

 private:
  enum class State : unsigned char { New, InProgress, Done };

  std::nullopt_t fail(const QString& what) {
    if (error_ && !error_->isSet()) setError(error_, kDomain, 3, QStringLiteral("damaged keyed archive: %1").arg(what));
    return std::nullopt;
  }
  std::nullopt_t tooMany(quint64 entries) {
    if (error_ && !error_->isSet())
      setError(error_, kDomain, kArchiveTooManyEntries,
               QStringLiteral("keyed archive holds an array of %1 entries, more than %2")
                   .arg(entries)
                   .arg(allowed_.maxArrayEntries));
    return std::nullopt;
  }
  std::nullopt_t refuse(const QString& className) {
    if (error_ && !error_->isSet())
      setError(error_, kDomain, 4, QStringLiteral("keyed archive holds the class \"%1\", which is not allowed here").arg(className));
    return std::nullopt;
  }

  bool allowed(const QString& canonical) const { return allowed_.classNames.contains(canonical); }

  // Sets lastWeight_ to the size of the returned value with every shared
  // object counted each time it is referenced: what a reader walking the
  // value meets. Shared objects are decoded once, but a graph that shares
  // them so often that walking it would never end is refused.
  std::optional<ArchiveValue> decodeUid(uint64_t uid, int depth) {
    lastWeight_ = 1;
    if (uid == 0) return ArchiveValue();  // "$null"
    if (uid >= objects_.size()) return fail(QStringLiteral("reference %1 out of range").arg(uid));
    switch (state_[uid]) {
      case State::Done: lastWeight_ = weights_[uid]; return values_[uid];  // shared object
      case State::InProgress: return fail(QStringLiteral("object %1 refers to itself").arg(uid));
      case State::New: break;
    }
    if (depth > kMaxObjectDepth) return fail(QStringLiteral("objects nested too deeply"));
    state_[uid] = State::InProgress;
    auto value = decodeObject(objects_[uid], depth);
    if (!value) return std::nullopt;
    if (lastWeight_ > kMaxExpandedValues) return fail(QStringLiteral("objects shared too often"));
    state_[uid] = State::Done;
    values_[uid] = *value;
    weights_[uid] = lastWeight_;
    return value;
  }

  // Adds the weight of the value decodeRef just returned.
  void addChildWeight(quint64* total) const { *total = std::min(*total + lastWeight_, kMaxExpandedValues + 1); }

  std::optional<ArchiveValue> decodeObject(plist_t node, int depth) {
    lastWeight_ = 1;
    switch (plist_get_node_type(node)) {
      case PLIST_STRING:
        if (!allowed(QStringLiteral("NSString"))) return refuse(QStringLiteral("NSString"));
        return ArchiveValue(stringValue(node));
      case PLIST_UINT:
        if (!allowed(QStringLiteral("NSNumber"))) return refuse(QStringLiteral("NSNumber"));
        return ArchiveValue(*integerValue(node));
      case PLIST_REAL:
        if (!allowed(QStringLiteral("NSNumber"))) return refuse(QStringLiteral("NSNumber"));
        return ArchiveValue(*numberValue(node));
      case PLIST_BOOLEAN: {
        if (!allowed(QStringLiteral("NSNumber"))) return refuse(QStringLiteral("NSNumber"));
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return ArchiveValue(b != 0);
      }
      case PLIST_DATA:
        if (!allowed(QStringLiteral("NSData"))) return refuse(QStringLiteral("NSData"));
        return ArchiveValue(dataValue(node));
      case PLIST_DICT: return decodeClassed(node, depth);
      default: return fail(QStringLiteral("unexpected value in the object table"));
    }
  }

  std::optional<QString> className(plist_t objectDict) {
    plist_t classRef = plist_dict_get_item(objectDict, "$class");
    if (!classRef || plist_get_node_type(classRef) != PLIST_UID) return fail(QStringLiteral("object without class"));
    uint64_t uid = 0;
    plist_get_uid_val(classRef, &uid);
    if (uid == 0 || uid >= objects_.size()) return fail(QStringLiteral("class reference out of range"));
    plist_t entry = objects_[uid];
    plist_t name = plist_get_node_type(entry) == PLIST_DICT ? plist_dict_get_item(entry, "$classname") : nullptr;
    if (!name || plist_get_node_type(name) != PLIST_STRING) return fail(QStringLiteral("damaged class entry"));
    return stringValue(name);
  }

  // A child stored inline in an object's dictionary (not by reference).
  static plist_t inlineItem(plist_t dict, const char* key, plist_type type) {
    plist_t item = plist_dict_get_item(dict, key);
    return item && plist_get_node_type(item) == type ? item : nullptr;
  }

  std::optional<ArchiveValue> decodeClassed(plist_t dict, int depth) {
    auto name = className(dict);
    if (!name) return std::nullopt;
    const QString canonical = canonicalClassName(*name);
    if (!allowed(canonical)) return refuse(*name);

    if (canonical == QLatin1String("NSDictionary")) {
      plist_t keys = inlineItem(dict, "NS.keys", PLIST_ARRAY);
      plist_t values = inlineItem(dict, "NS.objects", PLIST_ARRAY);
      if (!keys || !values) return fail(QStringLiteral("dictionary without keys or objects"));
      const auto keyRefs = arrayItems(keys);
      const auto valueRefs = arrayItems(values);
      if (keyRefs.size() != valueRefs.size()) return fail(QStringLiteral("dictionary keys and objects differ in number"));
      ArchiveDictionary result;
      quint64 total = 1;
      for (size_t i = 0; i < keyRefs.size(); ++i) {
        auto key = decodeRef(keyRefs[i], depth + 1);
        if (!key) return std::nullopt;
        if (!key->string()) return fail(QStringLiteral("dictionary key is not a string"));
        auto value = decodeRef(valueRefs[i], depth + 1);
        if (!value) return std::nullopt;
        addChildWeight(&total);
        result.insert(*key->string(), *value);
      }
      lastWeight_ = total;
      return ArchiveValue(std::move(result));
    }
    if (canonical == QLatin1String("NSArray")) {
      plist_t values = inlineItem(dict, "NS.objects", PLIST_ARRAY);
      if (!values) return fail(QStringLiteral("array without objects"));
      // Refused before a single entry is decoded: a small archive may list
      // one shared object a million times.
      if (allowed_.maxArrayEntries >= 0 && plist_array_get_size(values) > quint64(allowed_.maxArrayEntries))
        return tooMany(plist_array_get_size(values));
      ArchiveArray result;
      quint64 total = 1;
      for (plist_t ref : arrayItems(values)) {
        auto value = decodeRef(ref, depth + 1);
        if (!value) return std::nullopt;
        addChildWeight(&total);
        result.append(*value);
      }
      lastWeight_ = total;
      return ArchiveValue(std::move(result));
    }
    if (canonical == QLatin1String("NSString")) {
      plist_t s = inlineItem(dict, "NS.string", PLIST_STRING);
      if (!s) return fail(QStringLiteral("string object without text"));
      return ArchiveValue(stringValue(s));
    }
    if (canonical == QLatin1String("NSData")) {
      plist_t d = inlineItem(dict, "NS.data", PLIST_DATA);
      if (!d) return fail(QStringLiteral("data object without bytes"));
      return ArchiveValue(dataValue(d));
    }
    if (canonical == QLatin1String("NSDate")) {
      plist_t t = plist_dict_get_item(dict, "NS.time");
      auto seconds = t ? numberValue(t) : std::nullopt;
      if (!seconds) return fail(QStringLiteral("date without time"));
      return ArchiveValue(ArchiveDate{*seconds});
    }
    if (canonical == QLatin1String("NSNumber")) return fail(QStringLiteral("number stored as an object"));
    if (canonical == QLatin1String("NSColor")) return decodeColor(dict);
    return decodeRecord(*name, dict, depth);
  }

  // Calibrated (1) and device (2) RGB, and the two grey spaces (3, 4) that an
  // archive of a grey colour may hold; both RGB forms read as our device RGB.
  std::optional<ArchiveValue> decodeColor(plist_t dict) {
    plist_t spaceNode = inlineItem(dict, "NSColorSpace", PLIST_UINT);
    if (!spaceNode) return fail(QStringLiteral("colour without colour space"));
    const qint64 space = *integerValue(spaceNode);
    const bool rgb = space == 1 || space == 2;
    const bool grey = space == 3 || space == 4;
    if (!rgb && !grey) return fail(QStringLiteral("colour in the unsupported colour space %1").arg(space));
    plist_t text = inlineItem(dict, rgb ? "NSRGB" : "NSWhite", PLIST_DATA);
    auto c = text ? colorComponents(dataValue(text)) : std::nullopt;
    const qsizetype needed = rgb ? 3 : 1;
    if (!c || c->size() < needed || c->size() > needed + 1) return fail(QStringLiteral("damaged colour components"));
    RGBColor color;
    if (rgb) {
      color = RGBColor{c->at(0), c->at(1), c->at(2), c->size() > 3 ? c->at(3) : 1.0};
    } else {
      color = RGBColor{c->at(0), c->at(0), c->at(0), c->size() > 1 ? c->at(1) : 1.0};
    }
    return ArchiveValue(color);
  }

  // A record class: every key but "$class" is a field. encodeObject:forKey:
  // stores a reference; encodeInt64:forKey:, encodeDouble:forKey: and
  // encodeBool:forKey: store the number in place.
  std::optional<ArchiveValue> decodeRecord(const QString& name, plist_t dict, int depth) {
    ArchiveObject object;
    object.className = name;
    quint64 total = 1;
    for (const auto& [storedKey, item] : dictItems(dict)) {
      // "$class" and any other key of the archiver's own are no fields; a
      // field whose name starts with "$" is stored with one more "$".
      if (storedKey.startsWith(QLatin1String("$")) && !storedKey.startsWith(QLatin1String("$$"))) continue;
      const QString key = storedKey.startsWith(QLatin1String("$$")) ? storedKey.mid(1) : storedKey;
      std::optional<ArchiveValue> value;
      switch (plist_get_node_type(item)) {
        case PLIST_UID: value = decodeRef(item, depth + 1); break;
        case PLIST_UINT: value = ArchiveValue(*integerValue(item)); break;
        case PLIST_REAL: value = ArchiveValue(*numberValue(item)); break;
        case PLIST_BOOLEAN: {
          uint8_t b = 0;
          plist_get_bool_val(item, &b);
          value = ArchiveValue(b != 0);
          break;
        }
        case PLIST_DATA: value = ArchiveValue(dataValue(item)); break;
        default: return fail(QStringLiteral("field \"%1\" of %2 has an unexpected kind").arg(key, name));
      }
      if (!value) return std::nullopt;
      if (plist_get_node_type(item) == PLIST_UID)
        addChildWeight(&total);
      else
        total += 1;
      object.fields.insert(key, *value);
    }
    lastWeight_ = total;
    return ArchiveValue(std::move(object));
  }

  std::vector<plist_t> objects_;
  const ArchiveAllowedClasses& allowed_;
  Error* error_;
  std::vector<State> state_;
  std::vector<ArchiveValue> values_;
  std::vector<quint64> weights_;
  quint64 lastWeight_ = 1;
};

}  // namespace

ArchiveAllowedClasses ArchiveAllowedClasses::plainValues() {
  return ArchiveAllowedClasses{{QStringLiteral("NSDictionary"), QStringLiteral("NSArray"),
                                QStringLiteral("NSString"), QStringLiteral("NSNumber"),
                                QStringLiteral("NSData"), QStringLiteral("NSDate"),
                                QStringLiteral("NSColor")}};
}

ArchiveAllowedClasses ArchiveAllowedClasses::with(const QString& className) const {
  ArchiveAllowedClasses result = *this;
  result.classNames.insert(className);
  return result;
}

QByteArray archivedData(const ArchiveValue& root, Error* error) {
  Writer writer;
  auto rootUid = writer.encode(root, error);
  if (!rootUid) return {};
  PlistPtr top = writer.finish(*rootUid);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(top.get(), &bytes, &length);
  if (!bytes || length == 0) {
    setError(error, kDomain, 5, QStringLiteral("plist_to_bin failed"));
    return {};
  }
  QByteArray data(bytes, qsizetype(length));
  plist_to_bin_free(bytes);
  return data;
}

std::optional<ArchiveValue> unarchivedValue(const QByteArray& data,
                                            const ArchiveAllowedClasses& allowed, Error* error) {
  if (data.size() > kMaxArchiveSize) {
    setError(error, kDomain, 1, QStringLiteral("keyed archive too large (%1 bytes)").arg(data.size()));
    return std::nullopt;
  }
  const ArchiveBounds bounds(allowed);
  if (isXmlPropertyList(data)) {
    const std::optional<QByteArray> binary = binaryFromXml(data, bounds, error);
    if (!binary || isXmlPropertyList(*binary)) return std::nullopt;
    return unarchivedValue(*binary, allowed, error);
  }
  if (!checkBinaryPlistShape(data, bounds, error)) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
  PlistPtr root(parsed);
  auto fail = [&](const QString& what) {
    setError(error, kDomain, 1, QStringLiteral("not a keyed archive: %1").arg(what));
    return std::nullopt;
  };
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
    return fail(QStringLiteral("unreadable property list"));
  plist_t archiver = plist_dict_get_item(root.get(), "$archiver");
  if (!archiver || plist_get_node_type(archiver) != PLIST_STRING ||
      stringValue(archiver) != QLatin1String("NSKeyedArchiver"))
    return fail(QStringLiteral("no keyed archiver"));
  plist_t objectsNode = plist_dict_get_item(root.get(), "$objects");
  plist_t top = plist_dict_get_item(root.get(), "$top");
  if (!objectsNode || plist_get_node_type(objectsNode) != PLIST_ARRAY || !top ||
      plist_get_node_type(top) != PLIST_DICT)
    return fail(QStringLiteral("no object table"));
  std::vector<plist_t> objects = arrayItems(objectsNode);
  if (objects.empty() || plist_get_node_type(objects[0]) != PLIST_STRING ||
      stringValue(objects[0]) != QLatin1String("$null"))
    return fail(QStringLiteral("object table does not start with $null"));
  plist_t rootRef = plist_dict_get_item(top, "root");
  if (!rootRef) return fail(QStringLiteral("no root object"));

  Error local;
  Reader reader(std::move(objects), allowed, &local);
  auto value = reader.decodeRef(rootRef, 0);
  if (!value) {
    if (error) *error = local;
    return std::nullopt;
  }
  return value;
}

}  // namespace platform
