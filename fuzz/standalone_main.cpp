// Replays fuzz inputs without libFuzzer: every file named on the command
// line, and every file inside every folder named, once each. Options in
// libFuzzer's "-name=value" form are accepted and ignored, so the same test
// command serves both builds.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);

namespace {

bool runFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    return false;
  }
  const QByteArray data = file.readAll();
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith('-')) continue;
    if (QFileInfo(arg).isDir()) {
      QDirIterator it(arg, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) ok = runFile(it.next()) && ok, ++files;
    } else {
      ok = runFile(arg) && ok;
      ++files;
    }
  }
  std::printf("ran %d inputs\n", files);
  return ok && files > 0 ? 0 : 1;
}
