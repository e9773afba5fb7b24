#!/usr/bin/env python3
"""A tray host stand-in on the session bus of DBUS_SESSION_BUS_ADDRESS.

Owns org.kde.StatusNotifierWatcher and takes the items registered with it as a desktop's tray
does: reads each item's properties and menu (com.canonical.dbusmenu) and prints them, one JSON
line each. Then it acts as a user would, one call after the other:

  first item:  Activate(5, 6), ContextMenu(7, 8), then the menu item "Open_it" clicked; once
               its tooltip changes, "Wrap" clicked
  second item: Activate(1, 2), once the first item is gone from the bus

Lines: "ready", "registered: <n>", "item: {...}", "menu: [...]", "tooltip: <text>",
"gone: <n>" (n counts the items from 1).
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
TIMEOUT_MS = 30000
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>
"""


def say(*parts):
    print(*parts, flush=True)


class Host:
    def __init__(self, bus):
        self.bus = bus
        self.items = []  # (bus name, menu path)
        self.gone = set()
        self.taken = set()
        self.second_clicked = False
        self.wrap_clicked = False
        self.menu_ids = {}

    def call(self, number, path, interface, method, args, reply=None):
        name = self.items[number - 1][0]
        return self.bus.call_sync(name, path, interface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)

    def registered(self, service, sender):
        name = sender if service.startswith("/") else service
        self.items.append((name, None))
        number = len(self.items)
        say(f"registered: {number}")
        self.bus.signal_subscribe(name, ITEM, "NewToolTip", "/StatusNotifierItem", None,
                                  Gio.DBusSignalFlags.NONE,
                                  lambda *_: self.on_new_tooltip(number))
        GLib.idle_add(self.take, number)

    def take(self, number):
        props = self.call(number, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                          "GetAll", GLib.Variant("(s)", (ITEM,)), "(a{sv})").unpack()[0]
        pixmaps = [[w, h, list(pixels)] for w, h, pixels in props["IconPixmap"]]
        say("item: " + json.dumps({
            "number": number, "category": props["Category"], "status": props["Status"],
            "title": props["Title"], "tooltip": props["ToolTip"][2],
            "pixmaps": pixmaps, "itemIsMenu": props["ItemIsMenu"], "menu": props["Menu"],
            "id": props["Id"].startswith("vn.example.dremin-tray-")}, ensure_ascii=False))
        if number == 1:
            layout = self.call(1, props["Menu"], MENU, "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
            say("menu: " + json.dumps(self.outline(layout[1]),
                                      ensure_ascii=False))
            self.items[0] = (self.items[0][0], props["Menu"])
            self.call(1, "/StatusNotifierItem", ITEM, "Activate", GLib.Variant("(ii)", (5, 6)))
            self.call(1, "/StatusNotifierItem", ITEM, "ContextMenu", GLib.Variant("(ii)", (7, 8)))
            self.click(1, "Open__it")
        self.taken.add(number)
        self.click_second()
        return False

    def click_second(self):
        """Clicks the second item once it is taken and the first one is gone."""
        if 2 in self.taken and 1 in self.gone and not self.second_clicked:
            self.second_clicked = True
            self.call(2, "/StatusNotifierItem", ITEM, "Activate", GLib.Variant("(ii)", (1, 2)))

    def outline(self, node):
        """A menu node (id, properties, children) as [label or type, toggle state, children]."""
        identifier, properties, children = node
        label = properties.get("label", properties.get("type", ""))
        if "label" in properties:
            self.menu_ids[label] = identifier
        entry = [label]
        if "toggle-type" in properties:
            entry.append(properties["toggle-state"])
        if children:
            entry.append([self.outline(child) for child in children])
        return entry

    def click(self, number, label):
        self.call(number, self.items[number - 1][1], MENU, "Event",
                  GLib.Variant("(isvu)", (self.menu_ids[label], "clicked", GLib.Variant("i", 0), 0)))

    def on_new_tooltip(self, number):
        props = self.call(number, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (ITEM, "ToolTip")), "(v)").unpack()[0]
        say(f"tooltip: {props[2]}")
        if number == 1 and props[2] == "busy" and not self.wrap_clicked:
            self.wrap_clicked = True
            self.click(1, "Wrap")

    def owner_changed(self, name, new_owner):
        for number, (item, _menu) in enumerate(self.items, start=1):
            if item == name and not new_owner and number not in self.gone:
                self.gone.add(number)
                say(f"gone: {number}")
                self.click_second()


def main() -> int:
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    host = Host(bus)

    def on_call(_connection, sender, _path, _interface, method, params, invocation):
        invocation.return_value(None)
        if method == "RegisterStatusNotifierItem":
            host.registered(params.unpack()[0], sender)

    def on_get(_connection, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [item for item, _menu in host.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                         lambda _c, _s, _p, _i, _n, params, *_: host.owner_changed(
                             params[0], params[2]))

    def acquired(*_):
        say("ready")

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
