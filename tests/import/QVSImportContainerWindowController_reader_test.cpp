// The import panel as a keyboard and a screen reader go through it: the
// control that chooses the source's groups ("Albums", "Tags") is where Tab
// goes for it, read as the list it drops down; the strip of the same groups
// at the panel's foot, for the mouse, is no stop of Tab.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "import/QVSImportContainerWindowController.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/scrubber.h"
#include "tests/support/test_environment.h"

namespace {

using Panel = QVSImportContainerWindowController;

// A source with two groups in the popup and in the strip.
class TwoGroups : public QVSImportSource {
 public:
  using QVSImportSource::QVSImportSource;
  void start() override {
    if (QComboBox* popup = delegate() ? delegate()->popupButtonForImportAlbums(this) : nullptr)
      popup->addItems({QStringLiteral("Holiday"), QStringLiteral("Garden")});
  }
  void reload() override {}
  void reauthorize() override {}
  void detachClient() override {}
  QList<QVSImportRequestItem> selectedURLs() const override { return {}; }
  std::optional<QList<QVSImportRequestItem>> allURLsForTagSelection() const override { return std::nullopt; }
  void allURLsForClickedRow(GroupItemsCompletion completion) override { completion({}); }
  State state() const override { return State::Photos; }
  bool hasChosenGroup() const override { return false; }
  int numberOfItemsForScrubber(platform::ui::Scrubber*) override { return 2; }
  QWidget* scrubberViewForItemAtIndex(platform::ui::Scrubber*, int index) override {
    return new platform::ui::ScrubberTextItemView(index == 0 ? QStringLiteral("Holiday") : QStringLiteral("Garden"));
  }
};

struct Delegate : QVSImportContainerWindowDelegate {};

struct Case {
  unsigned source;
  const char* groupsKey;
};

class ImportPanelReader : public ::testing::TestWithParam<Case> {};

TEST_P(ImportPanelReader, TheGroupsAreOneStopOfTabReadAsAComboBox) {
  const auto [source, groupsKey] = GetParam();
  QFile::remove(Panel::restorationStateFile());
  Delegate delegate;
  auto panel = std::make_unique<Panel>(&delegate);
  for (unsigned s : {0u, 1u})
    panel->setSourceFactory(s, [](QWidget* parent) { return new TwoGroups(parent); });
  panel->loadWindow();
  if (source == Panel::Instagram)
    panel->switchToInstagram();
  else
    panel->switchToFlickr();
  QWidget* window = panel->window();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testenv::kEventWait));
  platform::ui::Scrubber* strip = panel->albumsScrubber();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->isVisible());
  const QString groups = platform::localizedString(QString::fromLatin1(groupsKey));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(strip)->text(QAccessible::Name), groups);

  // Tab from the source's button, once round the panel: every stop named or
  // described for the groups is read as a combo box, and there is one.
  QWidget* first = source == Panel::Instagram ? static_cast<QWidget*>(panel->instagramButton())
                                              : static_cast<QWidget*>(panel->flickrButton());
  first->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), first);
  QStringList stops;
  int named = 0;
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    if (at == first) break;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(at);
    ASSERT_NE(read, nullptr);
    stops << at->metaObject()->className() + QStringLiteral(" ") + read->text(QAccessible::Name);
    // (Qt reads a combo box by its current item: what it chooses is its
    // description.)
    if (read->text(QAccessible::Name) != groups && read->text(QAccessible::Description) != groups) continue;
    ++named;
    EXPECT_EQ(read->role(), QAccessible::ComboBox) << at->metaObject()->className();
    EXPECT_EQ(at, panel->popupButtonForImportAlbums(nullptr));
  }
  EXPECT_EQ(named, 1) << stops.join(QStringLiteral(", ")).toStdString();
  // Nor does a click on the strip take the keyboard from where it is.
  EXPECT_FALSE(strip->focusPolicy() & Qt::ClickFocus);
  window->close();
  panel.reset();
  QFile::remove(Panel::restorationStateFile());
}

INSTANTIATE_TEST_SUITE_P(Sources, ImportPanelReader,
                         ::testing::Values(Case{Panel::Flickr, "FlickrAlbumsPopupMenuTitle"},
                                           Case{Panel::Instagram, "InstagramTagsPopupMenuTitle"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.source == Panel::Instagram ? "Instagram" : "Flickr");
                         });

}  // namespace
