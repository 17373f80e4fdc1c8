#!/usr/bin/python3
# What a screen reader reads of the running application (AT-SPI), for a
# keyboard journey to wait on: which control has the keyboard, a control's
# value, how many items a list holds. The application joins the session's
# accessibility bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#
#   keyboard_journey_atspi.py focus        the focused control: "ROLE<tab>NAME"
#   keyboard_journey_atspi.py value NAME [ROLE]  the value of the showing control
#                                          NAME (of that role: "spin button")
#   keyboard_journey_atspi.py count NAME   how many children the showing NAME has
#   keyboard_journey_atspi.py selected NAME  how many of them are selected
#   keyboard_journey_atspi.py current NAME  the name of its child that has the
#                                          keyboard (a view's current item)
#   keyboard_journey_atspi.py shows TEXT   whether a showing node's name holds TEXT
#   keyboard_journey_atspi.py text TEXT    the whole name of the first such node
#   keyboard_journey_atspi.py windows      the showing windows, one a line:
#                                          "ROLE<tab>NAME"
#
# The application is the Qt application named "vimmerly" (in any case), or
# $VIMMERLY_ATSPI_APP.
#
# Exit status: 0 with an answer; 1 when the tree was read and holds none
# (nothing focused, no such control); 2 when the application is not on the
# bus (or the command is not known); 3 when a read failed (the bus did not
# answer; a node went away while it was read and nothing was found in the
# rest). Only 1 says that something is not there: 2 and 3 say nothing.
import os
import sys

ANSWER, NONE, NOT_ON_BUS, READ_FAILED = 0, 1, 2, 3


def application(pyatspi, name):
    """The application's Qt side. Under Qt's GTK 3 platform theme GTK's own
    bridge also joins the bus, under the same name and with no windows."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == name.lower() and app.get_toolkit_name() == "Qt":
            return app
    return None


class Unread(Exception):
    """Some of the tree could not be read, and what was asked for was not in
    the rest: the answer is not known."""


def showing(pyatspi, node, wanted, failures=None):
    """Depth first over what shows: the first node for which wanted() holds.
    A node that cannot be read (it went away while it was read) is passed
    over; when nothing is found, that raises Unread."""
    top = failures is None
    failures = [] if top else failures
    try:
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING) and node.getRole() != pyatspi.ROLE_APPLICATION:
            return None
        if wanted(node, states):
            return node
        count = node.childCount
    except Exception as error:  # this node did not answer
        failures.append(error)
        count = 0
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception as error:
            failures.append(error)
            continue
        if child is None:
            failures.append(LookupError(f"child {i} went away"))
            continue
        found = showing(pyatspi, child, wanted, failures)
        if found is not None:
            return found
    if top and failures:
        raise Unread(f"{len(failures)} node(s) could not be read: {failures[0]}")
    return None


def value_of(node):
    try:
        value = node.queryValue()
    except NotImplementedError:  # a node without a value
        return None
    return value.currentValue


def answer(pyatspi, app, argv):
    items = {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM}

    def focused(node, states):
        """The control with the keyboard. A view's current item says it is
        focused even when its view is not: it counts only inside a focused
        view. Windows are where the keyboard is, not what has it."""
        if not states.contains(pyatspi.STATE_FOCUSED) or node.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
            return False
        if node.getRole() in items:
            parent = node.parent
            return parent is not None and parent.getState().contains(pyatspi.STATE_FOCUSED)
        return True

    what = argv[1]
    if what == "focus":
        node = showing(pyatspi, app, focused)
        if node is None:
            return NONE
        print(f"{node.getRoleName()}\t{node.name or ''}")
        return ANSWER
    if what == "windows":
        lines = []
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is None:
                raise LookupError(f"window {i} went away")
            if window.getState().contains(pyatspi.STATE_SHOWING):
                lines.append(f"{window.getRoleName()}\t{window.name or ''}")
        print("\n".join(lines))
        return ANSWER if lines else NONE
    name = argv[2]
    if what == "value":
        role = argv[3] if len(argv) > 3 else None
        node = showing(pyatspi, app, lambda n, s: (n.name or "") == name and (
            role is None or n.getRoleName() == role) and value_of(n) is not None)
        if node is None:
            return NONE
        print(f"{value_of(node):g}")
        return ANSWER
    if what in ("shows", "text"):
        node = showing(pyatspi, app, lambda n, s: name in (n.name or ""))
        if node is None:
            return NONE
        if what == "text":
            print(node.name)
        return ANSWER
    node = showing(pyatspi, app, lambda n, s: (n.name or "") == name)
    if node is None:
        return NONE
    if what == "count":
        print(node.childCount)
        return ANSWER
    if what == "current":
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                raise LookupError(f"item {i} went away")
            if child.getState().contains(pyatspi.STATE_FOCUSED):
                print(child.name or "")
                return ANSWER
        return NONE
    chosen = 0
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            raise LookupError(f"item {i} went away")
        chosen += child.getState().contains(pyatspi.STATE_SELECTED)
    print(chosen)
    return ANSWER


def main(argv):
    if len(argv) < 2 or argv[1] not in ("focus", "value", "count", "selected", "current", "shows", "text", "windows") or (
            argv[1] not in ("focus", "windows") and len(argv) < 3):
        print(__doc__, file=sys.stderr)
        return NOT_ON_BUS
    name = os.environ.get("VIMMERLY_ATSPI_APP") or "vimmerly"
    try:
        import pyatspi
        app = application(pyatspi, name)
        if app is None:
            print(f"keyboard_journey_atspi: no application '{name}' on the accessibility bus", file=sys.stderr)
            return NOT_ON_BUS
        return answer(pyatspi, app, argv)
    except Exception as error:  # the bus, or a node that mattered, did not answer
        print(f"keyboard_journey_atspi: could not read the tree: {type(error).__name__}: {error}", file=sys.stderr)
        return READ_FAILED


if __name__ == "__main__":
    sys.exit(main(sys.argv))
