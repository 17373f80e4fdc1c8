#pragma once
// The archive object graph (ArchiveValue) as CBOR, for the rendering-service
// connection. Every kind maps to exactly one CBOR form, and the decoder takes
// nothing else: the peer is another process, so its bytes are outside input.
//
//   Null        -> null             Integer -> integer      Real -> float
//   String      -> text string      Bool    -> true/false   Data -> byte string
//   Array       -> array            Dictionary -> map with text keys (unique)
//   Date        -> tag kCborTagDate   (float: seconds since 2001-01-01 UTC)
//   Color       -> tag kCborTagColor  ([red, green, blue, alpha] floats)
//   Object      -> tag kCborTagObject ([class name, map of fields])
#include <QByteArray>
#include <optional>

#include "platform/archive/archive_value.h"
#include "platform/core/error.h"

namespace platform::ipc {

inline constexpr quint64 kCborTagDate = 61001;
inline constexpr quint64 kCborTagColor = 61002;
inline constexpr quint64 kCborTagObject = 61003;

// Deepest nesting of arrays, dictionaries and objects the decoder accepts.
inline constexpr int kMaxCborDepth = 32;

[[nodiscard]] QByteArray cborFromArchiveValue(const ArchiveValue& value);

// The value encoded in data, which must hold exactly one CBOR item of the
// forms above; anything else gives nothing with the error set.
[[nodiscard]] std::optional<ArchiveValue> archiveValueFromCbor(const QByteArray& data,
                                                               Error* error = nullptr);

}  // namespace platform::ipc
