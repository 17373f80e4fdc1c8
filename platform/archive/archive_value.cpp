#include "platform/archive/archive_value.h"

#include <cmath>
#include <limits>

namespace platform {

const ArchiveArray* ArchiveValue::array() const {
  auto p = std::get_if<std::shared_ptr<ArchiveArray>>(&v_);
  return p ? p->get() : nullptr;
}

const ArchiveDictionary* ArchiveValue::dictionary() const {
  auto p = std::get_if<std::shared_ptr<ArchiveDictionary>>(&v_);
  return p ? p->get() : nullptr;
}

const ArchiveObject* ArchiveValue::object() const {
  auto p = std::get_if<std::shared_ptr<ArchiveObject>>(&v_);
  return p ? p->get() : nullptr;
}

std::optional<double> ArchiveValue::number() const {
  if (auto i = integer()) return double(*i);
  if (auto r = real()) return *r;
  if (auto b = boolean()) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

std::optional<qint64> ArchiveValue::numberAsInteger() const {
  if (auto i = integer()) return *i;
  if (auto r = real()) {
    // Outside input may hold any double; converting one beyond the range of
    // qint64 (or NaN) would be undefined.
    if (std::isnan(*r)) return 0;
    if (*r >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (*r <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(*r);
  }
  if (auto b = boolean()) return *b ? 1 : 0;
  return std::nullopt;
}

bool operator==(const ArchiveObject& a, const ArchiveObject& b) {
  return a.className == b.className && a.fields == b.fields;
}

bool operator==(const ArchiveValue& a, const ArchiveValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case ArchiveValue::Type::Array: return *a.array() == *b.array();
    case ArchiveValue::Type::Dictionary: return *a.dictionary() == *b.dictionary();
    case ArchiveValue::Type::Object: return *a.object() == *b.object();
    default: return a.v_ == b.v_;
  }
}

}  // namespace platform
