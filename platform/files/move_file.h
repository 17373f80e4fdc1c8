#pragma once
// Moving a file to a new name without ever replacing what is there: a rename
// within one file system, else a copy into a newly created file followed by
// the removal of the original (the copy is removed again if it fails).
#include <QString>

#include "platform/core/error.h"

namespace platform {

// Fails (false, error set) when something exists at to, when from cannot be
// read or when to cannot be written; from is left in place on every failure.
[[nodiscard]] bool moveFileWithoutReplacing(const QString& from, const QString& to,
                                            Error* error = nullptr);

}  // namespace platform
