#include "platform/defaults/user_defaults.h"

#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <mutex>

#include "platform/defaults/own_file.h"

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

const QString kOrganization = QStringLiteral("Quorvale");
const QString kApplication = QStringLiteral("Vimmerly");

// The user's files QSettings reads for us: the application's own, the
// organization's beside it, and the lock taken while it writes.
QStringList userSettingsFiles() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString own = folder + QLatin1Char('/') + kOrganization + QLatin1Char('/') + kApplication +
                      QStringLiteral(".ini");
  return {own, own + QStringLiteral(".lock"), folder + QLatin1Char('/') + kOrganization + QStringLiteral(".ini")};
}

// QSettings opens its files by name and waits on a named pipe for ever: the
// first time, before it reads anything, whatever is no regular file there
// is set aside.
QSettings settings() {
  static std::once_flag checked;
  std::call_once(checked, [] {
    for (const QString& path : userSettingsFiles()) setAsideUnlessRegularFile(path);
  });
  return QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganization, kApplication);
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
