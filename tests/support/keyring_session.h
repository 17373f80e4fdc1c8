#pragma once
// Runs a test against the real desktop keyring: the test process runs the
// same test again in a child under dbus-run-session (a session bus of its
// own), where an unlocked gnome-keyring-daemon is started for it.
//
//   TEST(Suite, Name) {
//     testenv::KeyringSession keyring;
//     if (!keyring.isChild()) return;  // the parent has run the child and judged it
//     ... the test's body, with a real keyring on the session bus ...
//   }
//
// In the parent, the child's failures become this test's failures; when
// dbus-run-session or gnome-keyring-daemon is missing, or the daemon does
// not come up, the test is skipped with the reason. Processes the child
// starts (the command-line tools) see the same bus and keyring.
#include <QProcess>
#include <QString>
#include <memory>

namespace testenv {

class KeyringSession {
 public:
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  // True in the child once its keyring answers.
  bool isChild() const { return child_ && ready_; }

 private:
  void runChild();  // the parent's side
  bool child_ = false;
  bool ready_ = false;
  std::unique_ptr<QProcess> daemon_;
};

}  // namespace testenv
