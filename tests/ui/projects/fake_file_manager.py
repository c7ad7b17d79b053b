#!/usr/bin/python3
"""fake_file_manager.py BUS_ADDRESS RECORD_FILE: a stand-in file manager on the bus, for tests.
Each org.freedesktop.FileManager1.ShowItems call appends its URIs to the record file, one a line."""
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.record = record

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(self.record, "a", encoding="utf-8") as out:
            for uri in uris:
                out.write(str(uri) + "\n")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    manager = FileManager(bus, sys.argv[2])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del manager, name


if __name__ == "__main__":
    main()
