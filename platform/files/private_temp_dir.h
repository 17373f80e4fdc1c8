#pragma once
// A per-user private temporary folder (mode 0700, owned by this user), used
// wherever the platform would fall back to the shared system temporary folder.
#include <QString>

#include "platform/core/error.h"

namespace platform {

// $XDG_RUNTIME_DIR/vimmerly when usable, else <tmp>/vimmerly-<uid>. Created on
// demand; a folder owned by someone else or open to others is refused (empty
// answer, error set) rather than used.
[[nodiscard]] QString privateTemporaryDirectory(Error* error = nullptr);

// A new uniquely named empty folder inside privateTemporaryDirectory().
[[nodiscard]] QString makePrivateTemporarySubfolder(const QString& prefix, Error* error = nullptr);

}  // namespace platform
