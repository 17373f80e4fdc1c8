#!/usr/bin/python3
# What a screen reader reads of a label's text in the running application
# (AT-SPI), for a journey to wait on: the text a label gives besides its
# name (a time field: "Time played", "0:03").
#
#   reader_share_atspi.py text NAME   the text (Text interface) of the first
#                                     showing node named NAME
#
# The application and the node are found as scripts/atspi-tree.py finds them
# (the application named "vimmerly", in any case, its Qt side first).
# Exit status: 0 with an answer; 1 when no node of that name was found
# showing (atspi-tree.py's search passes over a node it cannot read), or it
# gives no text; 2 when the application is not on the bus; 3 when a read
# failed (the bus did not answer).
import importlib.util
import sys
from pathlib import Path

ANSWER, NONE, NOT_ON_BUS, READ_FAILED = 0, 1, 2, 3


def atspi_tree():
    """scripts/atspi-tree.py of this source tree, as a module."""
    path = Path(__file__).resolve().parents[2] / "scripts" / "atspi-tree.py"
    sys.dont_write_bytecode = True  # nothing written into the source tree
    spec = importlib.util.spec_from_file_location("atspi_tree", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main(argv):
    if len(argv) != 3 or argv[1] != "text":
        print("usage: reader_share_atspi.py text NAME", file=sys.stderr)
        return NOT_ON_BUS
    try:
        tree = atspi_tree()
        app, _ = tree.application("vimmerly")
        if app is None:
            print("reader_share_atspi: no application 'vimmerly' on the accessibility bus", file=sys.stderr)
            return NOT_ON_BUS
        node = tree.find(app, argv[2])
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
