#!/usr/bin/python3
"""fake_portal.py BUS_ADDRESS TAKEN_FILE: a stand-in desktop portal with the GlobalShortcuts and Settings interfaces, for
tests. It binds every shortcut whose preferred trigger is not listed in the taken file (one trigger a
line), and org.tarnel.Test.Press(session, id) sends Activated as a key press would. Settings answers
org.gnome.desktop.interface enable-animations (true until org.tarnel.Test.SetAnimations changes it,
which SettingChanged then announces) and org.freedesktop.appearance color-scheme (0, no preference,
until org.tarnel.Test.SetColorScheme changes it)."""
import os
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
SETTINGS = "org.freedesktop.portal.Settings"
INTERFACE = "org.gnome.desktop.interface"
APPEARANCE = "org.freedesktop.appearance"


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.closed.append(str(self.__dbus_object_path__))
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, taken_file):
        super().__init__(bus, PATH)
        self.bus = bus
        self.taken_file = taken_file
        self.closed = []
        self.requests = []
        self.animations = True
        self.scheme = 0

    def respond(self, path, results):
        request = Request(self.bus, path)
        self.requests.append(request)

        def send():
            request.Response(dbus.UInt32(0), results)
            return False
        GLib.idle_add(send)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        who = sender_part(sender)
        session = f"{PATH}/session/{who}/{options['session_handle_token']}"
        Session(self.bus, session, self)
        return self.respond(f"{PATH}/request/{who}/{options['handle_token']}",
                            {"session_handle": dbus.ObjectPath(session)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        taken = set()
        if os.path.exists(self.taken_file):
            with open(self.taken_file) as lines:
                taken = {line.strip() for line in lines if line.strip()}
        granted = [(sid, {"description": props["description"], "trigger_description": props["preferred_trigger"]})
                   for sid, props in shortcuts if str(props["preferred_trigger"]) not in taken]
        return self.respond(f"{PATH}/request/{sender_part(sender)}/{options['handle_token']}",
                            {"shortcuts": dbus.Array(granted, signature="(sa{sv})")})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method("org.tarnel.Test", in_signature="os", out_signature="")
    def Press(self, session, shortcut):
        self.Activated(session, shortcut, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.tarnel.Test", in_signature="", out_signature="as")
    def Closed(self):
        return dbus.Array(self.closed, signature="s")

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace == INTERFACE and key == "enable-animations":
            # The real portal wraps the value in one more variant.
            return dbus.Boolean(self.animations, variant_level=2)
        if namespace == APPEARANCE and key == "color-scheme":
            return dbus.UInt32(self.scheme, variant_level=2)
        raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.method("org.tarnel.Test", in_signature="b", out_signature="")
    def SetAnimations(self, enabled):
        self.animations = bool(enabled)
        self.SettingChanged(INTERFACE, "enable-animations", dbus.Boolean(self.animations, variant_level=1))

    @dbus.service.method("org.tarnel.Test", in_signature="u", out_signature="")
    def SetColorScheme(self, scheme):
        self.scheme = int(scheme)
        self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(self.scheme, variant_level=1))

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    portal = Portal(bus, sys.argv[2])
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
