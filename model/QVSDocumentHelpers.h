#pragma once
// What the project document and the contact sheet need of the common
// helpers: the temporary folder, JPEG encoding, oriented thumbnails and the
// project package's type.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace QVSDocumentHelpers {

// The folder imported files wait in until a save copies them in (created).
QString temporarySaveDirectory();
// JPEG data of the image at a compression factor from 0 to 1; empty on failure.
QByteArray jpegData(const QImage& image, double compressionFactor);
// The file's first image scaled to fit maxPixelSize, orientation applied,
// never enlarged; null when it cannot be read.
QImage thumbnail(const QString& path, int maxPixelSize);
// A folder whose type is the project package's.
bool isProjectPackage(const QString& path);

}  // namespace QVSDocumentHelpers
