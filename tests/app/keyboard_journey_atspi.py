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
#   keyboard_journey_atspi.py shows TEXT   whether a showing node's name holds TEXT
#   keyboard_journey_atspi.py text TEXT    the whole name of the first such node
#
# Exit status: 0 with an answer, 1 when there is none (nothing focused, no
# such control), 2 when the application is not on the bus.
import sys

import pyatspi

APP = "vimmerly"


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == APP:
            return app
    return None


def showing(node, wanted):
    """Depth first over what shows: the first node for which wanted() holds."""
    try:
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING) and node.getRole() != pyatspi.ROLE_APPLICATION:
            return None
        if wanted(node, states):
            return node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            found = showing(child, wanted) if child is not None else None
            if found is not None:
                return found
    except Exception:  # a node that went away while it was read
        return None
    return None


ITEMS = {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM}


def focused(node, states):
    """The control with the keyboard. A view's current item says it is
    focused even when its view is not: it counts only inside a focused view."""
    if not states.contains(pyatspi.STATE_FOCUSED) or node.getRole() == pyatspi.ROLE_FRAME:
        return False
    if node.getRole() in ITEMS:
        parent = node.parent
        return parent is not None and parent.getState().contains(pyatspi.STATE_FOCUSED)
    return True


def value_of(node):
    try:
        return node.queryValue().currentValue
    except Exception:  # no value to read
        return None


def main(argv):
    if len(argv) < 2 or argv[1] not in ("focus", "value", "count", "selected", "shows", "text") or (
            argv[1] != "focus" and len(argv) < 3):
        print(__doc__, file=sys.stderr)
        return 2
    app = application()
    if app is None:
        return 2
    what = argv[1]
    if what == "focus":
        node = showing(app, focused)
        if node is None:
            return 1
        print(f"{node.getRoleName()}\t{node.name or ''}")
        return 0
    name = argv[2]
    if what == "value":
        role = argv[3] if len(argv) > 3 else None
        node = showing(app, lambda n, s: (n.name or "") == name and (role is None or n.getRoleName() == role) and
                       value_of(n) is not None)
        if node is None:
            return 1
        print(f"{value_of(node):g}")
        return 0
    if what in ("shows", "text"):
        node = showing(app, lambda n, s: name in (n.name or ""))
        if node is None:
            return 1
        if what == "text":
            print(node.name)
        return 0
    node = showing(app, lambda n, s: (n.name or "") == name)
    if node is None:
        return 1
    if what == "count":
        print(node.childCount)
        return 0
    chosen = 0
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        try:
            chosen += child is not None and child.getState().contains(pyatspi.STATE_SELECTED)
        except Exception:  # an item that went away while it was read
            pass
    print(chosen)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
