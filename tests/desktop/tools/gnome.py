#!/usr/bin/python3
"""What the tests ask of a headless GNOME Shell, on the session bus of the environment.

gnome.py leave-overview   waits for the overview that GNOME Shell opens at the end of its start
                          (up to 20 s), then closes it: while it is open, new windows get no
                          keyboard
gnome.py keys CODE...     evdev key codes, each pressed and released, into the focused window
gnome.py click X Y        a left click at X,Y of the 1280x800 screen
gnome.py screenshot OUT   GNOME Shell's own picture of the whole screen, as PNG

Keys and clicks go through mutter's remote-desktop interface. The first event of each of its
sessions is lost, so keys begin with a spare Shift. Its pointer only moves relative to where it
is (absolute motion needs a screencast stream), and the events sent before the session's devices
are up are lost, more of them on a loaded machine. So the pointer is first pushed well past the
bottom-left corner, then moved to X,Y; where XWayland then sees it elsewhere (the point is on an
X window), it is moved again, from the corner, before the button goes down. It goes down before
it goes left: the top-left corner is the hot corner, where a new GNOME Shell has its pointer, and
pushing left there opens the overview.

click exits with 3, and clicks nothing, where XWayland saw the pointer stay where it was through
every try: now and then, on a loaded machine, GNOME Shell 48 takes none of a session's pointer
motion while it takes its keys."""
import subprocess
import sys
import time

from gi.repository import Gio, GLib

WIDTH, HEIGHT = 1280, 800
BTN_LEFT = 0x110
KEY_LEFTSHIFT = 42

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, arguments=None, timeout=10000):
    return bus.call_sync(name, path, interface, method, arguments, None, 0, timeout,
                         None).unpack()


def leave_overview():
    def overview(method, *value):
        return call('org.gnome.Shell', '/org/gnome/Shell', 'org.freedesktop.DBus.Properties',
                    method, GLib.Variant(f'(ss{"v" if value else ""})',
                                         ('org.gnome.Shell', 'OverviewActive', *value)))

    end = time.time() + 20
    while not overview('Get')[0] and time.time() < end:
        time.sleep(0.2)
    for _ in range(20):
        overview('Set', GLib.Variant('b', False))
        time.sleep(1)
        if not overview('Get')[0]:
            return
    sys.exit('gnome.py: the overview stays open')


class RemoteDesktop:
    SESSION = 'org.gnome.Mutter.RemoteDesktop.Session'

    def __init__(self):
        self.path, = call('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop',
                          'org.gnome.Mutter.RemoteDesktop', 'CreateSession')
        self('Start')

    def __call__(self, method, signature=None, *arguments):
        return call('org.gnome.Mutter.RemoteDesktop', self.path, self.SESSION, method,
                    GLib.Variant(signature, arguments) if signature else None)

    def key(self, code, pressed):
        self('NotifyKeyboardKeycode', '(ub)', code, pressed)

    def move(self, dx, dy):
        self('NotifyPointerMotionRelative', '(dd)', dx, dy)


def keys(codes):
    session = RemoteDesktop()
    time.sleep(0.3)
    for pressed in (True, False):
        session.key(KEY_LEFTSHIFT, pressed)
    time.sleep(0.1)
    for code in codes:
        session.key(code, True)
        session.key(code, False)
        time.sleep(0.05)
    time.sleep(0.2)
    session('Stop')


def pointer():
    """Where XWayland has the pointer, as (x, y), or None."""
    shown = subprocess.run(['xdotool', 'getmouselocation', '--shell'], capture_output=True,
                           text=True).stdout
    values = dict(line.split('=', 1) for line in shown.split() if '=' in line)
    try:
        return int(values['X']), int(values['Y'])
    except (KeyError, ValueError):
        return None


def click(x, y):
    session = RemoteDesktop()
    time.sleep(1.0)
    start = seen = pointer()
    moved = False
    for attempt in range(3):
        for _ in range(3 * HEIGHT // 100):
            session.move(0.0, 100.0)
        for _ in range(3 * WIDTH // 100):
            session.move(-100.0, 0.0)
        time.sleep(0.1)
        dx, dy = x, y - (HEIGHT - 1)
        steps = int(max(abs(dx), abs(dy)) // 40) + 1
        for _ in range(steps):
            session.move(dx / steps, dy / steps)
        time.sleep(0.5)
        seen = pointer()
        moved = moved or seen != start
        if seen and abs(seen[0] - x) <= 2 and abs(seen[1] - y) <= 2:
            break
        print(f'gnome.py: the pointer went to {seen}, not {x},{y}; moving it again',
              file=sys.stderr)
    if not moved and start and (abs(start[0] - x) > 2 or abs(start[1] - y) > 2):
        print(f'gnome.py: the pointer stayed at {start} through every try', file=sys.stderr)
        session('Stop')
        sys.exit(3)
    for pressed in (True, False):
        session('NotifyPointerButton', '(ib)', BTN_LEFT, pressed)
        time.sleep(0.05)
    time.sleep(0.2)
    session('Stop')


def screenshot(out):
    # GNOME Shell 43 serves its pictures only to callers that own one of a few names.
    call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'RequestName',
         GLib.Variant('(su)', ('org.gnome.Screenshot', 4)))
    ok, _ = call('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot',
                 'org.gnome.Shell.Screenshot', 'Screenshot',
                 GLib.Variant('(bbs)', (False, False, out)), timeout=20000)
    if not ok:
        sys.exit('gnome.py: GNOME Shell took no picture')


command = sys.argv[1]
if command == 'leave-overview':
    leave_overview()
elif command == 'keys':
    keys([int(code) for code in sys.argv[2:]])
elif command == 'click':
    click(int(sys.argv[2]), int(sys.argv[3]))
elif command == 'screenshot':
    screenshot(sys.argv[2])
else:
    sys.exit(f'gnome.py: unknown command {command}')
