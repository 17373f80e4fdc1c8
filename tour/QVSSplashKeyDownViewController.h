#pragma once
// Base of the tour's pages. A page owns its view and the stages of its
// opening timeline; the stages are bound to the page, so a page that is gone,
// or whose timeline was finished early, runs none of them.
//
// Pages 2 and 3 step through detail views of their own with the arrow keys:
// canGoRight/canGoLeft say whether the page takes a move itself, and
// goRightInternally/goLeftInternally make it.
//
// Threads: main thread only.
#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/ui/animation_group.h"
#include "platform/ui/timing_function.h"

#include <QWidget>

class QVSSplashKeyDownViewController : public QObject {
  Q_OBJECT

 public:
  explicit QVSSplashKeyDownViewController(QObject* parent = nullptr);
  ~QVSSplashKeyDownViewController() override;

  // The page's view, made on first access (parent it before showing).
  QWidget* view();
  bool isViewLoaded() const { return view_ != nullptr; }

  virtual bool canGoRight() const { return false; }
  virtual bool canGoLeft() const { return false; }
  virtual void goLeftInternally() {}
  virtual void goRightInternally() {}

  // The view has come on screen: the opening timeline starts.
  virtual void viewDidAppear() {}

  // What a screen reader is told when the page shows: its texts in reading
  // order, whatever of them has faded in yet (the window carries it as its
  // description). readerTextChanged() says it changed while the page shows
  // (another detail view).
  virtual QString readerText() const { return {}; }

  // Drops every stage not yet run and shows the page as its timeline leaves it.
  void finishTimeline();

  // Tests speed up every duration and delay of the tour by this factor
  // (1 normally).
  static void setAnimationSpeedForTesting(double factor);
  static double scaled(double seconds);

 signals:
  void readerTextChanged();

 protected:
  virtual QWidget* loadView() = 0;
  // The final look of the page, at once.
  virtual void showFinalState() {}
  // A stage `seconds` after now, bound to this page's timeline.
  void after(double seconds, std::function<void()> fn);
  // An animation group bound to this page's timeline.
  void animate(double seconds, platform::ui::TimingFunction timing,
               const std::function<void(platform::ui::AnimationGroup&)>& changes,
               std::function<void()> completion = {});
  QObject* timelineContext() const { return stages_; }

 private:
  QPointer<QWidget> view_;
  QObject* stages_;
};
