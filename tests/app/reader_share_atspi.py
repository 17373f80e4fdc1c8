#!/usr/bin/python3
# What a screen reader reads of a label's text in the running application
# (AT-SPI), for a journey to wait on: the text a label gives besides its
# name (a time field: "Time played", "0:03").
#
#   reader_share_atspi.py text NAME   the text (Text interface) of the first
#                                     showing node named NAME
#
# The application is the Qt application named "vimmerly" (in any case).
# Exit status: 0 with an answer; 1 when the tree was read and no node of
# that name shows, or it gives no text; 2 when the application is not on
# the bus; 3 when a read failed (the bus did not answer).
import sys

ANSWER, NONE, NOT_ON_BUS, READ_FAILED = 0, 1, 2, 3


def find(pyatspi, node, name):
    states = node.getState()
    if not states.contains(pyatspi.STATE_SHOWING) and node.getRole() != pyatspi.ROLE_APPLICATION:
        return None
    if (node.name or "") == name:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = find(pyatspi, child, name) if child is not None else None
        if found is not None:
            return found
    return None


def main(argv):
    if len(argv) != 3 or argv[1] != "text":
        print("usage: reader_share_atspi.py text NAME", file=sys.stderr)
        return NOT_ON_BUS
    try:
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        app = None
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and (candidate.name or "").lower() == "vimmerly" and \
                    candidate.get_toolkit_name() == "Qt":
                app = candidate
        if app is None:
            print("reader_share_atspi: no application 'vimmerly' on the accessibility bus", file=sys.stderr)
            return NOT_ON_BUS
        node = find(pyatspi, app, argv[2])
        if node is None:
            return NONE
        try:
            text = node.queryText()
        except NotImplementedError:  # a name alone, no text
            return NONE
        print(text.getText(0, -1))
        return ANSWER
    except Exception as error:  # the bus, or a node, did not answer
        print(f"reader_share_atspi: could not read the tree: {type(error).__name__}: {error}", file=sys.stderr)
        return READ_FAILED


if __name__ == "__main__":
    sys.exit(main(sys.argv))
