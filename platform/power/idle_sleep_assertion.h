#pragma once
// Keeps the computer from idle sleep while held: a logind "idle" inhibitor
// lock ("block" mode), taken over the system D-Bus. Without a system bus or
// without logind it is a logged no-op, so a run never fails for it.
#include <QString>

namespace platform {

class IdleSleepAssertion {
 public:
  IdleSleepAssertion() = default;
  ~IdleSleepAssertion() { release(); }
  IdleSleepAssertion(const IdleSleepAssertion&) = delete;
  IdleSleepAssertion& operator=(const IdleSleepAssertion&) = delete;

  // Takes the lock with why as its reason; true when it is held.
  bool create(const QString& who, const QString& why);
  bool isHeld() const { return fd_ >= 0; }
  // Gives the lock back (closing its descriptor); harmless when not held.
  void release();

 private:
  int fd_ = -1;
};

}  // namespace platform
