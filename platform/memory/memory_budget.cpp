#include "platform/memory/memory_budget.h"

#include <algorithm>

namespace platform {

bool MemoryBudget::take(qint64 bytes) {
  bytes = std::max<qint64>(0, bytes);
  if (bytes > total_) return false;
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return used_ + bytes <= total_; });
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
