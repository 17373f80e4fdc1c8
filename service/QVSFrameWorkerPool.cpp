#include "service/QVSFrameWorkerPool.h"

#include <QThread>
#include <algorithm>
#include <limits>

#include "platform/faces/face_detector.h"

// Waits are woken by new frames, by the writer taking one, by stop() and by a
// cancel of the run.
QVSFrameWorkerPool::QVSFrameWorkerPool(QVSRendererContext& context, int workers)
    : context_(context), workers_(std::max(1, workers)) {
  cancelWake_ = context_.cancelToken().onCancel([this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
}

QVSFrameWorkerPool::~QVSFrameWorkerPool() { stop(); }

int QVSFrameWorkerPool::workerCount() {
  const int n = std::max(1, QThread::idealThreadCount());
  return std::max(1, n - n / 4);
}

// A frame ready for every worker and two more keep the writer fed; at least
// six so the head start (five frames) can always be met.
int QVSFrameWorkerPool::aheadLimit() const { return std::max(workers_ + 2, 6); }

void QVSFrameWorkerPool::start(int count, FrameMaker make, CostEstimate cost, qint64 byteBudget,
                               qint64 readyBytes) {
  stop();
  {
    std::lock_guard lock(mutex_);
    ready_.clear();
    nextToTake_ = 0;
    nextToMake_ = 0;
    taken_ = 0;
    headStart_ = 0;
    inFlightBytes_ = 0;
    stopped_ = false;
    peakReady_ = 0;
    peakInFlight_ = 0;
    count_ = count;
    make_ = std::move(make);
    cost_ = std::move(cost);
    byteBudget_ = byteBudget;
    readyBytes_ = readyBytes;
  }
  if (count <= 0 || context_.isCancelled()) return;
  // No more workers than the budget lets work at once (and one to spare):
  // each keeps buffers of its own from photo to photo, and an idle one would
  // hold them for nothing. Large frames leave room for only a few. The
  // photos a run starts with stand for the rest: an estimate may read a
  // photo's header, and the first frame must not wait for every photo's.
  int n = std::min(workers_, count);
  int atOnce = n;
  if (cost_ && byteBudget_ > 0) {
    qint64 least = std::numeric_limits<qint64>::max();
    for (int i = 0; i < std::min(count, aheadLimit()); ++i) least = std::min(least, cost_(i));
    if (least > 0) {
      n = int(std::clamp<qint64>(byteBudget_ / least + 1, 1, n));
      atOnce = int(std::clamp<qint64>(byteBudget_ / least, 1, n));
    }
  }
  // When only a few photos fit at once (2160p), the face search of each may
  // use the cores the others leave idle; with a photo on every core it stays
  // on its worker's thread. The faces found are the same either way.
  platform::setFaceSearchThreads(std::max(1, QThread::idealThreadCount() / atOnce));
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { workerLoop(); });
}

bool QVSFrameWorkerPool::shouldEnd() const { return stopped_ || context_.isCancelled(); }

bool QVSFrameWorkerPool::fits(int index) const {
  // A frame the writer waits for (its next one, or one of its head start)
  // goes, however large, once nothing else in progress or held by the writer
  // can make room: the frames ready after it cannot be taken before it, so
  // waiting for them would wait forever.
  if (inFlightBytes_ == 0 && taken_ * readyBytes_ == 0 && (index == nextToTake_ || index < headStart_))
    return true;
  const qint64 cost = cost_ ? cost_(index) : 0;
  return inFlightBytes_ + qint64(ready_.size() + taken_) * readyBytes_ + cost <= byteBudget_;
}

void QVSFrameWorkerPool::workerLoop() {
  for (;;) {
    int index;
    qint64 cost;
    {
      // Photos are taken up in order, each once it fits: a later photo never
      // overtakes one the writer will want before it. (Taken up out of order,
      // a photo that did not fit yet waited while the photos after it took
      // the room it needed, and the writer then waited for it.)
      std::unique_lock lock(mutex_);
      while (!shouldEnd() && nextToMake_ < count_ &&
             (nextToMake_ >= nextToTake_ + aheadLimit() || !fits(nextToMake_)))
        changed_.wait(lock);
      if (shouldEnd() || nextToMake_ >= count_) return;
      index = nextToMake_++;
      cost = cost_ ? cost_(index) : 0;
      inFlightBytes_ += cost;
      peakInFlight_ = std::max(peakInFlight_, inFlightBytes_);
    }

    QVSFrameRecord record = make_(index);
    record.index = index;
    {
      std::lock_guard lock(mutex_);
      inFlightBytes_ -= cost;
      if (shouldEnd()) {
        changed_.notify_all();
        return;  // the record (and its buffer) is dropped
      }
      ready_.push_back(std::move(record));
      peakReady_ = std::max<int>(peakReady_, ready_.size());
    }
    changed_.notify_all();
  }
}

bool QVSFrameWorkerPool::waitForHeadStart(int count) {
  std::unique_lock lock(mutex_);
  headStart_ = count;
  changed_.notify_all();
  while (int(ready_.size()) < count) {
    if (shouldEnd()) return false;
    changed_.wait(lock);
  }
  return !context_.isCancelled();
}

std::optional<QVSFrameRecord> QVSFrameWorkerPool::takeRecord(int index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (shouldEnd()) return std::nullopt;
    auto it = std::find_if(ready_.begin(), ready_.end(),
                           [index](const QVSFrameRecord& r) { return r.index == index; });
    if (it != ready_.end()) {
      QVSFrameRecord record = std::move(*it);
      ready_.erase(it);
      nextToTake_ = index + 1;
      ++taken_;
      lock.unlock();
      changed_.notify_all();  // a worker may go on to the next frame
      return record;
    }
    changed_.wait(lock);
  }
}

void QVSFrameWorkerPool::frameReleased() {
  {
    std::lock_guard lock(mutex_);
    if (taken_ > 0) --taken_;
  }
  changed_.notify_all();  // room for a worker waiting on the budget
}

void QVSFrameWorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  ready_.clear();
}

int QVSFrameWorkerPool::peakReadyCount() const {
  std::lock_guard lock(mutex_);
  return peakReady_;
}

qint64 QVSFrameWorkerPool::peakInFlightBytes() const {
  std::lock_guard lock(mutex_);
  return peakInFlight_;
}
