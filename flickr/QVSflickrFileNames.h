#pragma once
// File names made from what an online service sends (photo IDs, set IDs,
// secrets, size suffixes) pass through here before they touch the disk, so
// an answer can never name a path outside the cache folder.
#include <QString>
#include <optional>

namespace qvsflickr {

// A name part safe to put into a file name: the text itself when it is made
// only of ASCII letters, digits, '-' and '_'; otherwise every other byte of
// its UTF-8 form is written as "%XX" (so '.', '/', '\\' and NUL never remain
// and two different texts never give the same part). Empty, ".", ".." and
// texts holding NUL or '/' are refused: nothing an ID can be.
std::optional<QString> safeNamePart(const QString& text);

// The extension for an image answer, from a short list ("jpg", "png", "gif",
// "webp", "heic"). Anything else (a path, a script, an unknown type) gives
// "jpg": the bytes are only ever read back as an image.
QString imageExtension(const QString& candidate);

}  // namespace qvsflickr
