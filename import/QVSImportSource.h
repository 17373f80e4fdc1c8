#pragma once
// What the online import panel needs from a source view (Flickr, Instagram),
// and what a source view may ask of the panel.
//
// The panel hosts one source view at a time. It creates the view with its
// factory, calls setDelegate(panel) and start(), and later reload(),
// reauthorize() and the three item queries. When the user shows the other
// source, the panel calls detachClient() and deletes the view.
//
// The popup button shared by both sources is a QComboBox owned by the panel;
// the source fills it (albums or tag groups) and listens to its activated()
// signal itself while it is shown. The panel empties it on every switch. A
// title row that cannot be chosen is disabled through the combo box's
// QStandardItemModel.
//
// The panel's touch bar has an albums scrubber; while a source is shown, the
// source is that scrubber's data source and delegate (a source view is both).
//
// Threads: main thread only. Background work of a source reports back on the
// main thread, and never after the source view is deleted (guard with the
// view as the context object).
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "import/QVSImportItems.h"
#include "platform/ui/scrubber.h"

class QComboBox;
class QVSImportSource;

namespace platform::ui {
class TouchBar;
}

// The panel, as its source views see it.
class QVSImportSourceDelegate {
 public:
  virtual ~QVSImportSourceDelegate() = default;

  // The shared popup button (albums or tag groups); never null while the
  // source is shown.
  virtual QComboBox* popupButtonForImportAlbums(QVSImportSource* source) = 0;
  // true when the user picked a group: the Import commands work from then on.
  virtual void enableImportButton(bool enable) = 0;
  // Double-click or Return in the grid: import the selection (or offer the group).
  virtual void import() = 0;
  // The panel's albums scrubber (touch-bar item
  // "Quorvale.Vimmerly.import.albums"), or null when the panel has none.
  virtual platform::ui::Scrubber* albumsScrubber() = 0;
  // The panel's window (for sheets and bringing it forward); may be null.
  virtual QWidget* panelWindow() = 0;
};

class QVSImportSource : public QWidget,
                        public platform::ui::ScrubberDataSource,
                        public platform::ui::ScrubberDelegate {
  Q_OBJECT

 public:
  // The state view a source shows.
  enum class State {
    Idle,         // not started
    SignIn,       // waiting for the user to sign in (or to configure the service)
    Fetching,     // loading the groups or a group's photos
    Photos,       // the grid (possibly empty, no group chosen yet)
    Error,        // a request failed; the error view is shown
  };

  // Every photo of a group, or why not. complete is false when a page of the
  // group could not be read: the items are then not to be imported as if they
  // were the whole group (the source has shown its error view).
  struct GroupItems {
    QList<QVSImportRequestItem> items;
    bool complete = true;
    QString errorText;  // localized, when !complete
  };
  using GroupItemsCompletion = std::function<void(const GroupItems& result)>;

  explicit QVSImportSource(QWidget* parent = nullptr) : QWidget(parent) {}
  ~QVSImportSource() override = default;

  // The panel (not owned); null detaches.
  virtual void setDelegate(QVSImportSourceDelegate* delegate) { delegate_ = delegate; }
  QVSImportSourceDelegate* delegate() const { return delegate_; }

  // Sign-in check, then the groups load.
  virtual void start() = 0;
  // Empties the source's caches and loads the groups again.
  virtual void reload() = 0;
  // Signs every account out and shows the sign-in view.
  virtual void reauthorize() = 0;
  // Stops listening to the source's client (the panel is about to delete the view).
  virtual void detachClient() = 0;

  // Request items of the photos selected in the grid, in grid order (may be empty).
  virtual QList<QVSImportRequestItem> selectedURLs() const = 0;
  // Request items of every photo in the grid; none when the grid is empty.
  virtual std::optional<QList<QVSImportRequestItem>> allURLsForTagSelection() const = 0;
  // Every photo of the group chosen in the popup button, read in the
  // background; the completion runs later on the main thread (never
  // synchronously inside the call, never after the view is gone). With no
  // group chosen it answers an empty, complete list.
  virtual void allURLsForClickedRow(GroupItemsCompletion completion) = 0;

  virtual State state() const = 0;
  // True once a group is chosen, even when it holds no photos.
  virtual bool hasChosenGroup() const { return false; }
  // Busy: the source is loading something (the panel shows no progress of its own).
  bool isBusy() const { return state() == State::Fetching || loadingGroup_; }

 signals:
  // The state or the busy flag changed.
  void stateChanged();

 protected:
  // A source sets this while a group's photos load inside the photo view.
  void setLoadingGroup(bool loading) {
    if (loading == loadingGroup_) return;
    loadingGroup_ = loading;
    emit stateChanged();
  }

 private:
  QVSImportSourceDelegate* delegate_ = nullptr;
  bool loadingGroup_ = false;
};

// Makes the source view for a panel (the view gets parent as its parent).
using QVSImportSourceFactory = std::function<QVSImportSource*(QWidget* parent)>;
