#!/usr/bin/python3
"""What the tests ask of a headless kwin_wayland, on the session bus of the environment.

kwin.py launch FILE KWIN_WAYLAND ARG...  takes a free X display (its lock file, abstract and file
                                      socket) as kwin_wayland_wrapper does, writes its number to
                                      FILE, and becomes KWin with them
kwin.py pixel X Y                     the colour at X,Y of KWin's own picture of the screen, as
                                      RRGGBB; exit status 3 where KWin takes no pictures (KWin 6
                                      without OpenGL)
kwin.py stacking LOG                  KWin's stacking order, bottom to top, one window a line, printed
                                      by a KWin script into LOG (KWin's standard error)
"""
import os, socket, sys, time

command = sys.argv[1]
if command == 'launch':
    number_file, argv = sys.argv[2], sys.argv[3:]
    # The first display from :60 whose lock file can be made and whose sockets are free: the
    # abstract socket is shared by every file system view of the machine (chroots).
    os.makedirs('/tmp/.X11-unix', mode=0o1777, exist_ok=True)
    for n in range(60, 100):
        lock = f'/tmp/.X{n}-lock'
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        path = f'/tmp/.X11-unix/X{n}'
        socks = []
        try:
            for address in ('\0' + path, path):
                if not address.startswith('\0') and os.path.lexists(path):
                    os.unlink(path)
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.bind(address)
                socks.append(s)
        except OSError:
            for s in socks:
                s.close()
            os.close(fd)
            os.unlink(lock)
            continue
        os.write(fd, b'%10d\n' % os.getpid())  # the PID stays KWin's after the exec
        os.close(fd)
        break
    else:
        sys.exit('kwin.py: no free X display from :60 to :99')
    fds = []
    for s in socks:
        s.listen(16)
        os.set_inheritable(s.fileno(), True)
        fds += ['--xwayland-fd', str(s.fileno())]
    with open(number_file, 'w') as f:
        f.write(f'{n}\n')
    os.execv(argv[0], argv + fds + ['--xwayland-display', f':{n}'])

from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)

if command == 'pixel':
    x, y = int(sys.argv[2]), int(sys.argv[3])
    r, w = os.pipe()
    fds = Gio.UnixFDList.new_from_array([w])
    try:
        # KWin serves this only because it was started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
        meta, = bus.call_with_unix_fd_list_sync(
            'org.kde.KWin', '/org/kde/KWin/ScreenShot2', 'org.kde.KWin.ScreenShot2', 'CaptureArea',
            GLib.Variant('(iiuua{sv}h)', (x, y, 1, 1, {}, 0)), GLib.VariantType('(a{sv})'),
            0, 20000, fds, None)[0].unpack()
    except GLib.Error as error:
        if 'UnknownObject' in error.message or 'UnknownMethod' in error.message:
            sys.exit(3)
        raise
    for fd in fds.steal_fds():
        os.close(fd)
    data = b''
    while chunk := os.read(r, 1 << 16):
        data += chunk
    b, g, red = data[0], data[1], data[2]  # QImage ARGB32 in memory order B G R A
    print(f'{red:02X}{g:02X}{b:02X}')
    sys.exit(0)

if command == 'stacking':
    log = sys.argv[2]
    tag = f'stack{os.getpid()}x{int(time.time() * 1000)}'
    script = f'/tmp/{tag}.js'
    with open(script, 'w') as f:
        f.write(f'''
var out = [];
var stack = workspace.stackingOrder;
for (var i = 0; i < stack.length; ++i) {{
    var w = stack[i], g = w.frameGeometry;
    out.push([w.resourceClass, w.fullScreen ? "FULLSCREEN" : "-", w.minimized ? "MINIMISED" : "-",
              g.x + "," + g.y + "," + g.width + "," + g.height, "layer=" + w.layer,
              w === workspace.activeWindow ? "ACTIVE" : "-", JSON.stringify(w.caption)].join(" "));
}}
print("{tag} BEGIN\\n" + out.join("\\n") + "\\n{tag} END");
''')
    def call(path, iface, method, args, ret=None):
        return bus.call_sync('org.kde.KWin', path, iface, method, args,
                             GLib.VariantType(ret) if ret else None, 0, 10000, None).unpack()
    sid, = call('/Scripting', 'org.kde.kwin.Scripting', 'loadScript', GLib.Variant('(ss)', (script, tag)), '(i)')
    call(f'/Scripting/Script{sid}', 'org.kde.kwin.Script', 'run', None)
    text = ''
    for _ in range(100):
        text = open(log, errors='replace').read()
        if f'{tag} END' in text:
            break
        time.sleep(0.1)
    call('/Scripting', 'org.kde.kwin.Scripting', 'unloadScript', GLib.Variant('(s)', (tag,)), '(b)')
    os.unlink(script)
    body = text.split(f'{tag} BEGIN', 1)[1].split(f'{tag} END', 1)[0]
    print('\n'.join(line.removeprefix('js: ').strip() for line in body.strip().splitlines()))
    sys.exit(0)
sys.exit(f'kwin.py: unknown command {command}')
