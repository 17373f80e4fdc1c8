#!/usr/bin/python3
# What a screen reader is told by the running application over AT-SPI, for
# a journey to check: the events a reader acts on, as they come, and the
# description of a window.
#
#   reader_events.py listen LOG READY   records, until SIGTERM, one line per
#                                       event of the application into LOG:
#                                       "KIND<tab>ROLE<tab>NAME<tab>TEXT"
#                                       (KIND focus, description or name; TEXT
#                                       the new description); writes READY
#                                       once it listens. LOG is written whole
#                                       (a new file renamed over the old) on
#                                       every event, so a reader of it never
#                                       sees half a line.
#   reader_events.py description NAME   the description of the showing window
#                                       named NAME
#   reader_events.py count ROLE NAME    how many showing nodes have that role
#                                       and name
#   reader_events.py press NAME         presses the showing push button NAME
#                                       (its first action), as a reader does
#
# The application is the Qt application named "vimmerly" (in any case), or
# $VIMMERLY_ATSPI_APP; it joins the bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
# Exit status: 0 with an answer; 1 when the tree was read and holds none;
# 2 when the application is not on the bus; 3 when a read failed.
import os
import signal
import sys

ANSWER, NONE, NOT_ON_BUS, READ_FAILED = 0, 1, 2, 3


def app_name():
    return (os.environ.get("VIMMERLY_ATSPI_APP") or "vimmerly").lower()


def application(pyatspi):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == app_name() and app.get_toolkit_name() == "Qt":
            return app
    return None


def flat(text):
    return " ".join((text or "").split())


def listen(pyatspi, log, ready):
    lines = []
    kinds = {"focus:": "focus",
             "object:property-change:accessible-description": "description",
             "object:property-change:accessible-name": "name"}

    def write():
        temporary = log + ".new"
        with open(temporary, "w") as out:
            out.write("".join(lines))
        os.replace(temporary, log)

    def heard(event):
        kind = kinds.get(event.type)
        if kind is None:
            return
        try:
            source = event.source
            app = source.getApplication()
            if app is None or (app.name or "").lower() != app_name():
                return
            role, name = source.getRoleName(), source.name or ""
            text = (source.description or "") if kind == "description" else ""
        except Exception as error:  # the node went before it was read
            role, name, text = "(unread)", type(error).__name__, ""
        lines.append(f"{kind}\t{role}\t{flat(name)}\t{flat(text)}\n")
        write()

    def stop(*_):
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(heard, *kinds.keys())
    write()
    from gi.repository import GLib
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, stop)

    def announce():
        with open(ready + ".new", "w") as out:
            out.write(f"{os.getpid()}\n")
        os.replace(ready + ".new", ready)
        return False

    GLib.idle_add(announce)
    pyatspi.Registry.start()
    return ANSWER


def showing_nodes(pyatspi, node, found, depth=0):
    states = node.getState()
    if node.getRole() != pyatspi.ROLE_APPLICATION and not states.contains(pyatspi.STATE_SHOWING):
        return
    found.append(node)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            raise LookupError(f"child {i} of {node.getRoleName()} went away")
        showing_nodes(pyatspi, child, found, depth + 1)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("listen", "description", "count", "press") or len(argv) < (
            3 if argv[1] in ("description", "press") else 4):
        print(__doc__, file=sys.stderr)
        return NOT_ON_BUS
    try:
        import pyatspi
        if argv[1] == "listen":
            return listen(pyatspi, argv[2], argv[3])
        app = application(pyatspi)
        if app is None:
            print(f"reader_events: no application '{app_name()}' on the accessibility bus", file=sys.stderr)
            return NOT_ON_BUS
        if argv[1] == "description":
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is None:
                    raise LookupError(f"window {i} went away")
                if window.getState().contains(pyatspi.STATE_SHOWING) and window.name == argv[2]:
                    print(window.description or "")
                    return ANSWER
            return NONE
        nodes = []
        showing_nodes(pyatspi, app, nodes)
        if argv[1] == "press":
            for node in nodes:
                if node.getRoleName() == "push button" and (node.name or "") == argv[2]:
                    node.queryAction().doAction(0)
                    return ANSWER
            return NONE
        print(sum(1 for n in nodes if n.getRoleName() == argv[2] and (n.name or "") == argv[3]))
        return ANSWER
    except Exception as error:
        print(f"reader_events: could not read the tree: {type(error).__name__}: {error}", file=sys.stderr)
        return READ_FAILED


if __name__ == "__main__":
    sys.exit(main(sys.argv))
