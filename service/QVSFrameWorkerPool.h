#pragma once
// The workers that prepare a run's frames ahead of the writer: they make the
// frames in list order, any number at once, and the writer takes them by
// index. Preparation stays bounded two ways: in frames ahead of the writer
// (ready or in progress), and in the estimated bytes of the frames in
// progress, so memory stays flat whatever the photo count and the frame size.
//
// Threads: start(), waitForHeadStart(), takeRecord() and stop() are called by
// the writing thread; the workers only add records. Every member below is
// guarded by mutex_.
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/cancel_token.h"
#include "service/QVSFramePreparation.h"
#include "service/QVSRendererContext.h"

class QVSFrameWorkerPool {
 public:
  // Makes the record of frame `index` (its index field is set by the pool);
  // called on the workers, several at once.
  using FrameMaker = std::function<QVSFrameRecord(int index)>;
  // The bytes frame `index` holds at its peak while it is made.
  using CostEstimate = std::function<qint64(int index)>;

  explicit QVSFrameWorkerPool(QVSRendererContext& context, int workers = workerCount());
  ~QVSFrameWorkerPool();  // stops the workers and waits for them
  QVSFrameWorkerPool(const QVSFrameWorkerPool&) = delete;
  QVSFrameWorkerPool& operator=(const QVSFrameWorkerPool&) = delete;

  // At most n - floor(n/4) workers for n processors, at least 1.
  static int workerCount();
  // How far preparation may run ahead of the writer, in frames.
  int aheadLimit() const;

  // Starts making `count` frames; returns at once. Frames in progress (by
  // their estimates), frames ready and frames the writer took but has not
  // yet handed to the encoder (`readyBytes` each) hold at most `byteBudget`
  // bytes together; a frame the writer waits for (its next one, or one of
  // its head start) goes, however large, once nothing else in progress or
  // held by the writer can make room. Frames are started in the order of
  // their indexes, each once it fits.
  void start(int count, FrameMaker make, CostEstimate cost, qint64 byteBudget,
             qint64 readyBytes = 0);
  // Blocks until `count` frames are ready; false when the run was cancelled
  // or preparation stopped first.
  bool waitForHeadStart(int count);
  // Blocks until the frame of `index` is ready and takes it; nothing when the
  // run was cancelled or preparation stopped first.
  // The frame taken counts against the budget until frameReleased().
  std::optional<QVSFrameRecord> takeRecord(int index);
  // A frame taken earlier is gone (encoded, or dropped); any thread.
  void frameReleased();
  // Stops the workers (a frame in progress is finished and dropped).
  void stop();

  // The most frames ever held ready at once, and the most estimated bytes
  // ever in progress at once (for tests and the benchmark).
  int peakReadyCount() const;
  qint64 peakInFlightBytes() const;

 private:
  void workerLoop();
  bool shouldEnd() const;  // mutex_ held
  bool fits(int index) const;  // mutex_ held: the frame of `index` may be started

  QVSRendererContext& context_;
  const int workers_;
  FrameMaker make_;
  CostEstimate cost_;
  qint64 byteBudget_ = 0;
  qint64 readyBytes_ = 0;
  int count_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<QVSFrameRecord> ready_;  // made, not yet taken by the writer
  int nextToTake_ = 0;                 // next index the writer takes
  int nextToMake_ = 0;
  int taken_ = 0;      // taken by the writer, not yet released
  int headStart_ = 0;  // frames the writer waits for before it takes any
  qint64 inFlightBytes_ = 0;
  bool stopped_ = false;
  int peakReady_ = 0;
  qint64 peakInFlight_ = 0;
  // Wakes every wait at the moment of a cancel. Declared last: it goes first,
  // while the mutex and condition its waker uses still exist.
  platform::CancelToken::Registration cancelWake_;

  std::vector<std::thread> threads_;
};
