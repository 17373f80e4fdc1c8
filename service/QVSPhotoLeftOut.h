#pragma once
// Why the movie leaves a photo out, told by its file: gone (moved or deleted
// since it was added), too large for the memory a photo's decode may have,
// or damaged (no picture in it decodes). The frame workers report only that
// a frame could not be made; this looks at the file again, for the few
// photos left out, so the user hears the true reason.
#include "model/QVSPhoto.h"
#include "platform/ipc/video_creation_protocol.h"

platform::ipc::PhotoLeftOut QVSPhotoLeftOut(const QVSPhoto& photo);
