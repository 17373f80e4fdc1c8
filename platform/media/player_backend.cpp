#include "platform/media/player_backend.h"

#include <QtGlobal>

namespace media {

QString selectPlayerBackend() {
  static const char* const kVariable = "QT_MEDIA_BACKEND";
  // An empty value counts as unset, as it does for Qt itself.
  if (qEnvironmentVariableIsEmpty(kVariable)) qputenv(kVariable, kPreferredPlayerBackend);
  return qEnvironmentVariable(kVariable);
}

}  // namespace media
