#pragma once
// A number of bytes shared by threads that each need a known share of it for
// a while (decodes, mostly): a thread takes its share before it allocates,
// waiting while the others hold too much, and gives it back after. A share
// larger than the whole is refused at once, so every wait ends. No wait here
// depends on a pool a waiter occupies: a thread of Qt's global pool gives
// its place in the pool back while it waits, so the work that a holder hands
// to that pool (Qt's smooth scaling and conversions of large pictures) always
// finds a thread. A waiter that has a stop (a search the user can end, a
// window closing) gives its wait up within a moment of the stop being asked,
// nothing taken.
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform {

class MemoryBudget {
 public:
  explicit MemoryBudget(qint64 total) : total_(total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  qint64 total() const { return total_; }

  enum class Taken { taken, tooLarge, stopped };

  // Takes `bytes` (at least 0), waiting until the others leave room; false,
  // nothing taken, when `bytes` is more than the whole.
  bool take(qint64 bytes) { return take(bytes, nullptr) == Taken::taken; }
  // The same, given up (stopped, nothing taken) when `stop` (may be null) is
  // set before the room is there; it is looked at every few milliseconds
  // while the caller waits.
  Taken take(qint64 bytes, const std::atomic<bool>* stop);
  void give(qint64 bytes);

  qint64 held() const;
  // How many threads are waiting for room now.
  int waiting() const;
  // The most held at once since the budget was made or the peak last reset.
  qint64 peak() const;
  void resetPeak();

 private:
  const qint64 total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  qint64 used_ = 0;
  qint64 peak_ = 0;
  int waiting_ = 0;
};

// A share of a budget held for the life of the object. Check ok(): a share
// larger than the whole is not taken, nor one whose stop was asked.
class MemoryReservation {
 public:
  MemoryReservation(MemoryBudget& budget, qint64 bytes, const std::atomic<bool>* stop = nullptr)
      : budget_(budget), bytes_(bytes), taken_(budget.take(bytes, stop)), ok_(taken_ == MemoryBudget::Taken::taken) {}
  ~MemoryReservation() {
    if (ok_) budget_.give(bytes_);
  }
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  bool ok() const { return ok_; }
  // Not taken because the stop was asked while it waited.
  bool stopped() const { return taken_ == MemoryBudget::Taken::stopped; }

 private:
  MemoryBudget& budget_;
  const qint64 bytes_;
  const MemoryBudget::Taken taken_;
  const bool ok_;
};

}  // namespace platform
