/*
 * A background thread polls every 50 ms until timedOut() sets done_. The destructor calls
 * timedOut(), so the thread is joined before the object goes.
 */
#include "tests/support/pipe_let_go.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace testenv {

PipeLetGo::PipeLetGo(const QString& pipe, std::chrono::seconds limit) {
  writer_ = std::thread([this, name = QFile::encodeName(pipe), limit] {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done_) {
      if (std::chrono::steady_clock::now() > end) {
        timedOut_ = true;
        // O_NONBLOCK keeps this thread from blocking itself when no reader has the pipe open.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

PipeLetGo::~PipeLetGo() { timedOut(); }

bool PipeLetGo::timedOut() {
  done_ = true;
  if (writer_.joinable()) writer_.join();
  return timedOut_;
}

}  // namespace testenv
