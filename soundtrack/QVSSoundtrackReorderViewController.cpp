/*
 * Builds the reorder table from three parts: a list model that reads the document's soundtrack
 * list afresh on every query, a table view that turns a press-and-move into a drag and Alt+Up/Down
 * into a move, and the controller that joins them and puts one cell widget on each row. A drag
 * carries the row number in a ReorderMimeData that points back to its controller. On a drop, the
 * table asks the controller for the drop position at the point. acceptDrop checks where the data
 * came from and that the row and position are in range, asks the change guard, has the model move
 * the entry inside the project's list, and then rewrites every cell. Each show reloads the rows
 * and starts a worker that sums the durations; its result is shown only if no later sum was
 * started.
 */
#include "soundtrack/QVSSoundtrackReorderViewController.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>

#include "model/QVSCurrentDocument.h"
#include "platform/strings/localized_strings.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"
#include "soundtrack/QVSSoundtrackViewController.h"

using platform::localizedString;

const QString QVSSoundtrackReorderViewController::kDragType =
    QStringLiteral("Quorvale.internal-tallory-soundtrack-reorder");

namespace {

// Every row gets this height through the vertical header. The cover side is both the size of the
// cover label and the size that covers and the fallback icon are scaled to.
constexpr int kRowHeight = 52;
constexpr int kCoverSide = 40;

// The drag of one row; it names the table it came from, so that a drop can
// tell its own rows from look-alike data of other tables or programs.
class ReorderMimeData : public QMimeData {
 public:
  // owner_ is a QPointer, so owner() returns null once the controller is gone, and acceptDrop then
  // refuses the data.
  explicit ReorderMimeData(const QObject* owner) : owner_(owner) {}
  const QObject* owner() const { return owner_.data(); }

 private:
  QPointer<const QObject> owner_;
};

}  // namespace

// --- Cell --------------------------------------------------------------------

QVSReorderTableCellView::QVSReorderTableCellView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("reorderCell"));
  // The table under the cell starts the drags.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  coverImageView_ = new QLabel(this);
  coverImageView_->setObjectName(QStringLiteral("coverImageView"));
  coverImageView_->setFixedSize(kCoverSide, kCoverSide);
  coverImageView_->setAlignment(Qt::AlignCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  songTitleField_ = new QLabel(this);
  songTitleField_->setObjectName(QStringLiteral("songTitleField"));
  // Plain text keeps a title or artist taken from a file's tags from being read as rich-text
  // markup.
  songTitleField_->setTextFormat(Qt::PlainText);
  QFont bold = songTitleField_->font();
  bold.setBold(true);
  songTitleField_->setFont(bold);
  songArtistField_ = new QLabel(this);
  songArtistField_->setObjectName(QStringLiteral("songArtistField"));
  songArtistField_->setTextFormat(Qt::PlainText);
  texts->addWidget(songTitleField_);
  texts->addWidget(songArtistField_);
  row->addWidget(coverImageView_);
  // Stretch 1 gives the text column all the width left over after the fixed 40-pixel cover.
  row->addLayout(texts, 1);
}

// --- Model and table ---------------------------------------------------------

namespace {
// A song's title as its row shows it: from its tags, else its file's name.
QString songTitle(const QString& path) {
  // A path not yet in the cache, or whose file could not be used, shows its file name without the
  // last extension: "/music/Bravo.live.mp3" gives "Bravo.live".
  const QVSSoundtrackViewController::SongInfo info = QVSSoundtrackViewController::cachedInfo(path);
  return info.loaded && !info.missing ? info.title : QFileInfo(path).completeBaseName();
}
}  // namespace

// The rows of the table: the document's list, read at every question.
class QVSSoundtrackReorderViewController::Model : public QAbstractListModel {
 public:
  // Parented to the controller, so the model is destroyed with it; every count and row is read
  // through owner_->songs().
  explicit Model(QVSSoundtrackReorderViewController* owner) : QAbstractListModel(owner), owner_(owner) {}
  int rowCount(const QModelIndex& parent) const override {
    // A flat list: only the root has children.
    return parent.isValid() ? 0 : int(owner_->songs().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Rows are read live from the document's list, which can be shorter than the count the view
    // last saw until reset() runs, so a row past the end answers nothing.
    if (!index.isValid() || index.row() >= owner_->songs().size()) return {};
    // A row is read out by the song's title, as its cell shows it, and its
    // place in the order (which a move changes).
    if (role == Qt::AccessibleTextRole) return songTitle(owner_->songs().at(index.row())->soundtrackURL());
    // For the third row of five, the arguments passed are "3" and "5".
    if (role == Qt::AccessibleDescriptionRole)
      return platform::localizedFormat(QStringLiteral("SoundtrackReorderPlace"),
                                       {QString::number(index.row() + 1), QString::number(rowCount({}))});
    // There is no display text: the index widgets draw each row.
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Rows can be dragged but not selected or edited; the root (an invalid index) accepts drops,
    // so a drop below the last row or on an empty area is allowed.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
  }
  // position is a drop position counted in the list before the move (0..count). Callers never pass
  // from or from+1, which beginMoveRows refuses as no-op moves. Worked example: A B C D with from
  // 1 and position 3 takes B out, leaving A C D, and inserts it at 2, giving A C B D.
  void move(int from, int position) {
    beginMoveRows({}, from, from, {}, position);
    QList<QVSSoundtrackPtr>& list = owner_->songs();
    const QVSSoundtrackPtr song = list.takeAt(from);
    // Rows below `from` moved up by one when it was taken out.
    list.insert(from < position ? position - 1 : position, song);
    endMoveRows();
  }
  // Used when the list was changed outside the model; the views then ask rowCount again, and
  // reloadData follows with refreshRows to fill the cells.
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  QVSSoundtrackReorderViewController* owner_;
};

// The table: starts drags of a row, shows where a drop would land, and hands
// drops to the controller.
class QVSSoundtrackReorderViewController::Table : public QTableView {
 public:
  // Parented to the controller; owner_ is where drags, drops and moves are sent.
  explicit Table(QVSSoundtrackReorderViewController* owner) : QTableView(owner), owner_(owner) {
    setObjectName(QStringLiteral("tableView"));
    // The keyboard chooses a song (Up, Down, Home, End) and moves it (Alt+Up,
    // Alt+Down): the chosen song is the current row, which shows with the
    // keyboard's mark. No row is ever selected (nor can be: a click does not
    // either), so a reader is told the current row as the choice it is.
    // Tab leaves the list.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setAcceptDrops(true);
    // In a scroll area, drag events arrive at the viewport, so the viewport must accept drops as
    // well as the table.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
  }

 protected:
  // Only a left press can start a drag; other buttons store -1. The base handler is not called, so
  // a click neither selects a row nor changes the current row.
  void mousePressEvent(QMouseEvent* event) override {
    pressRow_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint().y()) : -1;
    pressPoint_ = event->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // No drag while nothing was pressed or the left button is no longer held.
    if (pressRow_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
    // The drag starts only once the pointer has moved the platform's start distance, measured as a
    // Manhattan length: 3 right and 4 down counts as 7.
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    QMimeData* data = owner_->writeRow(pressRow_);
    const int row = pressRow_;
    // Cleared before exec so this press cannot start a second drag; row keeps the value for the
    // pixmap below.
    pressRow_ = -1;
    if (!data) return;
    // QDrag takes ownership of the mime data. exec runs until the drag ends, and a drop on this
    // table is handled inside it by dropEvent.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QWidget* cell = owner_->cellViewForRow(row)) {
      drag->setPixmap(cell->grab());
      // The hot spot keeps the grabbed cell under the pointer where it was pressed: a press at
      // (30, 130) in a row whose rect starts at (0, 104) gives (30, 26).
      drag->setHotSpot(pressPoint_ - visualRect(model()->index(row, 0)).topLeft());
    }
    drag->exec(Qt::MoveAction);
  }
  // A move after release without a new press then starts nothing.
  void mouseReleaseEvent(QMouseEvent*) override { pressRow_ = -1; }
  // A table taking the keyboard tells only itself: the chosen song is told
  // as it comes (a reader hears the song, not the list's name again).
  void focusInEvent(QFocusEvent* event) override {
    // The base handler runs first, so the current index has its focus state before it is
    // announced.
    QTableView::focusInEvent(event);
    owner_->tellChosenSong();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Exactly Alt, with no other modifier, moves the song; Alt+Shift+Up falls through to the
    // table.
    if (event->modifiers() == Qt::AltModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
      owner_->moveChosenSong(key == Qt::Key_Up ? -1 : 1);
      event->accept();
      return;
    }
    // Escape leaves the table as Done does (the controller takes it).
    if (key == Qt::Key_Escape) return event->ignore();
    QTableView::keyPressEvent(event);
  }
  // Swallowed, so a double click starts no edit or activation.
  void mouseDoubleClickEvent(QMouseEvent*) override {}

  void dragEnterEvent(QDragEnterEvent* event) override {
    // Only the format is checked here; data of the same format from another table is refused
    // later, in acceptDrop, by its owner.
    if (!event->mimeData()->hasFormat(kDragType)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (!event->mimeData()->hasFormat(kDragType)) return event->ignore();
    // The line moves as the pointer crosses the middle of a row.
    setIndicator(owner_->dropPositionForPoint(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
  }
  void dragLeaveEvent(QDragLeaveEvent*) override { setIndicator(-1); }
  void dropEvent(QDropEvent* event) override {
    // Cleared before the drop is judged, so a refused drop leaves no line behind.
    setIndicator(-1);
    if (owner_->dropAtPoint(event->mimeData(), event->position().toPoint())) {
      event->setDropAction(Qt::MoveAction);
      event->accept();
    } else {
      event->ignore();
    }
  }
  void paintEvent(QPaintEvent* event) override {
    QTableView::paintEvent(event);
    // -1 means no drop position is shown.
    if (indicator_ < 0) return;
    const int rows = model()->rowCount();
    int y = 0;
    // Position p is drawn at the top of row p; the position after the last row is drawn on the
    // last row's bottom pixel. With three 52-pixel rows unscrolled, position 3 gives 104 + 52 - 1
    // = 155. An empty table draws at y 0.
    if (rows > 0)
      y = indicator_ < rows ? rowViewportPosition(indicator_)
                            : rowViewportPosition(rows - 1) + rowHeight(rows - 1) - 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(4, y, viewport()->width() - 4, y);
  }

 private:
  void setIndicator(int position) {
    // The viewport is repainted only when the position changes, not on every move within the same
    // half row.
    if (indicator_ == position) return;
    indicator_ = position;
    viewport()->update();
  }
  QVSSoundtrackReorderViewController* owner_;
  int pressRow_ = -1;
  QPoint pressPoint_;
  int indicator_ = -1;
};

// --- Controller --------------------------------------------------------------

QVSSoundtrackReorderViewController::QVSSoundtrackReorderViewController(std::shared_ptr<QVSCurrentDocument> document,
                                                                       QVSSoundtrackReorderDelegate* delegate,
                                                                       QWidget* parent)
    : QWidget(parent), document_(std::move(document)), delegate_(delegate) {
  // Without a document, the controller makes one of its own, so songs() always has a list to
  // return.
  if (!document_) document_ = std::make_shared<QVSCurrentDocument>();
  // A delegate that is a QObject is followed through a QPointer, so done() sends nothing once it
  // is destroyed; any other delegate is called as given.
  if (auto* object = dynamic_cast<QObject*>(delegate)) {
    delegateObject_ = object;
    delegateIsObject_ = true;
  }
  setObjectName(QStringLiteral("QVSSoundtrackReorderViewController"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  auto* title = new QLabel(localizedString(QStringLiteral("SoundtrackReorderTitle")), this);
  title->setWordWrap(true);
  column->addWidget(title);

  model_ = new Model(this);
  tableView_ = new Table(this);
  tableView_->setModel(model_);
  column->addWidget(tableView_, 1);

  auto* bottom = new QHBoxLayout;
  totalDurationField_ = new QLabel(this);
  totalDurationField_->setObjectName(QStringLiteral("totalDurationField"));
  doneButton_ = new QPushButton(localizedString(QStringLiteral("SoundtrackReorderDone")), this);
  doneButton_->setObjectName(QStringLiteral("reorderDoneButton"));
  doneButton_->setDefault(true);
  connect(doneButton_, &QPushButton::clicked, this, [this] { done(); });
  tableView_->setAccessibleName(localizedString(QStringLiteral("SoundtrackReorderListName")));
  tableView_->setAccessibleDescription(localizedString(QStringLiteral("SoundtrackReorderKeysHint")));
  bottom->addWidget(totalDurationField_, 1);
  bottom->addWidget(doneButton_);
  column->addLayout(bottom);

  // The fixed size is the one the popover takes while the table is shown.
  setFixedSize(kViewSize);
  // Cells are filled before the first show, so a grab of the still hidden controller already shows
  // the rows.
  refreshRows();
}

QVSSoundtrackReorderViewController::~QVSSoundtrackReorderViewController() = default;

// A reference into the document even from a const method: every move lands in the project's list
// at once.
QList<QVSSoundtrackPtr>& QVSSoundtrackReorderViewController::songs() const { return document_->soundtracks(); }

void QVSSoundtrackReorderViewController::keyPressEvent(QKeyEvent* event) {
  // Only a plain Escape counts as Done; the table passes Escape up to this handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    done();
    return;
  }
  QWidget::keyPressEvent(event);
}

int QVSSoundtrackReorderViewController::chosenRow() const {
  const QModelIndex current = tableView_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void QVSSoundtrackReorderViewController::chooseRow(int row) {
  // An out-of-range row, including any row of an empty list, is ignored.
  if (row < 0 || row >= songs().size()) return;
  tableView_->setCurrentIndex(model_->index(row, 0));
}

bool QVSSoundtrackReorderViewController::moveChosenSong(int by) {
  const int from = chosenRow();
  const int to = from + by;
  // by 0 would ask the model to move a row onto itself, which beginMoveRows refuses.
  if (from < 0 || to < 0 || to >= songs().size() || by == 0) return false;
  // The guard is asked only for a move that could happen, so an edge press gets no refusal from
  // it.
  if (changeGuard_ && changeGuard_()) return false;
  // The drop position past the song's new place when it goes down.
  model_->move(from, by > 0 ? to + 1 : to);
  // Each cell is rewritten from the list, so every row shows the song now at its place.
  refreshRows();
  chooseRow(to);
  // The chosen song kept its node and moved: the list tells it again, with
  // its new place (the view sends nothing for a current row that moved).
  tellChosenSong();
  return true;
}

void QVSSoundtrackReorderViewController::tellChosenSong() {
  // Nothing is announced unless the table has the keyboard.
  if (!tableView_->hasFocus()) return;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tableView_);
  QAccessibleInterface* item = list ? list->focusChild() : nullptr;
  if (!item) return;
  // A focus event naming the list's focus child makes a screen reader read the current row again,
  // with its new place.
  QAccessibleEvent told(tableView_, QAccessible::Focus);
  told.setChild(list->indexOfChild(item));
  QAccessible::updateAccessibility(&told);
}

void QVSSoundtrackReorderViewController::done() {
  // A QObject delegate that has been destroyed gets nothing.
  if (delegateIsObject_ && !delegateObject_) return;
  if (delegate_) delegate_->soundtrackReorderViewControllerIsDoneWithSongs(this, songs());
}

QString QVSSoundtrackReorderViewController::formattedStringForTimeInterval(double seconds) {
  return QVSAudioWaveViewMarker::formattedStringForTimeInterval(seconds);
}

QMimeData* QVSSoundtrackReorderViewController::writeRow(int row) const {
  if (row < 0 || row >= songs().size()) return nullptr;
  auto* data = new ReorderMimeData(this);
  // The row is written as decimal text: row 12 gives the bytes "12". The caller owns the returned
  // data until a QDrag takes it.
  data->setData(kDragType, QByteArray::number(row));
  return data;
}

int QVSSoundtrackReorderViewController::dropPositionForPoint(const QPoint& point) const {
  const int rows = int(songs().size());
  const int row = tableView_->rowAt(point.y());
  // rowAt gives -1 outside the rows: a point above the viewport gives position 0, and a point
  // below the last row (or any point in an empty table) gives the count.
  if (row < 0) return point.y() < 0 ? 0 : rows;
  const QRect cell = tableView_->visualRect(model_->index(row, 0));
  // With 52-pixel rows unscrolled, row 2 spans 104..155 and its center is at 129, so y 130 gives
  // position 3 and y 120 gives 2.
  return point.y() >= cell.center().y() ? row + 1 : row;
}

bool QVSSoundtrackReorderViewController::acceptDrop(const QMimeData* data, int position) {
  const auto* own = dynamic_cast<const ReorderMimeData*>(data);
  // Refused unless the data is this file's own type, was made by this very controller, and carries
  // the private format.
  if (!own || own->owner() != this || !own->hasFormat(kDragType)) return false;
  bool ok = false;
  const int from = own->data(kDragType).toInt(&ok);
  const int count = int(songs().size());
  // The dragged row must still exist and the position must lie in 0..count; a drag begun before
  // the list shrank is refused here.
  if (!ok || from < 0 || from >= count || position < 0 || position > count) return false;
  // A drop just above or just below the dragged row leaves it where it is.
  if (position == from || position == from + 1) return true;
  if (changeGuard_ && changeGuard_()) return false;
  model_->move(from, position);
  refreshRows();
  return true;
}

bool QVSSoundtrackReorderViewController::dropAtPoint(const QMimeData* data, const QPoint& viewportPoint) {
  return acceptDrop(data, dropPositionForPoint(viewportPoint));
}

QVSReorderTableCellView* QVSSoundtrackReorderViewController::cellViewForRow(int row) const {
  // Null for a row without a cell yet, which refreshRows uses to know when to make one.
  return dynamic_cast<QVSReorderTableCellView*>(tableView_->indexWidget(model_->index(row, 0)));
}

void QVSSoundtrackReorderViewController::reloadData() {
  // The chosen song stays chosen (the last one when the list got shorter).
  const int chosen = chosenRow();
  model_->reset();
  refreshRows();
  // A chosen row 4 in a list now 3 long becomes row 2. When the list is empty, min gives -1, which
  // chooseRow ignores.
  if (chosen >= 0) chooseRow(std::min(chosen, int(songs().size()) - 1));
}

void QVSSoundtrackReorderViewController::refreshRows() {
  const QList<QVSSoundtrackPtr>& list = songs();
  for (int row = 0; row < list.size(); ++row) {
    const QVSSoundtrackPtr& song = list.at(row);
    auto* cell = cellViewForRow(row);
    if (!cell) {
      // Made without a parent; setIndexWidget reparents it and the view takes ownership.
      cell = new QVSReorderTableCellView;
      tableView_->setIndexWidget(model_->index(row, 0), cell);
    }
    const QString path = song->soundtrackURL();
    const QVSSoundtrackViewController::SongInfo info = QVSSoundtrackViewController::cachedInfo(path);
    const bool known = info.loaded && !info.missing;
    cell->songTitleField()->setText(songTitle(path));
    // A readable file shows its artist, a file not read yet shows nothing, and a file that could
    // not be used says whether it is gone or unreadable.
    cell->songArtistField()->setText(
        known          ? info.artist
        : !info.missing ? QString()
                        : localizedString(info.gone ? QStringLiteral("SoundtrackPopoverFileMissing")
                                                    : QStringLiteral("SoundtrackPopoverFileUnreadable")));
    // Scaling with expanding keeps the aspect ratio and covers the whole square: a 300×200 cover
    // becomes 60×40, and the centred label shows its middle 40 columns.
    if (known && !info.cover.isNull())
      cell->coverImageView()->setPixmap(QPixmap::fromImage(
          info.cover.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
    else
      cell->coverImageView()->setPixmap(
          QIcon::fromTheme(QStringLiteral("audio-x-generic"), style()->standardIcon(QStyle::SP_MediaVolume))
              .pixmap(kCoverSide, kCoverSide));
    // Set on every refresh, so the cell names the song now in its row.
    cell->setRepresentedItem(song);
  }
}

void QVSSoundtrackReorderViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each show reads the list again and restarts the total, since the list may have changed while
  // the table was hidden.
  reloadData();
  startTotalDuration();
}

void QVSSoundtrackReorderViewController::startTotalDuration() {
  // The worker sums a copy: drops change the project's list on this thread.
  const QList<QVSSoundtrackPtr> copy = songs();
  // Each start has its own number; only the answer from the latest start is shown.
  const int generation = ++totalGeneration_;
  QPointer<QVSSoundtrackReorderViewController> self(this);
  QThreadPool::globalInstance()->start([self, copy, generation] {
    double total = 0;
    for (const QVSSoundtrackPtr& song : copy) {
      const double seconds = song->duration();
      // Example: durations 180, NaN and 95.5 sum to 275.5.
      if (std::isfinite(seconds)) total += seconds;  // a missing file adds nothing
    }
    QMetaObject::invokeMethod(
        qApp,
        [self, total, generation] {
          // Runs on the main thread through qApp. The answer is dropped if the controller is gone
          // or a later sum was started.
          if (!self || generation != self->totalGeneration_) return;
          self->totalDurationField_->setText(localizedString(QStringLiteral("SoundtrackReorderTotal"))
                                                 .arg(formattedStringForTimeInterval(total)));
          emit self->totalDurationShown();
        },
        Qt::QueuedConnection);
  });
}
