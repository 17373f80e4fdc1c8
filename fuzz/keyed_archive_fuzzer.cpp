// Fuzz target for the keyed-archive decoder and the record decoders behind
// it: everything a project package or the service connection hands us.
// Built with libFuzzer under clang; with other compilers it links against
// standalone_main.cpp, which replays files, so the target keeps building and
// its corpus keeps passing in the ordinary test run.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "model/QVSPhoto.h"
#include "model/QVSSoundtrack.h"
#include "platform/archive/keyed_archive.h"

namespace {

void decodeRecords(const platform::ArchiveValue& value) {
  auto decodeOne = [](const platform::ArchiveValue& v) {
    if (const platform::ArchiveObject* object = v.object()) {
      (void)QVSPhoto::initWithCoder(*object);
      if (auto soundtrack = QVSSoundtrack::initWithCoder(*object)) (void)soundtrack->selection();
    }
  };
  decodeOne(value);
  if (const platform::ArchiveArray* array = value.array())
    for (const platform::ArchiveValue& item : *array) decodeOne(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
  const auto allowed = platform::ArchiveAllowedClasses::plainValues()
                           .with(QVSPhoto::kClassName)
                           .with(QVSSoundtrack::kClassName);
  platform::Error error;
  if (auto value = platform::unarchivedValue(data, allowed, &error)) {
    decodeRecords(*value);
    // What was read must be writable and read back again.
    const QByteArray again = platform::archivedData(*value);
    if (again.isEmpty() || !platform::unarchivedValue(again, allowed)) __builtin_trap();
  } else if (!error.isSet()) {
    __builtin_trap();  // a refusal always says why
  }
  (void)QVSPhoto::photoWithSaveData(data, QStringLiteral("/package.vimmerly"));
  (void)QVSSoundtrack::soundtrackWithSaveData(data, QStringLiteral("/package.vimmerly"));
  return 0;
}
