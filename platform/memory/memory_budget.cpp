#include "platform/memory/memory_budget.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>

namespace platform {

MemoryBudget::Taken MemoryBudget::take(qint64 bytes, const std::atomic<bool>* stop) {
  bytes = std::max<qint64>(0, bytes);
  if (bytes > total_) return Taken::tooLarge;
  const auto stopAsked = [stop] { return stop && stop->load(); };
  std::unique_lock lock(mutex_);
  // A thread of Qt's global pool gives its place there back while it
  // waits: Qt's own image work (smooth scaling, conversions of large
  // pictures) is handed to that pool and waited for by threads that may hold
  // memory here, so a pool full of waiters would stop them for good.
  QThreadPool* pool = nullptr;
  bool stopped = false;
  const bool waits = used_ + bytes > total_;
  if (waits) ++waiting_;
  while (used_ + bytes > total_) {
    if (stopAsked()) {
      stopped = true;
      break;
    }
    if (!pool) {
      QThreadPool* global = QThreadPool::globalInstance();
      if (global && global->contains(QThread::currentThread())) {
        pool = global;
        lock.unlock();
        pool->releaseThread();
        lock.lock();
        continue;
      }
    }
    // A stop is a flag nobody signals here: look at it every few
    // milliseconds while waiting.
    if (stop)
      freed_.wait_for(lock, std::chrono::milliseconds(20));
    else
      freed_.wait(lock);
  }
  if (waits) --waiting_;
  if (pool) {
    // Back in the pool (which never waits) before the memory is taken.
    lock.unlock();
    pool->reserveThread();
    if (stopped) return Taken::stopped;
    lock.lock();
    if (used_ + bytes > total_) {
      lock.unlock();
      return take(bytes, stop);  // taken by another meanwhile: wait again
    }
  }
  if (stopped) return Taken::stopped;
  used_ += bytes;
  peak_ = std::max(peak_, used_);
  return Taken::taken;
}

void MemoryBudget::give(qint64 bytes) {
  {
    std::lock_guard lock(mutex_);
    used_ -= std::max<qint64>(0, bytes);
  }
  freed_.notify_all();
}

qint64 MemoryBudget::held() const {
  std::lock_guard lock(mutex_);
  return used_;
}

int MemoryBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

qint64 MemoryBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void MemoryBudget::resetPeak() {
  std::lock_guard lock(mutex_);
  peak_ = used_;
}

}  // namespace platform
