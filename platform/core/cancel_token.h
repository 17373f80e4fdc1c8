#pragma once
// A cancel that reaches whoever is waiting for it: an atomic flag that any
// thread may poll, plus waiters registered by the code that sleeps (on a
// condition variable, in a library call that takes its own stop flag...),
// each woken once, at the moment of the cancel rather than at its next poll.
//
// Set once, never cleared. Thread-safe throughout.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QtGlobal>

namespace platform {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  // Sets the flag and runs every registered waker, once, on this thread.
  // Later calls do nothing.
  void cancel();

  // The flag itself, for calls that poll a std::atomic<bool> of their own.
  const std::atomic<bool>& flag() const noexcept { return cancelled_; }

  // Sleeps until the time has passed or the token is cancelled, whichever
  // comes first; answers isCancelled().
  bool sleepFor(std::chrono::milliseconds duration) const;

  // A waker that stays registered while this object lives. It runs once, on
  // the cancelling thread, without any lock of the token held. A token that
  // is already cancelled takes no waker (check isCancelled() after
  // registering). Ending a registration while its waker runs on another
  // thread waits for the waker to return: do not end it while holding a lock
  // the waker takes.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();

   private:
    friend class CancelToken;
    Registration(const CancelToken* token, quint64 id) : token_(token), id_(id) {}
    const CancelToken* token_ = nullptr;
    quint64 id_ = 0;
  };
  [[nodiscard]] Registration onCancel(std::function<void()> waker) const;

  // Waits on `condition` with `lock` held (as std::condition_variable::wait
  // does) until `done` holds or the token is cancelled; a cancel wakes the
  // wait at once. Answers done().
  template <typename Predicate>
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Predicate done) const {
    if (done() || isCancelled()) return done();
    std::mutex* mutex = lock.mutex();
    Registration woken = onCancel([mutex, &condition] {
      std::lock_guard<std::mutex> guard(*mutex);
      condition.notify_all();
    });
    condition.wait(lock, [&] { return done() || isCancelled(); });
    // The waker takes the caller's mutex: end its registration unlocked.
    lock.unlock();
    woken.reset();
    lock.lock();
    return done();
  }

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable sleepers_;
  mutable std::condition_variable fired_;
  mutable std::map<quint64, std::function<void()>> wakers_;
  mutable quint64 nextId_ = 1;
  mutable bool firing_ = false;
  mutable std::thread::id firingThread_;
};

}  // namespace platform
