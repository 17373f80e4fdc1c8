#pragma once
// One photo of a project. Records have identity: the project's list, the grid
// and the project's snapshot share the same objects, so they live in
// std::shared_ptr. Every accessor is safe from any thread.
#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

#include "platform/archive/archive_value.h"
#include "platform/color/rgb_color.h"

class QVSPhoto {
 public:
  static inline const QString kClassName = QStringLiteral("QVSPhoto");

  QVSPhoto();  // no file, no title, size 0x0, file size 0, not featured

  // The photo file's absolute path (the platform's file URL).
  QString photoURL() const;
  void setPhotoURL(const QString& path);
  QString title() const;
  void setTitle(const QString& title);
  std::optional<platform::ArchiveDate> dateCreated() const;
  void setDateCreated(std::optional<platform::ArchiveDate> date);
  std::optional<platform::RGBColor> averageImageColor() const;
  void setAverageImageColor(std::optional<platform::RGBColor> color);
  QSizeF size() const;  // pixels, orientation applied
  void setSize(QSizeF size);
  qint64 fileSize() const;
  void setFileSize(qint64 bytes);
  bool isFeatured() const;
  void setIsFeatured(bool featured);

  // Secure coding, used on the rendering-service connection: the file
  // travels as bookmark data. Null only for an object of another class or a
  // field of the wrong type; absent fields keep their defaults.
  platform::ArchiveObject encodeWithCoder() const;
  static std::shared_ptr<QVSPhoto> initWithCoder(const platform::ArchiveObject& coder);

  // The versioned save record kept in a project package. Empty (and logged)
  // for a photo without file or title, which no project holds.
  QByteArray saveData() const;
  // The save record the photo will have once its file is path (a save
  // writes the record of the copy before the photo is pointed at it).
  QByteArray saveDataForFile(const QString& path) const;
  // Whether this version understands the record (QVSRecordCoding.h); one it
  // does not was written by another version or damaged.
  static bool saveRecordIsUnderstood(const QByteArray& data);
  // Null for no data, a damaged or foreign-version record, or a stored path
  // that does not lie in the package's "Resources/" folder once re-rooted.
  static std::shared_ptr<QVSPhoto> photoWithSaveData(const QByteArray& data,
                                                     const QString& saveLocation);

  // The photo grid's item hooks (application only). imageUID is the file's
  // URL text while the file exists, otherwise a new time text on every call,
  // so a missing file never matches a cached thumbnail; imageRepresentation
  // is the path while the file exists, otherwise empty.
  QString imageUID() const;
  QString imageRepresentation() const;

 private:
  mutable QMutex mutex_;
  QString photoURL_;
  QString title_;
  std::optional<platform::ArchiveDate> dateCreated_;
  std::optional<platform::RGBColor> averageImageColor_;
  QSizeF size_{0, 0};
  qint64 fileSize_ = 0;
  bool isFeatured_ = false;
};

using QVSPhotoPtr = std::shared_ptr<QVSPhoto>;
