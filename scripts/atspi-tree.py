#!/usr/bin/python3
# Prints the accessibility tree that a running application shows to screen
# readers over AT-SPI, one node a line (role, name, states), and lists the
# controls without a name. Needs python3-pyatspi and the session's
# accessibility bus; a Qt application joins it with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#
#   scripts/atspi-tree.py [--app NAME] [--out FILE] [--press NAME]... [--set NAME=VALUE]...
#
# --press presses the showing control of that name first (its first
# action), --set gives the showing control of that name a value (a spin box,
# a slider), in the order given, each followed by a moment for the window to
# answer.
#
# Exit status: 0 when every control that shows has a name, 1 otherwise, 2
# when the application is not on the bus (or nothing showing has the name
# given to --press or --set), 3 when some of the tree could not be read (the
# bus did not answer, a node went away while it was read): a tree read in
# part says nothing of the controls in the rest, so it is never a pass.
import argparse
import sys

import pyatspi

ALL_NAMED, UNNAMED, NOT_ON_BUS, READ_FAILED = 0, 1, 2, 3

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LINK, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL,
    pyatspi.ROLE_TABLE_ROW, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PROGRESS_BAR,
}


def walk(node, depth, lines, unnamed, failures, path):
    try:
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
        role = node.getRoleName()
        name = node.name or ""
        focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        enabled = states.contains(pyatspi.STATE_ENABLED)
        control = node.getRole() in CONTROLS
        count = node.childCount
    except Exception as error:  # a node that went away while we read it
        lines.append("  " * depth + f"(not read: {error})")
        failures.append(f"{path}: {type(error).__name__}: {error}")
        return
    flags = []
    if showing:
        flags.append("showing")
    if focusable:
        flags.append("focusable")
    if not enabled:
        flags.append("disabled")
    here = f"{path}/{role}" + (f" '{name}'" if name else "")
    lines.append("  " * depth + f"{role} '{name}' [{', '.join(flags)}]")
    if showing and not name.strip() and (control or (focusable and role != "scroll bar")):
        unnamed.append(here)
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception as error:
            child, why = None, f"{type(error).__name__}: {error}"
        else:
            why = "it went away"
        if child is None:
            lines.append("  " * (depth + 1) + f"(child {i} not read: {why})")
            failures.append(f"{here}: child {i}: {why}")
            continue
        walk(child, depth + 1, lines, unnamed, failures, here)


def find(node, name, roles=None):
    """The first showing node of that name (and one of those roles), depth first."""
    try:
        if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING) and (
                roles is None or node.getRole() in roles):
            return node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            found = find(child, name, roles) if child is not None else None
            if found is not None:
                return found
    except Exception:
        return None
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="vimmerly")
    parser.add_argument("--out")
    parser.add_argument("--press", dest="steps", action="append", type=lambda n: ("press", n), default=[])
    parser.add_argument("--set", dest="steps", action="append", type=lambda n: ("set", n))
    parser.add_argument("--settle", type=float, default=2.0)
    args = parser.parse_args()
    try:
        return print_tree(args)
    except Exception as error:  # the bus, or the application's node, did not answer
        print(f"atspi-tree: could not read the tree: {type(error).__name__}: {error}", file=sys.stderr)
        return READ_FAILED


def application(name):
    """The application of that name (in any case) on the bus, or None; and every application there."""
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    # The Qt side: under Qt's GTK 3 platform theme GTK's own bridge joins the
    # bus too, under the same name and with no windows.
    named = [a for a in apps if a is not None and (a.name or "").lower() == name.lower()]
    return next((a for a in named if a.get_toolkit_name() == "Qt"), named[0] if named else None), apps


def print_tree(args):
    app, apps = application(args.app)
    if app is None:
        print(f"atspi-tree: no application '{args.app}' on the accessibility bus "
              f"(there: {[a.name for a in apps if a is not None]})", file=sys.stderr)
        return NOT_ON_BUS
    import time
    for kind, what in args.steps:
        name, _, value = what.partition("=")
        node = find(app, name, None if kind == "press" else {pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER})
        if node is None:
            print(f"atspi-tree: nothing showing is named '{name}'", file=sys.stderr)
            return NOT_ON_BUS
        if kind == "press":
            node.queryAction().doAction(0)
        else:
            node.queryValue().currentValue = float(value)
        time.sleep(args.settle)
    lines, unnamed, failures = [], [], []
    walk(app, 0, lines, unnamed, failures, "")
    text = "\n".join(lines) + "\n\nUnnamed controls that show: " + (
        "none\n" if not unnamed else "\n" + "\n".join(unnamed) + "\n")
    if failures:
        text += "\nNot read (the walk fails):\n" + "\n".join(failures) + "\n"
    if args.out:
        with open(args.out, "w") as out:
            out.write(text)
    print(text)
    if failures:
        print(f"atspi-tree: {len(failures)} node(s) could not be read: {failures[0]}", file=sys.stderr)
        return READ_FAILED
    return UNNAMED if unnamed else ALL_NAMED


if __name__ == "__main__":
    sys.exit(main())
