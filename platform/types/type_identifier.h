#pragma once
// Type identifiers: dotted names such as "public.jpeg" that say what a file
// is, with conformance ("public.jpeg" conforms to "public.image", which
// conforms to "public.data" and "public.content"). They are answered from the
// shared MIME database (QMimeDatabase) through a table of our own; MIME types
// the table does not name are answered by the MIME name itself ("image/x-tga"),
// which conforms along the MIME database's inheritance and its top-level media
// type (image/* is an image, audio/* audio, video/* a movie, text/* text).
//
// A missing file has no type. A directory named *.vimmerly is a project
// package; ".caf" files are Core Audio files by their extension alone.
// Every function is safe from any thread.
#include <QString>
#include <QStringList>

namespace platform::types {

// Identifiers other parts of the program test against.
inline const QString kItem = QStringLiteral("public.item");
inline const QString kContent = QStringLiteral("public.content");
inline const QString kData = QStringLiteral("public.data");
inline const QString kDirectory = QStringLiteral("public.directory");
inline const QString kFolder = QStringLiteral("public.folder");
inline const QString kPackage = QStringLiteral("com.apple.package");
inline const QString kImage = QStringLiteral("public.image");
inline const QString kJPEG = QStringLiteral("public.jpeg");
inline const QString kPNG = QStringLiteral("public.png");
inline const QString kTIFF = QStringLiteral("public.tiff");
inline const QString kGIF = QStringLiteral("com.compuserve.gif");
inline const QString kBMP = QStringLiteral("com.microsoft.bmp");
inline const QString kICO = QStringLiteral("com.microsoft.ico");
inline const QString kICNS = QStringLiteral("com.apple.icns");
inline const QString kWebP = QStringLiteral("org.webmproject.webp");
inline const QString kJPEG2000 = QStringLiteral("public.jpeg-2000");
inline const QString kHEIF = QStringLiteral("public.heif");
inline const QString kHEIC = QStringLiteral("public.heic");
inline const QString kCameraRawImage = QStringLiteral("public.camera-raw-image");
inline const QString kAudiovisualContent = QStringLiteral("public.audiovisual-content");
inline const QString kAudio = QStringLiteral("public.audio");
inline const QString kMP3 = QStringLiteral("public.mp3");
inline const QString kMPEG4Audio = QStringLiteral("public.mpeg-4-audio");
inline const QString kAIFFAudio = QStringLiteral("public.aiff-audio");
inline const QString kAIFCAudio = QStringLiteral("public.aifc-audio");
inline const QString kCoreAudioFormat = QStringLiteral("com.apple.coreaudio-format");
inline const QString kWaveformAudio = QStringLiteral("com.microsoft.waveform-audio");
inline const QString kMovie = QStringLiteral("public.movie");
inline const QString kMPEG4 = QStringLiteral("public.mpeg-4");
inline const QString kQuickTimeMovie = QStringLiteral("com.apple.quicktime-movie");
inline const QString kText = QStringLiteral("public.text");
inline const QString kPlainText = QStringLiteral("public.plain-text");
inline const QString kVimmerlyProject = QStringLiteral("quorvale.vimmerly.project");

// The type of the file or folder at path; empty when nothing exists there.
// Files are typed by name first and by content when the name says nothing.
[[nodiscard]] QString typeOfFile(const QString& path);

// The type a file with this extension ("jpg", "CAF"; no dot) would have;
// "public.data" when the extension is unknown.
[[nodiscard]] QString typeForFilenameExtension(const QString& extension);

// The type for a MIME type name (aliases are resolved).
[[nodiscard]] QString typeForMimeType(const QString& mimeName);

// The MIME type name that stands for the type ("image/jpeg"); empty for types
// without one (folders, the project package).
[[nodiscard]] QString mimeTypeForType(const QString& type);

// The file name extensions of the type, preferred first ("jpg", "jpeg", ...).
[[nodiscard]] QStringList filenameExtensionsForType(const QString& type);

// True when type is parent or inherits from it, directly or indirectly.
// An empty type conforms to nothing.
[[nodiscard]] bool conformsTo(const QString& type, const QString& parent);

}  // namespace platform::types
