#!/usr/bin/python3
"""A desktop's tray as a D-Bus status notifier watcher with one host, as KDE Plasma's panel and
the dock extensions of GNOME Shell offer it: enough for Qt to put its tray icon on the bus.
Each item that registers is logged to standard output, a line each, and then, as a panel asks
for them, the names it gives and the sizes of its pictures, in a line of their own:
  item Id='…' Title='…' IconName='…' IconPixmap=22x22,32x32

Usage: status-notifier-watcher.py   (on DBUS_SESSION_BUS_ADDRESS; prints "ready" once it owns
its name)"""
import sys

import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib

NAME = 'org.kde.StatusNotifierWatcher'
INTERFACE = '''
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>'''
items = []


def described(connection, result):
    try:
        properties = connection.call_finish(result).unpack()[0]
    except GLib.Error as error:
        print('item not described:', error.message, flush=True)
        return
    pixmaps = ','.join(f'{width}x{height}' for width, height, _ in properties.get('IconPixmap', []))
    print(f"item Id={properties.get('Id')!r} Title={properties.get('Title')!r} "
          f"IconName={properties.get('IconName')!r} IconPixmap={pixmaps}", flush=True)


def call(connection, sender, path, interface, method, parameters, invocation):
    if method == 'RegisterStatusNotifierItem':
        item = parameters.unpack()[0]
        items.append(item if item.startswith('/') is False else sender + item)
        print('registered', items[-1], flush=True)
        name, _, where = (sender + item if item.startswith('/') else item).partition('/')
        connection.call(name, '/' + (where or 'StatusNotifierItem'), 'org.freedesktop.DBus.Properties',
                        'GetAll', GLib.Variant('(s)', ('org.kde.StatusNotifierItem',)), None,
                        Gio.DBusCallFlags.NONE, 5000, None, described)
    invocation.return_value(None)


def get(connection, sender, path, interface, name):
    return {'RegisteredStatusNotifierItems': GLib.Variant('as', items),
            'IsStatusNotifierHostRegistered': GLib.Variant('b', True),
            'ProtocolVersion': GLib.Variant('i', 0)}.get(name)


def acquired(connection, name):
    print('ready', flush=True)


def lost(connection, name):
    print('lost the name', name, file=sys.stderr, flush=True)
    sys.exit(1)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
bus.register_object('/StatusNotifierWatcher', info.interfaces[0], call, get, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
GLib.MainLoop().run()
