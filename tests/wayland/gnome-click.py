#!/usr/bin/python3
"""gnome-click.py DIR X Y: a left click at X,Y of GNOME Shell's 1280x800 headless screen, through
mutter's remote-desktop input, in the session whose environment is DIR/env.

Its pointer only moves relative to where it is, and the events sent before the session's devices
are up are lost, more of them on a loaded machine. So the pointer is first pushed well past the
bottom-left corner, then moved to X,Y; where XWayland then sees it elsewhere (the point is on an
X window, the alarm), it is moved again, from the corner, before the button goes down.

Exits with 3, and clicks nothing, where XWayland saw the pointer stay where it was through every
try: now and then, on a loaded machine, GNOME Shell 48 takes none of a session's pointer motion
while it takes its keys."""
import os
import subprocess
import sys
import time

from gi.repository import Gio, GLib

WIDTH, HEIGHT = 1280, 800
BTN_LEFT = 0x110

directory, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
environment = subprocess.run(['bash', '-c', '. "$0"/env && env -0', directory],
                             capture_output=True, check=True).stdout.decode()
os.environ.update(item.split('=', 1) for item in environment.split('\0') if '=' in item)

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, arguments=None):
    return bus.call_sync('org.gnome.Mutter.RemoteDesktop', path, interface, method, arguments,
                         None, 0, 10000, None).unpack()


SESSION = 'org.gnome.Mutter.RemoteDesktop.Session'
path, = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop', 'CreateSession')


def move(dx, dy):
    call(path, SESSION, 'NotifyPointerMotionRelative', GLib.Variant('(dd)', (dx, dy)))


def pointer():
    """Where XWayland has the pointer, as (x, y), or None."""
    shown = subprocess.run(['xdotool', 'getmouselocation', '--shell'], capture_output=True,
                           text=True).stdout
    values = dict(line.split('=', 1) for line in shown.split() if '=' in line)
    try:
        return int(values['X']), int(values['Y'])
    except (KeyError, ValueError):
        return None


call(path, SESSION, 'Start')
time.sleep(1.0)
start = seen = pointer()
moved = False
for attempt in range(3):
    # Down before left: pushing left near the top-left corner opens the overview.
    for _ in range(3 * HEIGHT // 100):
        move(0.0, 100.0)
    for _ in range(3 * WIDTH // 100):
        move(-100.0, 0.0)
    time.sleep(0.1)
    dx, dy = x, y - (HEIGHT - 1)
    steps = int(max(abs(dx), abs(dy)) // 40) + 1
    for _ in range(steps):
        move(dx / steps, dy / steps)
    time.sleep(0.5)
    seen = pointer()
    moved = moved or seen != start
    if seen and abs(seen[0] - x) <= 2 and abs(seen[1] - y) <= 2:
        break
    print(f'gnome-click: the pointer went to {seen}, not {x},{y}; moving it again',
          file=sys.stderr)
if not moved and start and (abs(start[0] - x) > 2 or abs(start[1] - y) > 2):
    print(f'gnome-click: the pointer stayed at {start} through every try', file=sys.stderr)
    call(path, SESSION, 'Stop')
    sys.exit(3)
for pressed in (True, False):
    call(path, SESSION, 'NotifyPointerButton', GLib.Variant('(ib)', (BTN_LEFT, pressed)))
    time.sleep(0.05)
time.sleep(0.2)
call(path, SESSION, 'Stop')
