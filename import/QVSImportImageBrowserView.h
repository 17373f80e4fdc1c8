#pragma once
// The photo grid of the online import panel's sources: the application's grid
// with its own cell, no zoom, and a press inside it that never moves the
// panel (the panel moves when dragged by its background).
//
// Main thread only.
#include "platform/ui/image_browser_view.h"

class QVSImportImageBrowserView : public ImageBrowserViewWithKeyDownDelegate {
  Q_OBJECT

 public:
  explicit QVSImportImageBrowserView(QWidget* parent = nullptr);

  bool canZoom() const override { return false; }
  // A press in the grid selects or drags photos; it never moves the window.
  bool mouseDownCanMoveWindow() const { return false; }
};
