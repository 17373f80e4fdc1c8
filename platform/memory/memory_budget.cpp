#include "platform/memory/memory_budget.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace platform {

bool MemoryBudget::take(qint64 bytes) {
  bytes = std::max<qint64>(0, bytes);
  if (bytes > total_) return false;
  std::unique_lock lock(mutex_);
  // A thread of Qt's global pool gives its place there back while it
  // waits: Qt's own image work (smooth scaling, conversions of large
  // pictures) is handed to that pool and waited for by threads that may hold
  // memory here, so a pool full of waiters would stop them for good.
  QThreadPool* pool = nullptr;
  while (used_ + bytes > total_) {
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
    freed_.wait(lock);
  }
  if (pool) {
    // Back in the pool (which never waits) before the memory is taken.
    lock.unlock();
    pool->reserveThread();
    lock.lock();
    if (used_ + bytes > total_) {
      lock.unlock();
      return take(bytes);  // taken by another meanwhile: wait again
    }
  }
  used_ += bytes;
  peak_ = std::max(peak_, used_);
  return true;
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

qint64 MemoryBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void MemoryBudget::resetPeak() {
  std::lock_guard lock(mutex_);
  peak_ = used_;
}

}  // namespace platform
