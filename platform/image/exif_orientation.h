#pragma once
// Internal to platform/image: the EXIF orientation of the kinds whose Qt
// reader does not tell it: a PNG's eXIf chunk and a WebP's EXIF chunk.
#include <QString>

namespace platform::imagedecoders {

// The orientation (1 to 8) the file's EXIF data gives, for a PNG or WebP
// (`format` as Qt names it); 1 when it has none or for other formats.
int storedExifOrientation(const QString& path, const QString& format);

// The Orientation of EXIF data laid out as TIFF ("II*\0"/"MM\0*", with or
// without the "Exif\0\0" in front): 1 to 8, else 1.
int orientationOfExif(const QByteArray& exif);

}  // namespace platform::imagedecoders
