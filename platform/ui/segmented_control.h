#pragma once
// A segmented control: a row of buttons of which one is selected (or, in
// momentary mode, none stays selected). Each segment has a label and/or an
// image and a tag.
//
// Keyboard: a select-one control is one stop of the Tab order, on its
// selected segment; the arrow keys (and Home, End) select the next segment
// and run the action, as arrows do in a group of radio buttons. Momentary
// segments are buttons of their own (Tab reaches each, Space clicks).
//
// Threads: main thread only.
#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace platform::ui {

class SegmentedControl : public QWidget {
  Q_OBJECT
 public:
  enum class Tracking { SelectOne, Momentary };

  explicit SegmentedControl(QWidget* parent = nullptr);

  void setTracking(Tracking tracking);
  int segmentCount() const { return int(buttons_.size()); }
  // Appends a segment; returns its index.
  int addSegment(const QString& label, const QIcon& icon = {}, int tag = 0);
  void setLabel(int segment, const QString& label);
  void setImage(int segment, const QIcon& icon, const QSize& size = {});
  int tag(int segment) const;
  QToolButton* button(int segment) const;

  // -1: none.
  int selectedSegment() const;
  // Selects from code; runs no action. Out of range selects none.
  void setSelectedSegment(int segment);
  // Runs when the user picks a segment.
  void setAction(std::function<void(SegmentedControl*)> action) { action_ = std::move(action); }

 signals:
  void segmentClicked(int segment);

 private:
  friend class SegmentButton;
  // An arrow, Home or End pressed on segment `from`; true when taken.
  bool handleKey(int key, QToolButton* from);
  void updateTabStop();

  QHBoxLayout* row_;
  QButtonGroup* group_;
  QList<QToolButton*> buttons_;
  QList<int> tags_;
  Tracking tracking_ = Tracking::SelectOne;
  std::function<void(SegmentedControl*)> action_;
};

}  // namespace platform::ui
