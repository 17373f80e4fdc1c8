/*
 * Sets up the import photo grid with a fixed cell size, the import cell painter, drag-out without
 * reordering, and extended multi-selection.
 */
#include "import/QVSImportImageBrowserView.h"

#include "import/QVSImportImageBrowserCell.h"
#include "platform/strings/localized_strings.h"

QVSImportImageBrowserView::QVSImportImageBrowserView(QWidget* parent) : ImageBrowserViewWithKeyDownDelegate(parent) {
  setCanZoom(false);
  setCellDelegate(new QVSImportImageBrowserCell(this));
  setAllowsReordering(false);
  setDragEnabled(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Cells of 160 pixels: the previews are 240 pixels on their long side.
  setZoomValue(160.0f / float(kCellSideAtFullZoom));
  setAccessibleName(platform::localizedString(QStringLiteral("ImportPanelPhotoGridName")));
}
