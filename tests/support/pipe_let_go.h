#pragma once
// For a test of a call that must not wait on a named pipe: while a PipeLetGo
// lives, a call of the test caught in the pipe's open (or read) is let go
// once the limit has passed: a writer opens the pipe and closes it again,
// over and over, so the call meets the pipe's end and returns, and the test
// fails on its time (timedOut()) instead of hanging.
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

namespace testenv {

class PipeLetGo {
 public:
  PipeLetGo(const QString& pipe, std::chrono::seconds limit);
  ~PipeLetGo();
  PipeLetGo(const PipeLetGo&) = delete;
  PipeLetGo& operator=(const PipeLetGo&) = delete;

  // Ends the watch; true when the limit passed before.
  bool timedOut();

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> timedOut_{false};
  std::thread writer_;
};

}  // namespace testenv
