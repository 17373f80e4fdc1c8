#pragma once
// The main grid's items: the photos of the current project, read in place
// from the project's list (the grid keeps no copy of it). Each photo is one
// item: its title, its pixel size, its file, a tool tip "title\nW x H", and
// its thumbnail from QVSThumbnailCache. A reader hears each item with its
// place ("3 of 6"), or with a note of what a key just did there.
//
// The list is read through a provider (the current project by default), and
// the row count is taken at reload(): whoever changes the list reloads the
// grid afterwards. Rows beyond the list (a change not yet reloaded) answer
// nothing.
//
// Main thread only.
#include <QHash>
#include <QList>
#include <functional>

#include "model/QVSPhoto.h"
#include "platform/ui/image_browser_item_model.h"

class QVSThumbnailCache;

class QVSPhotoGridModel : public ImageBrowserItemModel {
  Q_OBJECT

 public:
  using PhotoListProvider = std::function<const QList<QVSPhotoPtr>*()>;

  // cache: null for QVSThumbnailCache::shared().
  explicit QVSPhotoGridModel(QVSThumbnailCache* cache = nullptr, QObject* parent = nullptr);

  // Where the photos are read; the default reads the current project's list.
  void setPhotoListProvider(PhotoListProvider provider);
  // The item version of every photo: thumbnails of another version are read
  // from their files again.
  void setImageVersion(quint64 version);
  quint64 imageVersion() const { return imageVersion_; }

  QVSPhotoPtr photoAtIndex(int index) const;
  // "title\nW x H": the title, a line break and the pixel size, "4032 x 3024".
  static QString toolTipForPhoto(const QVSPhoto& photo);

  // What a key did, said by the photo at row instead of its place until the
  // note is cleared (row -1) or the grid reloads.
  void setReaderNote(int row, const QString& note);
  int readerNoteRow() const { return noteRow_; }

  void reload() override;
  void setThumbnailPixelSize(int pixels) override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void onThumbnailReady(const QString& uid);
  const QList<QVSPhotoPtr>* photos() const;

  QVSThumbnailCache* cache_;
  PhotoListProvider provider_;
  quint64 imageVersion_ = 0;
  int count_ = 0;
  int noteRow_ = -1;
  QString note_;
  // Rows by item identifier, for announcing finished thumbnails; rebuilt on reload.
  QHash<QString, QList<int>> rowsByUid_;
};
