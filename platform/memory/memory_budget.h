#pragma once
// A number of bytes shared by threads that each need a known share of it for
// a while (decodes, mostly): a thread takes its share before it allocates,
// waiting while the others hold too much, and gives it back after. A share
// larger than the whole is refused at once, so every wait ends. No wait here
// depends on a pool a waiter occupies: a thread of Qt's global pool gives
// its place in the pool back while it waits, so the work that a holder hands
// to that pool (Qt's smooth scaling and conversions of large pictures) always
// finds a thread.
#include <QtGlobal>
#include <condition_variable>
#include <mutex>

namespace platform {

class MemoryBudget {
 public:
  explicit MemoryBudget(qint64 total) : total_(total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  qint64 total() const { return total_; }

  // Takes `bytes` (at least 0), waiting until the others leave room; false,
  // nothing taken, when `bytes` is more than the whole.
  bool take(qint64 bytes);
  void give(qint64 bytes);

  qint64 held() const;
  // The most held at once since the budget was made or the peak last reset.
  qint64 peak() const;
  void resetPeak();

 private:
  const qint64 total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  qint64 used_ = 0;
  qint64 peak_ = 0;
};

// A share of a budget held for the life of the object. Check ok(): a share
// larger than the whole is not taken.
class MemoryReservation {
 public:
  MemoryReservation(MemoryBudget& budget, qint64 bytes)
      : budget_(budget), bytes_(bytes), ok_(budget.take(bytes)) {}
  ~MemoryReservation() {
    if (ok_) budget_.give(bytes_);
  }
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  bool ok() const { return ok_; }

 private:
  MemoryBudget& budget_;
  const qint64 bytes_;
  const bool ok_;
};

}  // namespace platform
