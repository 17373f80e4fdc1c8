// The plug-in below is linked into the executable (QT_STATICPLUGIN) and
// imported here, so it is there exactly where the log is used.
#define QT_STATICPLUGIN
#include "tests/support/accessible_events.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QMetaEnum>
#include <QtPlugin>

namespace testenv {
namespace {

// The one log that records, the newest made; null when none does.
AccessibleEventLog*& activeLog() {
  static AccessibleEventLog* log = nullptr;
  return log;
}

class RecordingBridge : public QAccessibleBridge {
 public:
  void setRootObject(QAccessibleInterface*) override {}
  void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
    // With no log, events are dropped.
    if (activeLog()) activeLog()->record(event);
  }
};

}  // namespace

// The new log takes over and remembers the one it replaced.
AccessibleEventLog::AccessibleEventLog() : previous_(activeLog()) { activeLog() = this; }

AccessibleEventLog::~AccessibleEventLog() {
  // Hands recording back only if this log is still the one recording.
  if (activeLog() == this) activeLog() = previous_;
}

// Keeps the event's type and object, with what a reader reads of the object at that moment.
void AccessibleEventLog::record(QAccessibleEvent* event) {
  AccessibleEventRecord r;
  r.type = event->type();
  r.object = event->object();
  // A dying object is not read: only that it went.
  if (r.type != QAccessible::ObjectDestroyed) {
    QAccessibleInterface* iface = event->accessibleInterface();
    // An object with no valid interface keeps the record's defaults: no role, empty texts, not
    // focused.
    if (iface && iface->isValid()) {
      r.role = iface->role();
      r.name = iface->text(QAccessible::Name);
      r.description = iface->text(QAccessible::Description);
      r.focused = iface->state().focused;
    }
  }
  events_ << r;
}

// Filters the recorded events in order; a type never seen gives an empty list.
QList<AccessibleEventRecord> AccessibleEventLog::of(QAccessible::Event type) const {
  QList<AccessibleEventRecord> out;
  for (const AccessibleEventRecord& r : events_)
    if (r.type == type) out << r;
  return out;
}

// A few roles get the names readers use; any other role gives the enum's key.
QString roleName(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Link: return QStringLiteral("link");
    case QAccessible::PushButton: return QStringLiteral("push button");
    case QAccessible::Client: return QStringLiteral("filler");
    case QAccessible::Graphic: return QStringLiteral("image");
    case QAccessible::StaticText: return QStringLiteral("label");
    case QAccessible::Dialog: return QStringLiteral("dialog");
    case QAccessible::Window: return QStringLiteral("frame");
    case QAccessible::EditableText: return QStringLiteral("text");
    default: return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
  }
}

// One line per event: type, role name and quoted name, then the description in brackets when there
// is one.
QString AccessibleEventLog::transcript() const {
  const QMetaEnum types = QMetaEnum::fromType<QAccessible::Event>();
  QStringList lines;
  for (const AccessibleEventRecord& r : events_) {
    QString line = QStringLiteral("%1 %2 '%3'").arg(QString::fromLatin1(types.valueToKey(r.type)), roleName(r.role), r.name);
    if (!r.description.isEmpty()) line += QStringLiteral(" (%1)").arg(r.description);
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace testenv

// Qt looks bridges up by key in its plug-in loader, which holds static ones
// too.
class VimmerlyTestAccessibleBridge : public QAccessibleBridgePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "accessible_events.json")
 public:
  // Every key gets a new recording bridge, which hands its events to whichever log is active.
  QAccessibleBridge* create(const QString&) override { return new testenv::RecordingBridge; }
};

// Registers the static plug-in so Qt's loader finds it when it looks for bridges.
Q_IMPORT_PLUGIN(VimmerlyTestAccessibleBridge)

#include "accessible_events.moc"
