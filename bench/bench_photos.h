#pragma once
// What the photo benches share: the numbered photos movie_writer_bench
// generates (photo0001.jpg, photo0002.jpg, ...) and one pass over them on a
// few threads, as the renderer's workers take them.
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench {

// The value given after `name` among a bench's arguments, or `fallback`.
inline QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

inline QString photoPath(const QString& dir, int number) {
  return QString("%1/photo%2.jpg").arg(dir).arg(number, 4, 10, QChar('0'));
}

// Photos 1 to `count` of `dir`; nothing, and a word on stderr, when one is
// missing.
inline QStringList generatedPhotos(const QString& dir, int count) {
  QStringList paths;
  for (int i = 1; i <= count; ++i) {
    const QString path = photoPath(dir, i);
    if (!QFileInfo::exists(path)) {
      std::fprintf(stderr, "%s is missing: run movie_writer_bench with --photos %d --dir %s first\n",
                   qPrintable(path), count, qPrintable(dir));
      return {};
    }
    paths << path;
  }
  return paths;
}

// Runs work(i, reuse) for every i from 0 to count - 1 on `threads` threads,
// each taking the next index when done with its last. `reuse` is a picture
// that stays with its thread from one photo to the next, for a decoder to
// write into.
template <typename Work>
void onThreads(int threads, int count, Work&& work) {
  std::atomic<int> next{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&] {
      QImage reuse;
      for (int i = next++; i < count; i = next++) work(i, reuse);
    });
  for (std::thread& t : running) t.join();
}

}  // namespace bench
