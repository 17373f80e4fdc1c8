#pragma once
// User defaults over QSettings, with a registration domain: registered values
// answer until the user sets a value of their own, which always wins.
// Safe from any thread.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

class UserDefaults {
 public:
  static UserDefaults& standard();

  void registerDefaults(const QVariantMap& values);
  QVariant value(const QString& key) const;  // the user's value, else the registered one
  bool hasUserValue(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void removeValue(const QString& key);

  bool boolValue(const QString& key) const { return value(key).toBool(); }
  qint64 integerValue(const QString& key) const { return value(key).toLongLong(); }
  double doubleValue(const QString& key) const { return value(key).toDouble(); }
  QString stringValue(const QString& key) const { return value(key).toString(); }
  QByteArray dataValue(const QString& key) const { return value(key).toByteArray(); }

  void sync();
  // Forgets the registration domain (tests).
  void resetRegistrationForTesting();

 private:
  UserDefaults() = default;
};

}  // namespace platform
