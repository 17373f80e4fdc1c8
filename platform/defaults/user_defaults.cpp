#include "platform/defaults/user_defaults.h"

#include <QMutex>
#include <QSettings>

namespace platform {
namespace {

struct State {
  QMutex mutex;
  QVariantMap registered;
};

State& state() {
  static State s;
  return s;
}

QSettings settings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvale"),
                   QStringLiteral("Vimmerly"));
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults d;
  return d;
}

void UserDefaults::registerDefaults(const QVariantMap& values) {
  QMutexLocker lock(&state().mutex);
  for (auto it = values.begin(); it != values.end(); ++it) state().registered.insert(it.key(), it.value());
}

QVariant UserDefaults::value(const QString& key) const {
  QMutexLocker lock(&state().mutex);
  QSettings s = settings();
  if (s.contains(key)) return s.value(key);
  return state().registered.value(key);
}

bool UserDefaults::hasUserValue(const QString& key) const {
  QMutexLocker lock(&state().mutex);
  return settings().contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
  QMutexLocker lock(&state().mutex);
  QSettings s = settings();
  if (value.isNull())
    s.remove(key);
  else
    s.setValue(key, value);
}

void UserDefaults::removeValue(const QString& key) {
  QMutexLocker lock(&state().mutex);
  settings().remove(key);
}

void UserDefaults::sync() {
  QMutexLocker lock(&state().mutex);
  settings().sync();
}

void UserDefaults::resetRegistrationForTesting() {
  QMutexLocker lock(&state().mutex);
  state().registered.clear();
}

}  // namespace platform
