// Sorting the photos (by capture date, title, average colour, at random) and
// the selection filters (smallest photos, portraits, landscapes).
//
// The orders themselves live in QVSPhotoGridSorting: a merge sort that stays
// safe for comparisons that are no consistent order, and a Fisher-Yates
// shuffle.
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "app/QVSPhotoGridSorting.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "import/QVSProgressTitlebarAccessoryViewController.h"
#include "model/QVSCurrentDocument.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

}  // namespace

struct TalloryAppDelegate::SortState {
  // The colour sort's background work; waited for when the controller goes.
  QFuture<void> colorWork;
  ~SortState() { colorWork.waitForFinished(); }
};

void TalloryAppDelegate::makeSortState() { sort_.reset(new SortState); }
void TalloryAppDelegate::StateDeleter::operator()(SortState* s) const { delete s; }

// ---------------------------------------------------------------------------
// The three sorts that complete at once

namespace {

// After a sort: the grid, the edited mark and the tool tips.
void finishSort(TalloryAppDelegate* app) {
  app->reloadGrid();
  app->updateDocumentEditedFromProject();
  app->_setupTooltipRects();
  app->_updateTouchBar();  // the scrubber shows the new order
}

}  // namespace

void TalloryAppDelegate::sortPhotosByDate() {
  if (_isImportingOrCreating()) return platform::beep();
  auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) return;
  _sortPhotosInMutableArrayByDate(doc->photos());
  finishSort(this);
}

void TalloryAppDelegate::sortPhotosByTitle() {
  if (_isImportingOrCreating()) return platform::beep();
  auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) return;
  _sortPhotosInMutableArrayByTitle(doc->photos());
  finishSort(this);
}

void TalloryAppDelegate::sortPhotosRandomly() {
  if (_isImportingOrCreating()) return platform::beep();
  auto doc = QVSCurrentDocument::currentDocument();
  if (!doc) return;
  QVSPhotoGridSorting::shuffle(doc->photos());
  finishSort(this);
}

void TalloryAppDelegate::_sortPhotosInMutableArrayByDate(QList<QVSPhotoPtr>& photos) {
  QVSPhotoGridSorting::sortByDate(photos);
}

void TalloryAppDelegate::_sortPhotosInMutableArrayByTitle(QList<QVSPhotoPtr>& photos) {
  QVSPhotoGridSorting::sortByTitle(photos);
}

// ---------------------------------------------------------------------------
// The colour sort

void TalloryAppDelegate::sortPhotosByColor() {
  if (_isImportingOrCreating()) return platform::beep();
  auto doc = QVSCurrentDocument::currentDocument();
  if (!doc || doc->photos().isEmpty()) return;
  _sortPhotosInMutableArrayByColor(doc->photos());
}

void TalloryAppDelegate::_sortPhotosInMutableArrayByColor(QList<QVSPhotoPtr>& photos) {
  // The busy state starts before any work: the accessory is in the window
  // first, so no other command can change the project meanwhile.
  auto* progress = new QVSProgressTitlebarAccessoryViewController;
  // Its button stops the colour search, not an import.
  progress->setCancelTitle(text("SortByColorStopButtonTitle"));
  setImportProgViewCtr(progress);
  progress->setImportingURL(QString(), text("SortByColorDescCreatingColor"), QString(), 0, 1, true);
  window()->addTitlebarAccessoryViewController(progress);

  // The list belongs to the main thread: the workers get their own list of
  // the same records (each worker writes only the colour of its record).
  const QList<QVSPhotoPtr> records = photos;
  QList<QVSPhotoPtr>* list = &photos;
  // Keeps the project alive while its list is being sorted.
  const auto document = QVSCurrentDocument::currentDocument();
  const auto cancelled = progress->cancelFlag();
  QPointer<QVSProgressTitlebarAccessoryViewController> accessory(progress);
  auto counter = std::make_shared<qint64>(0);
  const qint64 total = records.size();

  auto removeAccessory = [this, accessory] {
    if (!accessory) return;
    accessory->closeDown();
    window()->removeTitlebarAccessoryViewController(accessory);
    if (importProgViewCtr() == accessory) setImportProgViewCtr(nullptr);
    accessory->deleteLater();
  };

  sort_->colorWork = QtConcurrent::run([=, this] {
    QVSPhotoGridSorting::computeMissingColors(records, *cancelled, [=, this](const QVSPhotoPtr& photo) {
      const QString path = photo->photoURL();
      // Steps reach the main thread in order, each before the final step.
      platform::runOnMainThread(
          [=] {
            if (!accessory) return;
            ++*counter;
            accessory->setImportingURL(path, text("SortByColorDescCreatingColor"), QString(), *counter, total,
                                       true);
          },
          this);
    });
    platform::runOnMainThread(
        [=, this] {
          if (cancelled->load()) {
            // The order stays; the colours computed so far stay on their photos.
            removeAccessory();
            return;
          }
          if (accessory)
            accessory->setImportingURL(QString(), text("SortByColorDesc"), QString(), 0, 1, true);
          if (document) QVSPhotoGridSorting::sortByColor(*list);
          removeAccessory();
          finishSort(this);
        },
        this);
  });
}

// ---------------------------------------------------------------------------
// Filters: they only select, so they are allowed while busy.

namespace {

void selectAndReveal(TalloryAppDelegate* app, const QList<int>& indexes) {
  if (indexes.isEmpty()) return;
  app->setGridSelectionIndexes(indexes);
}

QList<QVSPhotoPtr> currentPhotos() {
  const auto doc = QVSCurrentDocument::currentDocument();
  return doc ? doc->photos() : QList<QVSPhotoPtr>();
}

}  // namespace

void TalloryAppDelegate::showSmallestPhoto() {
  selectAndReveal(this, QVSPhotoGridSorting::smallestPhotoIndexes(currentPhotos()));
}

void TalloryAppDelegate::showPortraits() {
  selectAndReveal(this, QVSPhotoGridSorting::portraitIndexes(currentPhotos()));
}

void TalloryAppDelegate::showLandscapes() {
  selectAndReveal(this, QVSPhotoGridSorting::landscapeIndexes(currentPhotos()));
}
