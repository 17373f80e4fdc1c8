// The keyboard journey's reader of the accessibility tree
// (keyboard_journey_atspi.py) and its checks (atspi_checks.sh): "not there"
// is an answer only when the tree was read. A reader that finds no
// application of that name, a bus that does not answer, or a node that fails
// while it is read makes `shows` and `hides` both fail, so a negative step
// of a journey never passes unread. The same holds for the tree printer
// (scripts/atspi-tree.py) that the screen-reader journey's "every control
// has a name" steps rest on: a tree it could not read whole is no pass. Both
// run here over a stand-in for pyatspi that serves a small tree (and its
// failures) described in JSON; the journeys run them over the real bus.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "tests/support/test_environment.h"

namespace {

QString sourceFile(const char* relative) {
  return QStringLiteral(VIMMERLY_SOURCE_DIR "/") + QString::fromLatin1(relative);
}

// The part of pyatspi the reader uses. $FAKE_ATSPI holds the desktop:
// {"down": true} for a bus that does not answer, else {"apps": [NODE...]},
// a NODE being {"name", "role", "showing", "focused", "fails", "children"}
// (an application's "toolkit" is Qt unless given), "focusable", and "gone"
// for a child that went away (its parent hands out None for it).
const char* kFakePyatspi = R"PY(
import json, os

ROLE_APPLICATION, ROLE_FRAME, ROLE_DIALOG, ROLE_PUSH_BUTTON = "application", "frame", "dialog", "push button"
ROLE_LIST_ITEM, ROLE_TABLE_CELL, ROLE_TREE_ITEM = "list item", "table cell", "tree item"
ROLE_TOGGLE_BUTTON, ROLE_CHECK_BOX, ROLE_RADIO_BUTTON, ROLE_COMBO_BOX = "toggle button", "check box", "radio button", "combo box"
ROLE_SLIDER, ROLE_SPIN_BUTTON, ROLE_TEXT, ROLE_ENTRY, ROLE_PAGE_TAB = "slider", "spin button", "text", "entry", "page tab"
ROLE_LINK, ROLE_TABLE_ROW, ROLE_MENU_ITEM, ROLE_PROGRESS_BAR, ROLE_LABEL = "link", "table row", "menu item", "progress bar", "label"
STATE_SHOWING, STATE_FOCUSED, STATE_SELECTED = "showing", "focused", "selected"
STATE_FOCUSABLE, STATE_ENABLED = "focusable", "enabled"

class _States:
    def __init__(self, states): self.states = states
    def contains(self, state): return state in self.states

class _Node:
    def __init__(self, spec, parent=None):
        self.spec, self.parent = spec, parent
        self.children = [_Node(c, self) for c in spec.get("children", [])]
    def _check(self):
        if self.spec.get("fails"):
            raise RuntimeError("the node went away")
    @property
    def name(self): self._check(); return self.spec.get("name", "")
    @property
    def childCount(self): self._check(); return len(self.children)
    def getChildAtIndex(self, i): return None if self.children[i].spec.get("gone") else self.children[i]
    def getRole(self): self._check(); return self.spec.get("role", ROLE_PUSH_BUTTON)
    def getRoleName(self): return self.getRole()
    def getState(self):
        self._check()
        states = [STATE_ENABLED]
        if self.spec.get("showing", True): states.append(STATE_SHOWING)
        if self.spec.get("focusable"): states.append(STATE_FOCUSABLE)
        if self.spec.get("focused"): states.append(STATE_FOCUSED)
        return _States(states)
    def queryValue(self): raise NotImplementedError
    def get_toolkit_name(self): self._check(); return self.spec.get("toolkit", "")

class _Registry:
    @staticmethod
    def getDesktop(i):
        desktop = json.loads(os.environ["FAKE_ATSPI"])
        if desktop.get("down"):
            raise RuntimeError("the accessibility bus did not answer")
        apps = [dict(app, role=ROLE_APPLICATION) for app in desktop["apps"]]
        for app in apps:
            app.setdefault("toolkit", "Qt")
        return _Node({"name": "main", "children": apps})

Registry = _Registry()
)PY";

// Runs `script` with the checks sourced, over the desktop `tree`; its exit status.
int check(const QString& fake, const QString& tree, const QString& script, QByteArray* out = nullptr) {
  const QString atspi = sourceFile("tests/app/keyboard_journey_atspi.py");
  const QString whole = QStringLiteral("atspi='%1'; . '%2'; %3")
                            .arg(atspi, sourceFile("tests/app/atspi_checks.sh"), script);
  return testenv::run(QStringLiteral("env"),
                      {QStringLiteral("PYTHONPATH=") + fake, QStringLiteral("FAKE_ATSPI=") + tree,
                       QStringLiteral("bash"), QStringLiteral("-c"), whole},
                      out);
}

const char* const kWindow =
    R"({"apps": [{"name": "vimmerly", "children": [{"name": "Untitled", "role": "frame", "children": [%1]}]}]})";

struct Case {
  const char* what;
  const char* inWindow;  // the main window's controls, or null for
  const char* desktop;   // a desktop of its own
  int reader;            // the reader's exit status for `shows "Stop"`
  bool shows, hides;
  QString tree() const { return inWindow ? QString::fromLatin1(kWindow).arg(QLatin1String(inWindow)) : QString::fromLatin1(desktop); }
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class KeyboardJourneyReader : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) GTEST_SKIP() << "no /usr/bin/python3";
    fake_ = testenv::makeTempDir(QStringLiteral("fake-atspi"));
    ASSERT_TRUE(QDir().mkpath(fake_ + QStringLiteral("/pyatspi")));
    QFile module(fake_ + QStringLiteral("/pyatspi/__init__.py"));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(kFakePyatspi);
  }
  QString fake_;
};

TEST_P(KeyboardJourneyReader, NotThereOnlyWhenTheTreeWasRead) {
  const Case& c = GetParam();
  const QString tree = c.tree();
  EXPECT_EQ(check(fake_, tree, QStringLiteral("at shows Stop")), c.reader);
  EXPECT_EQ(check(fake_, tree, QStringLiteral("shows Stop")) == 0, c.shows);
  EXPECT_EQ(check(fake_, tree, QStringLiteral("hides Stop")) == 0, c.hides);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, KeyboardJourneyReader,
    ::testing::Values(Case{"there", R"({"name": "Stop"})", nullptr, 0, true, false},
                      Case{"read, not there", R"({"name": "Create"})", nullptr, 1, false, true},
                      Case{"there but not showing", R"({"name": "Stop", "showing": false})", nullptr, 1, false, true},
                      Case{"application not on the bus", nullptr, R"({"apps": [{"name": "another"}]})", 2, false, false},
                      // The GTK 3 theme's bridge, empty, under the same name.
                      Case{"only GTK's side on the bus", nullptr,
                           R"({"apps": [{"name": "vimmerly", "toolkit": "gtk", "children": []}]})", 2, false, false},
                      Case{"GTK's side first, then the application's", nullptr,
                           R"({"apps": [{"name": "vimmerly", "toolkit": "gtk"}, {"name": "Vimmerly", "children": [{"name": "Stop"}]}]})",
                           0, true, false},
                      Case{"bus does not answer", nullptr, R"({"down": true})", 3, false, false},
                      // What is found is there, whatever else failed.
                      Case{"found beside a node that fails", R"({"name": "Create", "fails": true}, {"name": "Stop"})",
                           nullptr, 0, true, false},
                      Case{"a node fails, nothing found", R"({"name": "Create", "fails": true}, {"name": "Open"})",
                           nullptr, 3, false, false}),
    [](const auto& info) {
      QString name = QString::fromLatin1(info.param.what);
      name.remove(QRegularExpression(QStringLiteral("[^A-Za-z]")));
      return name.toStdString();
    });

// The application's name comes from $VIMMERLY_ATSPI_APP when set: a journey
// points the reader at one that is not there, and `hides` fails.
TEST_F(KeyboardJourneyReader, AnotherApplicationNameThatIsNotOnTheBusFailsHides) {
  const QString tree = QString::fromLatin1(kWindow).arg(R"({"name": "Create"})");
  EXPECT_EQ(check(fake_, tree, QStringLiteral("hides Stop")), 0);
  EXPECT_NE(check(fake_, tree, QStringLiteral("VIMMERLY_ATSPI_APP=no-such-application hides Stop")), 0);
  EXPECT_EQ(check(fake_, tree, QStringLiteral("VIMMERLY_ATSPI_APP=no-such-application at shows Stop")), 2);
}

// The windows of the application as a screen reader lists them.
TEST_F(KeyboardJourneyReader, ListsTheShowingWindowsByRoleAndName) {
  const QString tree = QStringLiteral(
      R"({"apps": [{"name": "vimmerly", "children": [{"name": "Untitled", "role": "frame"},)"
      R"( {"name": "Settings", "role": "dialog"}, {"name": "Gone", "role": "dialog", "showing": false}]}]})");
  QByteArray out;
  EXPECT_EQ(check(fake_, tree, QStringLiteral("at windows"), &out), 0);
  EXPECT_EQ(out, "frame\tUntitled\ndialog\tSettings\n");
}

// The tree printer: 0 only when the whole tree was read and every control
// that shows has a name; a node that fails while it is read, or a child that
// went away, fails the walk with 3 whatever the rest holds, and says which.
struct TreeCase {
  const char* what;
  const char* inWindow;  // the main window's controls, or null for
  const char* desktop;   // a desktop of its own
  int status;            // scripts/atspi-tree.py's exit status
  const char* says;      // what its output holds
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.what; }

class TreePrinter : public ::testing::TestWithParam<TreeCase> {
 protected:
  void SetUp() override {
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) GTEST_SKIP() << "no /usr/bin/python3";
    fake_ = testenv::makeTempDir(QStringLiteral("fake-atspi"));
    ASSERT_TRUE(QDir().mkpath(fake_ + QStringLiteral("/pyatspi")));
    QFile module(fake_ + QStringLiteral("/pyatspi/__init__.py"));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(kFakePyatspi);
  }
  QString fake_;
};

TEST_P(TreePrinter, PassesOnlyAWholeTreeWhoseControlsAreNamed) {
  const TreeCase& c = GetParam();
  const QString tree = c.inWindow ? QString::fromLatin1(kWindow).arg(QLatin1String(c.inWindow)) : QString::fromLatin1(c.desktop);
  QByteArray out, err;
  const int status = testenv::run(
      QStringLiteral("env"),
      {QStringLiteral("PYTHONPATH=") + fake_, QStringLiteral("FAKE_ATSPI=") + tree, QStringLiteral("/usr/bin/python3"),
       sourceFile("scripts/atspi-tree.py"), QStringLiteral("--settle"), QStringLiteral("0")},
      &out, &err);
  EXPECT_EQ(status, c.status) << out.toStdString() << err.toStdString();
  EXPECT_TRUE((out + err).contains(c.says)) << out.toStdString() << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreePrinter,
    ::testing::Values(
        TreeCase{"all named", R"({"name": "Create"}, {"name": "Photos", "role": "label"})", nullptr, 0,
                 "Unnamed controls that show: none"},
        TreeCase{"an unnamed button", R"({"name": "Create"}, {"name": ""})", nullptr, 1, "/push button\n"},
        TreeCase{"an unnamed control that does not show", R"({"name": "", "showing": false})", nullptr, 0,
                 "Unnamed controls that show: none"},
        TreeCase{"a focusable label without a name", R"({"name": "", "role": "label", "focusable": true})", nullptr, 1,
                 "/label\n"},
        // Today's "(gone)": the rest is named, the walk still fails.
        TreeCase{"a node that fails while it is read", R"({"name": "Create"}, {"name": "Stop", "fails": true})",
                 nullptr, 3, "Not read"},
        TreeCase{"a node that fails beside an unnamed one", R"({"name": ""}, {"name": "Stop", "fails": true})", nullptr,
                 3, "Not read"},
        TreeCase{"a child that went away", R"({"name": "Create"}, {"name": "Stop", "gone": true})", nullptr, 3,
                 "child 1"},
        TreeCase{"the application that fails", nullptr, R"({"apps": [{"name": "vimmerly", "fails": true}]})", 3,
                 "could not read"},
        TreeCase{"bus does not answer", nullptr, R"({"down": true})", 3, "could not read"},
        TreeCase{"application not on the bus", nullptr, R"({"apps": [{"name": "another"}]})", 2, "no application"}),
    [](const auto& info) {
      QString name = QString::fromLatin1(info.param.what);
      name.remove(QRegularExpression(QStringLiteral("[^A-Za-z]")));
      return name.toStdString();
    });

}  // namespace
