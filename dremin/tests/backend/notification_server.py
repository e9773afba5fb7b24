#!/usr/bin/env python3
"""A notification server stand-in on the session bus of DBUS_SESSION_BUS_ADDRESS.

Owns org.freedesktop.Notifications, answers its methods, and prints one line per Notify call,
"notify: <summary as JSON> <body as JSON>", on standard output. Prints "ready" once it owns
the name.
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def main() -> int:
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    sent = [0]

    def on_call(_connection, _sender, _path, _interface, method, params, invocation):
        if method == "Notify":
            app_name, _replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
            sent[0] += 1
            print("notify:", json.dumps(summary), json.dumps(body), flush=True)
            invocation.return_value(GLib.Variant("(u)", (sent[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "dremin", "1", "1.2")))
        else:
            invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_acquired(*_args):
        print("ready", flush=True)

    def on_lost(*_args):
        print("lost the name", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE, on_acquired, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
