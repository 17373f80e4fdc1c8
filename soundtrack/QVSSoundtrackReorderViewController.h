#pragma once
// The soundtrack popover's reorder table: every soundtrack of a project as a
// row (cover, title, artist), reordered by dragging rows between rows, with
// the project's total soundtrack length and a Done button. From the keyboard
// the list chooses a song with the arrows and moves it with Alt+Up and
// Alt+Down; Escape is Done.
//
// The table works on the project itself: it holds the document and reads and
// changes document->soundtracks() in place, so every accepted drop changes the
// project's order at once; Done only hands the (same) list to the delegate.
//
// Drops are accepted only from this very table: the drag carries a private
// type with the dragged row, inside mime data that names its table; a drop
// from anywhere else, or with a row that is not in the list (the list may have
// changed since the drag began), is refused.
//
// Titles and covers come from the soundtrack popover's cache of what the
// worker thread read from each file (QVSSoundtrackViewController::cachedInfo);
// a file not read yet shows its name until refreshRows(). The total is summed
// on a worker thread over a copy of the list taken on the main thread.
//
// Main thread only.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "model/QVSSoundtrack.h"

class QLabel;
class QMimeData;
class QPushButton;
class QTableView;
class QVSCurrentDocument;
class QVSSoundtrackReorderViewController;

class QVSSoundtrackReorderDelegate {
 public:
  virtual ~QVSSoundtrackReorderDelegate() = default;
  // The user pressed Done; songs is the project's list in its new order.
  virtual void soundtrackReorderViewControllerIsDoneWithSongs(QVSSoundtrackReorderViewController* controller,
                                                             QList<QVSSoundtrackPtr>& songs) = 0;
};

// One row of the table.
class QVSReorderTableCellView : public QWidget {
 public:
  explicit QVSReorderTableCellView(QWidget* parent = nullptr);
  QLabel* coverImageView() const { return coverImageView_; }
  QLabel* songTitleField() const { return songTitleField_; }
  QLabel* songArtistField() const { return songArtistField_; }
  QVSSoundtrackPtr representedItem() const { return representedItem_; }
  void setRepresentedItem(const QVSSoundtrackPtr& item) { representedItem_ = item; }

 private:
  QLabel* coverImageView_;
  QLabel* songTitleField_;
  QLabel* songArtistField_;
  QVSSoundtrackPtr representedItem_;
};

class QVSSoundtrackReorderViewController : public QWidget {
  Q_OBJECT
 public:
  // The private drag type; its data is the dragged row as decimal text.
  static const QString kDragType;
  // The size of the table view, which the popover takes while it is shown.
  static constexpr QSize kViewSize{466, 320};

  // The delegate is held weakly when it is a QObject.
  QVSSoundtrackReorderViewController(std::shared_ptr<QVSCurrentDocument> document,
                                     QVSSoundtrackReorderDelegate* delegate, QWidget* parent = nullptr);
  ~QVSSoundtrackReorderViewController() override;

  // The rows: the document's own soundtrack list.
  QList<QVSSoundtrackPtr>& songs() const;
  std::shared_ptr<QVSCurrentDocument> document() const { return document_; }

  void done();
  // The row the keyboard has chosen (-1: none), chosen by the list's keys or
  // here; the list takes the keyboard when the table comes.
  int chosenRow() const;
  void chooseRow(int row);
  // Alt+Up (-1) and Alt+Down (1): the chosen song one place up or down, and
  // still chosen; told to a reader with its new place. False when it cannot
  // move (at an edge, nothing chosen, or the guard refused).
  bool moveChosenSong(int by);
  static QString formattedStringForTimeInterval(double seconds);
  // Asked before a drop moves a row: true refuses it (the guard tells the
  // user), and the list stays as it is.
  void setChangeGuard(std::function<bool()> guard) { changeGuard_ = std::move(guard); }

  // The drag of a row: mime data with the private type, naming this table.
  // Null for a row outside the list.
  QMimeData* writeRow(int row) const;
  // The drop position (0 above the first row .. count below the last) for a
  // point in the table's viewport: above the row under the point, or below
  // it when the point is in its lower half.
  int dropPositionForPoint(const QPoint& viewportPoint) const;
  // Moves the dragged row to the drop position `position` in the project's
  // list. False (nothing changes) for a drag from elsewhere or a dragged row
  // or position outside the list; true for a drop in its own place.
  bool acceptDrop(const QMimeData* data, int position);
  // A drop at a point of the table's viewport (what its drop handler does).
  bool dropAtPoint(const QMimeData* data, const QPoint& viewportPoint);

  // The list or the covers and titles changed: the rows follow.
  void reloadData();
  void refreshRows();

  QTableView* tableView() const { return tableView_; }
  QLabel* totalDurationField() const { return totalDurationField_; }
  QPushButton* doneButton() const { return doneButton_; }
  QVSReorderTableCellView* cellViewForRow(int row) const;

 signals:
  // The total was shown (tests wait for it).
  void totalDurationShown();

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape is Done.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Model;
  class Table;
  void startTotalDuration();
  void tellChosenSong();

  std::shared_ptr<QVSCurrentDocument> document_;
  QVSSoundtrackReorderDelegate* delegate_;
  QPointer<QObject> delegateObject_;
  bool delegateIsObject_ = false;
  Model* model_;
  QTableView* tableView_;
  QLabel* totalDurationField_;
  QPushButton* doneButton_;
  int totalGeneration_ = 0;
  std::function<bool()> changeGuard_;
};
