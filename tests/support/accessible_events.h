#pragma once
// What a screen reader is told, in the test's own process: every
// accessibility event the widgets send, as the platform's bridge to the
// accessibility bus gets it, with what a reader reads of its object right
// then. Qt's offscreen platform has no bridge (and QAccessible's update
// handler only runs while one is active), so this file brings one: a static
// accessibility bridge plug-in, in the test executables that use the log.
//
//   testenv::AccessibleEventLog log;     // records from here on
//   QTest::keyClick(view, Qt::Key_Tab);
//   EXPECT_EQ(log.of(QAccessible::Focus).size(), 1) << log.transcript();
//
// Main thread only; one log records at a time (the newest).
#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

namespace testenv {

struct AccessibleEventRecord {
  QAccessible::Event type = QAccessible::InvalidEvent;
  QPointer<QObject> object;  // the event's object (null for one made without)
  QAccessible::Role role = QAccessible::NoRole;
  QString name, description;
  bool focused = false;
};

class AccessibleEventLog {
 public:
  AccessibleEventLog();
  ~AccessibleEventLog();
  AccessibleEventLog(const AccessibleEventLog&) = delete;
  AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

  const QList<AccessibleEventRecord>& events() const { return events_; }
  // The events of one type, in order.
  QList<AccessibleEventRecord> of(QAccessible::Event type) const;
  void clear() { events_.clear(); }
  // One line per event ("Focus link 'Qt'"), for failure messages.
  QString transcript() const;

  // The bridge's report (not for tests).
  void record(QAccessibleEvent* event);

 private:
  QList<AccessibleEventRecord> events_;
  AccessibleEventLog* previous_ = nullptr;
};

// The role as a reader names it ("link", "push button", "filler"...).
QString roleName(QAccessible::Role role);

}  // namespace testenv
