#pragma once
// Why a picture could not be read, in the user's words: the image source's
// errors (image_source.h) carry a code for what went wrong and a message
// naming the decoder and the file for the log; this turns the code into a
// sentence from the string tables for lists and alerts.
#include <QString>

#include "platform/core/error.h"

namespace platform {

// A sentence for an error set by ImageSource (open or decode): not a kind
// of picture any decoder reads, damaged or cut short, more pixels than can
// be decoded (with the size, when `path`'s header tells it), more memory
// than a decode may have, a file that cannot be opened; a plain sentence for
// any other.
QString imageErrorReason(const Error& error, const QString& path = {});

}  // namespace platform
