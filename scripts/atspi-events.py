#!/usr/bin/python3
# Listens on the session's accessibility bus as a screen reader does, for the
# focus and window events of one application, and keeps them in a file: what
# a reader announces, in order. Needs python3-pyatspi; a Qt application joins
# the bus with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, and sends these events
# only while some program listens for them (this one).
#
#   scripts/atspi-events.py --out FILE [--app NAME] [--changes]
#
# FILE is written whole (a temporary file renamed over it) at the start,
# empty, once the listener is registered, and again after each event, one
# event a line, tab-separated:
#
#   SECONDS  focus       ROLE  NAME  WINDOW-ROLE  WINDOW-NAME  DESCRIPTION
#   SECONDS  activate    ROLE  NAME                          (a window)
#   SECONDS  deactivate        NAME                          (a window)
#
# With --changes, also what a reader hears of a control or window that
# changed while it is there (a window's new title, a control's new
# description: what it tells of itself after a key):
#
#   SECONDS  name         ROLE  NEW-NAME  WINDOW-ROLE  WINDOW-NAME
#   SECONDS  description  ROLE  NAME      WINDOW-ROLE  WINDOW-NAME  NEW-DESCRIPTION
#
# With --values, also what a reader reads of a control whose value changed
# (a progress bar) when it hears the change: its current, least and greatest
# value (its range read once for each control), and the description of the control that has the keyboard (what a
# reader heard last of where it is: the stage of a run its Stop tells),
# read before and after the value; "(moved)" when they differ. Changes
# heard while a read is waiting are one read, made once the events that came
# meanwhile are through: the value as it stands then.
#
#   SECONDS  value        ROLE  NAME  CURRENT  MINIMUM  MAXIMUM  FOCUS-DESCRIPTION
#
# A description of the control with the keyboard read there that differs
# from the last one written of it (heard on the way, before a description
# event for it came through) is written as a "description" line first: each
# description a reader read is in the file, in the order read. (Qt sends a
# description's change without the text: a reader reads it when it gets to
# the change.)
#
# The value is asked for as a reader's library asks (a D-Bus property of
# the Value interface), but on a connection of the listener's own, so that a
# control gone by then is written "(gone)": the library hands back whatever
# its stack held for an answer that is an error (0, 1e-323...).
#
# (Qt sends these only while some program listens for them: off by default,
# so that journeys that count focus events are not slowed by labels' texts.)
#
# SECONDS count from the listener's start. "focus" is a control that gained
# the keyboard (object:state-changed:focused, on), with the description a
# reader speaks after its name (empty without one); its window is the
# top-level node it lies in. A node that went away before it could be read
# is written as "(gone)". The listener runs until it is terminated.
import argparse
import os
import signal
import sys
import time

import pyatspi
from gi.repository import Gio, GLib


def a11y_bus():
    """A connection of our own to the accessibility bus."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def property_of(bus, node, interface, name):
    """A property of node as the application has it now (not as cached
    here); raises GLib.Error when it answers with an error (the node is
    gone)."""
    reply = bus.call_sync(node.app.bus_name, node.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.a11y.atspi." + interface, name)),
                          GLib.VariantType.new("(v)"), Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


def window_of(node):
    """The top-level node (a child of the application) that holds node."""
    while node is not None:
        parent = node.parent
        if parent is None or parent.getRole() == pyatspi.ROLE_APPLICATION:
            return node, parent
        node = parent
    return None, None


class Listener:
    def __init__(self, out, app):
        self.out = out
        self.app = app.lower()
        self.lines = []
        self.start = time.monotonic()
        self.focus = None
        self.bus = None
        self.ranges = {}
        self.pending = set()
        self.heard = {}  # (bus name, path): the description last written of it

    def write(self):
        temporary = self.out + ".part"
        with open(temporary, "w") as f:
            f.write("".join(self.lines))
        os.replace(temporary, self.out)

    def add(self, *fields):
        clean = [str(f).replace("\t", " ").replace("\n", " ") for f in fields]
        self.lines.append(f"{time.monotonic() - self.start:.3f}\t" + "\t".join(clean) + "\n")
        self.write()

    def ours(self, application):
        return application is not None and (application.name or "").lower() == self.app

    def read_value(self, node, key):
        self.pending.discard(key)
        try:
            if self.bus is None:
                self.bus = a11y_bus()
            where = self.focus_description()
            # Its range once a control (a reader reads it as it comes to
            # it), its value each time.
            if key not in self.ranges:
                self.ranges[key] = [float(property_of(self.bus, node, "Value", n))
                                    for n in ("MinimumValue", "MaximumValue")]
            values = [float(property_of(self.bus, node, "Value", "CurrentValue"))] + self.ranges[key]
            if self.focus_description() != where:
                where = "(moved)"
            self.add("value", node.getRoleName(), node.name or "", *(repr(v) for v in values), where)
        except Exception as error:  # the control went away before it was read
            self.add("value", "(gone)", str(error))
        return False

    def focus_description(self):
        if self.focus is None:
            return ""
        try:
            description = property_of(self.bus, self.focus, "Accessible", "Description")
        except GLib.Error:
            return "(gone)"
        self.heard_description(self.focus, description)
        return description

    def heard_description(self, node, description, written=False):
        """Keeps what was read of node's description; one not written yet
        is written (unless the caller writes it)."""
        key = (node.app.bus_name, node.path)
        if self.heard.get(key) == description:
            return
        self.heard[key] = description
        if not written:
            window, _ = window_of(node)
            self.add("description", node.getRoleName(), node.name or "", window.getRoleName(), window.name or "",
                     description)

    def __call__(self, event):
        kind = event.type
        try:
            if kind.startswith("object:state-changed:focused"):
                if event.detail1 != 1:
                    return
                node = event.source
                window, application = window_of(node)
                if not self.ours(application):
                    return
                self.focus = node
                description = node.description or ""
                self.add("focus", node.getRoleName(), node.name or "", window.getRoleName(), window.name or "",
                         description)
                self.heard_description(node, description, written=True)
            elif kind.startswith("object:property-change:accessible-value"):
                node = event.source
                _, application = window_of(node)
                if not self.ours(application):
                    return
                # Read once the events queued meanwhile are through (the
                # value as it stands then): a reader that reads each change
                # of a bar updated each frame falls behind, past its end.
                key = (node.app.bus_name, node.path)
                if key not in self.pending:
                    self.pending.add(key)
                    GLib.idle_add(self.read_value, node, key)
            elif kind.startswith("object:property-change:accessible-"):
                node = event.source
                window, application = window_of(node)
                if not self.ours(application):
                    return
                where = (window.getRoleName(), window.name or "")
                if kind.endswith("name"):
                    new = event.any_data if isinstance(event.any_data, str) else node.name or ""
                    self.add("name", node.getRoleName(), new, *where)
                else:
                    new = event.any_data if isinstance(event.any_data, str) else node.description or ""
                    self.add("description", node.getRoleName(), node.name or "", *where, new)
                    self.heard_description(node, new, written=True)
            elif kind.startswith("window:activate"):
                node = event.source
                _, application = window_of(node)
                if not self.ours(application):
                    return
                self.add("activate", node.getRoleName(), node.name or "")
            elif kind.startswith("window:deactivate"):
                # The window may be going: its title comes with the event.
                if not self.ours(event.host_application):
                    return
                self.add("deactivate", "", event.any_data if isinstance(event.any_data, str) else "")
        except Exception as error:  # the node went away before it was read
            what = {"window": kind.split(":")[0], "object:property-change:accessible-name": "name",
                    "object:property-change:accessible-description": "description",
                    "object:property-change:accessible-value": "value"}
            self.add(next((v for k, v in what.items() if kind.startswith(k)), "focus"), "(gone)", str(error))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--app", default="vimmerly")
    parser.add_argument("--changes", action="store_true")
    parser.add_argument("--values", action="store_true")
    args = parser.parse_args()
    listener = Listener(args.out, args.app)
    kinds = ["object:state-changed:focused", "focus:", "window:activate", "window:deactivate"]
    if args.changes:
        kinds += ["object:property-change:accessible-name", "object:property-change:accessible-description"]
    if args.values:
        kinds += ["object:property-change:accessible-value"]
    pyatspi.Registry.registerEventListener(listener, *kinds)
    listener.write()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, lambda *_: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
