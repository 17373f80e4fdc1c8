/*
 * cancel sets the flag once, wakes the sleepers and runs each still-registered waker without the
 * lock. It then clears the wakers and signals fired_. Registration::reset erases its waker and
 * waits for a cancel running on another thread to finish.
 */
#include "platform/core/cancel_token.h"

namespace platform {

void CancelToken::cancel() {
  // A copy, so that every waker runs without mutex_ held.
  std::map<quint64, std::function<void()>> wakers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first call gets past this exchange.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    firing_ = true;
    firingThread_ = std::this_thread::get_id();
    wakers = wakers_;
  }
  sleepers_.notify_all();
  for (auto& [id, waker] : wakers) {
    bool registered;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A waker whose registration was reset after the copy is skipped.
      registered = wakers_.count(id) != 0;
    }
    if (registered && waker) waker();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    firing_ = false;
    wakers_.clear();
  }
  fired_.notify_all();
}

bool CancelToken::sleepFor(std::chrono::milliseconds duration) const {
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.wait_for(lock, duration, [this] { return isCancelled(); });
  return isCancelled();
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> waker) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The empty registration means this waker never runs.
  if (isCancelled()) return {};
  const quint64 id = nextId_++;
  wakers_.emplace(id, std::move(waker));
  return Registration(this, id);
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    token_ = other.token_;
    id_ = other.id_;
    other.token_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

void CancelToken::Registration::reset() {
  if (!token_) return;
  std::unique_lock<std::mutex> lock(token_->mutex_);
  token_->wakers_.erase(id_);
  // A waker being run by the cancel on another thread finishes first.
  if (token_->firingThread_ != std::this_thread::get_id())
    token_->fired_.wait(lock, [this] { return !token_->firing_; });
  // On the firing thread, waiting would never end: firing_ stays true until this thread's own loop
  // ends.
  token_ = nullptr;
  id_ = 0;
}

}  // namespace platform
