/*
 * Reads nlohmann ordered_json answers tolerantly and writes them back out. Each reader checks the
 * value's type before converting, and on a mismatch it yields an empty text, a shared null value
 * or the caller's fallback. The payload lookups rely on ordered_json keeping insertion order.
 * dumpAnswer serialises with an explicit stack instead of recursion, so nesting depth costs heap
 * rather than call stack.
 */
#include "flickr/QVSflickrJSON.h"

#include <cmath>
#include <vector>

namespace qvsflickr::json {

// Keys are scanned in insertion order, so {"stat":"ok","photos":{...}} yields the photos value. An
// object without stat yields its first key.
const QVSflickrJSON* nonStatContent(const QVSflickrJSON& answer) {
  if (!answer.is_object()) return nullptr;
  for (auto it = answer.begin(); it != answer.end(); ++it)
    if (it.key() != "stat") return &it.value();
  return nullptr;
}

QVSflickrJSON* nonStatContent(QVSflickrJSON& answer) {
  if (!answer.is_object()) return nullptr;
  for (auto it = answer.begin(); it != answer.end(); ++it)
    if (it.key() != "stat") return &it.value();
  return nullptr;
}

QString nonStatContentKey(const QVSflickrJSON& answer) {
  if (!answer.is_object()) return {};
  for (auto it = answer.begin(); it != answer.end(); ++it)
    if (it.key() != "stat") return fromStdString(it.key());
  return {};
}

const QVSflickrJSON& member(const QVSflickrJSON& object, const char* key) {
  // The function-local static gives missing keys a null value whose reference stays valid after
  // the call.
  static const QVSflickrJSON none;
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

QString statValue(const QVSflickrJSON& answer) { return stringValue(answer, "stat"); }

QString stringValue(const QVSflickrJSON& value) {
  switch (value.type()) {
    case QVSflickrJSON::value_t::string:
      return fromStdString(value.get_ref<const std::string&>());
    case QVSflickrJSON::value_t::number_integer:
      return QString::number(value.get<qint64>());
    case QVSflickrJSON::value_t::number_unsigned:
      return QString::number(value.get<quint64>());
    case QVSflickrJSON::value_t::number_float: {
      const double d = value.get<double>();
      // Whole floats below 9e15 in magnitude, where doubles still hold every integer exactly,
      // print without a fraction: 12.0 gives "12". Other floats use 17 significant digits, so 12.5
      // gives "12.5".
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return QString::number(qint64(d));
      return QString::number(d, 'g', 17);
    }
    case QVSflickrJSON::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    default:
      return {};
  }
}

QString stringValue(const QVSflickrJSON& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it == object.end() ? QString() : stringValue(*it);
}

std::optional<QString> contentOfKey(const QVSflickrJSON& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // A wrapped value {"_content": x} yields x's text. An object without _content gives nothing, as
  // do arrays, booleans and null.
  if (it->is_object()) {
    const auto content = it->find("_content");
    if (content == it->end()) return std::nullopt;
    return stringValue(*content);
  }
  if (it->is_string() || it->is_number()) return stringValue(*it);
  return std::nullopt;
}

qint64 integerValue(const QVSflickrJSON& value, qint64 fallback) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) return qint64(value.get<quint64>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The cast truncates toward zero, so 3.9 gives 3. NaN and infinities take the fallback.
    return std::isfinite(d) ? qint64(d) : fallback;
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    bool ok = false;
    // Whitespace around the text is trimmed, but "12abc" and "1.5" fail toLongLong and give the
    // fallback.
    const qint64 n = fromStdString(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok);
    return ok ? n : fallback;
  }
  if (value.is_object()) {
    const auto content = value.find("_content");
    if (content != value.end()) return integerValue(*content, fallback);
  }
  return fallback;
}

qint64 integerValue(const QVSflickrJSON& object, const char* key, qint64 fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() ? fallback : integerValue(*it, fallback);
}

bool boolValue(const QVSflickrJSON& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Any number is compared as a double, so 0.5 is true while 0 and -0.0 are false.
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const QString t = fromStdString(value.get_ref<const std::string&>()).trimmed().toLower();
    // After trimming and lower-casing, "true", "yes" and any text parsing as a nonzero integer are
    // true. Everything else, including "false" and "", is false.
    if (t == QLatin1String("true") || t == QLatin1String("yes")) return true;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok && n != 0;
  }
  return false;
}

bool isEqualToString(const QVSflickrJSON& value, const QString& text) {
  // Objects, arrays, booleans and null never match, even where stringValue would give "" or "1".
  // The number 42 matches the text "42".
  if (!value.is_string() && !value.is_number()) return false;
  return stringValue(value) == text;
}

std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

QString fromStdString(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

namespace {

std::string dumpScalar(const QVSflickrJSON& value) {
  return value.dump(-1, ' ', false, QVSflickrJSON::error_handler_t::replace);
}

std::string dumpKey(const std::string& key) {
  // Wrapping the key in a JSON string makes dump() add the quotes and escapes, replacing invalid
  // UTF-8.
  return QVSflickrJSON(key).dump(-1, ' ', false, QVSflickrJSON::error_handler_t::replace);
}

}  // namespace

std::string dumpAnswer(const QVSflickrJSON& value) {
  // One frame per open array or object: the container and how far it is written.
  struct Frame {
    const QVSflickrJSON* container;
    QVSflickrJSON::const_iterator next;
    bool first;
  };
  std::string out;
  std::vector<Frame> stack;
  auto open = [&](const QVSflickrJSON& v) {
    if (v.is_object()) {
      out += '{';
      stack.push_back({&v, v.cbegin(), true});
    } else if (v.is_array()) {
      out += '[';
      stack.push_back({&v, v.cbegin(), true});
    } else {
      out += dumpScalar(v);
    }
  };
  open(value);
  while (!stack.empty()) {
    // Only the top frame advances. At its end it writes the closing bracket and pops itself.
    // Otherwise it writes a comma when needed, then the key for objects, then the child, which
    // either appends a scalar or pushes a new frame.
    Frame& frame = stack.back();
    if (frame.next == frame.container->cend()) {
      out += frame.container->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!frame.first) out += ',';
    frame.first = false;
    const auto it = frame.next++;
    if (frame.container->is_object()) {
      out += dumpKey(it.key());
      out += ':';
    }
    open(*it);  // may grow the stack: `frame` is not used after this
  }
  return out;
}

}  // namespace qvsflickr::json
