#pragma once
// The object graph that keyed archives and the rendering-service connection
// carry: plain values, arrays, dictionaries, and named objects whose keyed
// fields a record class writes and reads (its "coding"). The keyed archive
// maps it to and from the binary property-list shape of the desktop
// platform's keyed archiver; the service connection maps it to CBOR.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "platform/color/rgb_color.h"

namespace platform {

class ArchiveValue;
using ArchiveArray = QList<ArchiveValue>;
using ArchiveDictionary = QMap<QString, ArchiveValue>;

// A date as seconds since 2001-01-01 00:00:00 UTC (the archive's own epoch).
struct ArchiveDate {
  double secondsSinceReferenceDate = 0;
  friend bool operator==(const ArchiveDate&, const ArchiveDate&) = default;
};

// An object of a record class, by class name, with the fields its coding wrote.
struct ArchiveObject {
  QString className;
  ArchiveDictionary fields;
  // Defined out of line: ArchiveValue is still incomplete here, and clang
  // refuses to compare a QMap of an incomplete type.
  friend bool operator==(const ArchiveObject& a, const ArchiveObject& b);
};

class ArchiveValue {
 public:
  enum class Type { Null, String, Integer, Real, Bool, Data, Date, Color, Array, Dictionary, Object };

  ArchiveValue() = default;
  ArchiveValue(QString v) : v_(std::move(v)) {}
  ArchiveValue(const char* v) : v_(QString::fromUtf8(v)) {}
  ArchiveValue(qint64 v) : v_(v) {}
  ArchiveValue(int v) : v_(qint64(v)) {}
  ArchiveValue(double v) : v_(v) {}
  ArchiveValue(bool v) : v_(v) {}
  ArchiveValue(QByteArray v) : v_(std::move(v)) {}
  ArchiveValue(ArchiveDate v) : v_(v) {}
  ArchiveValue(RGBColor v) : v_(v) {}
  ArchiveValue(ArchiveArray v) : v_(std::make_shared<ArchiveArray>(std::move(v))) {}
  ArchiveValue(ArchiveDictionary v) : v_(std::make_shared<ArchiveDictionary>(std::move(v))) {}
  ArchiveValue(ArchiveObject v) : v_(std::make_shared<ArchiveObject>(std::move(v))) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }

  // Typed reads: nullptr when the value is of another type. Strict on purpose:
  // a decoder asks for exactly the type it expects.
  const QString* string() const { return std::get_if<QString>(&v_); }
  const qint64* integer() const { return std::get_if<qint64>(&v_); }
  const double* real() const { return std::get_if<double>(&v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const QByteArray* data() const { return std::get_if<QByteArray>(&v_); }
  const ArchiveDate* date() const { return std::get_if<ArchiveDate>(&v_); }
  const RGBColor* color() const { return std::get_if<RGBColor>(&v_); }
  const ArchiveArray* array() const;
  const ArchiveDictionary* dictionary() const;
  const ArchiveObject* object() const;

  // A number of any numeric type (integer, real or bool) as a double / int64.
  std::optional<double> number() const;
  std::optional<qint64> numberAsInteger() const;

  friend bool operator==(const ArchiveValue& a, const ArchiveValue& b);

 private:
  std::variant<std::monostate, QString, qint64, double, bool, QByteArray, ArchiveDate, RGBColor,
               std::shared_ptr<ArchiveArray>, std::shared_ptr<ArchiveDictionary>,
               std::shared_ptr<ArchiveObject>>
      v_;
};

}  // namespace platform
