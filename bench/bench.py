#!/usr/bin/env python3
"""Measures the timer against a plain Qt window and a bare Xlib window, all under Xvfb with
openbox, and prints one table. Started by bench/run, which builds what it needs first.

Every figure comes from the X server or the kernel, never from the programs themselves:
  start     exec to the first top-level window becoming visible (VisibilityNotify), in
            interleaved rounds; the program's figure is the median of its ratios to the Qt
            window in the same round
  RSS       VmRSS once the window has been up for a second
  libraries shared objects in /proc/PID/maps, once the window is up and after the alarm rang
  CPU       process CPU clock over one minute of counting down minimised, the program's and
            that of the X server, window manager and tray panel of its own display; beside it
            the wake-ups of all its threads and the X requests it sent (counted by the watcher,
            which the program then reaches its display through)
  lateness  whole-second deadline (start press reading + 60 s) to the alarm window visible
  sound     alarm window visible to the first loud sample on a null sink's monitor, for a
            playable file and for the stand-in of a missing one, also on two cores
Start and RSS runs are interleaved program by program; the CPU and alarm runs go side by side,
each on its own display (and, for the alarms, its own sound server), so that the one-minute
countdowns take one minute in all.
"""

import argparse
import json
import math
import os
import queue
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

NS = 1_000_000_000

WITH_DESKTOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'desktop',
                            'with-desktop')
# The command of each test desktop: with "tray", first a panel that docks status icons, as most
# desktops have one (it owns the tray before its panel shows, so the program finds it once the
# panel is up); then one line, "ready DISPLAY X-SERVER-PID WINDOW-MANAGER-PID [PANEL-PID]", and
# the desktop stays until its input closes.
DESKTOP_SCRIPT = r'''
panel=
if [ "$1" = tray ]; then
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        >/dev/null 2>&1 &
    panel=$!
    for ((i = 0; i < 900; ++i)); do
        xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break
        sleep 0.1
    done
    [ "$i" -lt 900 ] || { echo "trayer did not start"; exit 1; }
fi
echo "ready $DISPLAY $DESKTOP_X_PID $DESKTOP_WM_PID $panel"
cat >/dev/null
[ -z "$panel" ] || kill "$panel"
'''


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def boottime():
    return time.clock_gettime_ns(time.CLOCK_BOOTTIME)


def sleep_until(t_ns):
    delay = (t_ns - boottime()) / NS
    if delay > 0:
        time.sleep(delay)


class Child:
    """A helper process speaking the kit's line protocol on stdin and stdout."""

    def __init__(self, argv, env, name):
        self.name = name
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE,
                                     stderr=None if env.get('BENCH_WATCH_DEBUG') else subprocess.DEVNULL,
                                     text=True, bufsize=1, start_new_session=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip('\n'))
        self.lines.put(None)

    def send(self, command):
        try:
            self.proc.stdin.write(command + '\n')
            self.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def expect(self, kind, timeout):
        """The next line of this kind, keeping the others in self.seen."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f'{self.name}: no "{kind}" within {timeout:.0f} s '
                                   f'(after {[f[0] for f in self.seen][-12:]})')
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError(f'{self.name}: ended while waiting for "{kind}"')
            fields = line.split(' ', 4 if kind == 'title' else -1)
            self.seen.append(fields)
            if fields[0] == 'error':
                log(f'{self.name}: {line}')
            if fields[0] == kind:
                return fields

    def expect_any(self, timeout):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError(f'{self.name}: silent for {timeout:.0f} s')
        if line is None:
            raise RuntimeError(f'{self.name}: ended without a word')
        return line.split()

    def close(self):
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


class Kit:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix='yugepot-bench-')
        self.home = os.path.join(self.tmp, 'home')
        self.runtime = os.path.join(self.tmp, 'run')
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.procs = []
        self.tone = os.path.join(self.tmp, 'tone.wav')
        write_tone(self.tone)
        self.bus = self.start_bus()
        self.desktops = []
        self.display_pids = {}  # display -> {'xvfb': pid, 'wm': pid, 'panel': pid}

    def spawn(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env or self.base_env(), start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def base_env(self):
        return {
            'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
            'LANG': 'C.UTF-8',
            'HOME': self.home,
            'XDG_RUNTIME_DIR': self.runtime,
            'XDG_CACHE_HOME': os.path.join(self.home, '.cache'),
            **({'BENCH_WATCH_DEBUG': '1'} if os.environ.get('BENCH_WATCH_DEBUG') else {}),
        }

    def start_bus(self):
        # A private session bus, as a desktop has one; Qt asks it about accessibility.
        if not shutil.which('dbus-daemon'):
            return 'unix:path=/nonexistent'
        p = self.spawn(['dbus-daemon', '--session', '--nofork', '--print-address=1',
                        f'--address=unix:path={self.tmp}/bus'],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return p.stdout.readline().strip()

    def start_displays(self, trays):
        """One test desktop under openbox for each entry of trays (where true, with a system tray
        panel too), all starting at once; returns their DISPLAY values. Each is a with-desktop
        that lasts until its input is closed, and tells the process ids of its X server, window
        manager and panel, whose CPU the counting minutes measure."""
        pending = []
        for tray in trays:
            p = subprocess.Popen([WITH_DESKTOP, 'openbox', '--', 'bash', '-c', DESKTOP_SCRIPT,
                                  'desktop', 'tray' if tray else ''],
                                 env=self.base_env(), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, start_new_session=True)
            self.desktops.append(p)
            pending.append(p)
        displays = []
        # Generous: on two cores a score of desktops start at once.
        deadline = time.monotonic() + 120
        for p in pending:
            line = b''
            while not line.endswith(b'\n'):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([p.stdout], [], [], left)[0]:
                    raise TimeoutError('a test desktop did not start')
                chunk = os.read(p.stdout.fileno(), 256)
                if not chunk:
                    raise RuntimeError(f'a test desktop did not start ({p.wait()})')
                line += chunk
            fields = line.decode().split()
            if len(fields) < 4 or fields[0] != 'ready':
                raise RuntimeError(f'a test desktop said {line!r}')
            display = fields[1]
            self.display_pids[display] = {'xvfb': int(fields[2]), 'wm': int(fields[3])}
            if len(fields) > 4:
                self.display_pids[display]['panel'] = int(fields[4])
            displays.append(display)
        return displays

    def start_sound_server(self, name):
        """A pulseaudio with one null sink on a private socket; returns its server address."""
        home = os.path.join(self.tmp, name)
        os.makedirs(os.path.join(home, 'run'), mode=0o700)
        socket = os.path.join(home, 'native')
        env = self.base_env()
        env.update(HOME=home, XDG_RUNTIME_DIR=os.path.join(home, 'run'),
                   XDG_CONFIG_HOME=home)
        self.spawn(['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1',
                    '--use-pid-file=no', '--log-level=0',
                    '-L', 'module-null-sink sink_name=bench rate=48000 channels=2',
                    '-L', f'module-native-protocol-unix socket={socket} auth-anonymous=1'],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = 'unix:' + socket
        deadline = time.monotonic() + 20
        while subprocess.run(['pactl', '-s', server, 'info'], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            if time.monotonic() > deadline:
                raise TimeoutError('pulseaudio did not start')
            time.sleep(0.02)
        return server

    def recorder(self, server):
        env = self.base_env()
        env['PULSE_SERVER'] = server
        return Child([self.args.kit + '/bench-rec', '48000', '300', '--', 'parec',
                      '-s', server, '-d', 'bench.monitor', '--raw', '--format=s16le',
                      '--rate=48000', '--channels=1', '--latency-msec=10'],
                     env, 'recorder')

    def program(self, which, size, minutes, shift_ns=0):
        if which == 'yugepot':
            if shift_ns:
                # env execs the program in place, so the watcher's child keeps its process id.
                return ['env', f'LD_PRELOAD={self.args.kit}/libbench-boottime.so',
                        f'BENCH_BOOTTIME_SHIFT_NS={shift_ns}', self.args.program]
            return [self.args.program]
        tool = {'qt': 'bench-qtref', 'qtbuf': 'bench-qtref', 'qtfloor': 'bench-qtref',
                'xlib': 'bench-xlibref', 'xlibecho': 'bench-xlibref'}[which]
        mode = {'qtbuf': ['--buffered'], 'qtfloor': ['--floor'],
                'xlibecho': ['--hear-properties']}.get(which, [])
        return [self.args.kit + '/' + tool, '--size', size, '--minutes', str(minutes)] + mode

    def watcher(self, which, display, server, size, minutes, titles=False, shift_ns=0,
                sound_file=None, cores=None, count_requests=False):
        """A watcher ready to start one program, with a settings file of its own; with cores,
        the watcher and the program it starts run on those processors only."""
        config = tempfile.mkdtemp(prefix='config-', dir=self.tmp)
        with open(os.path.join(config, 'YugePot.ini'), 'w', encoding='utf-8') as f:
            f.write(f'[ユゲポット]\nTime={minutes}\nSound=1\nSoundFile={sound_file or self.tone}\n')
        env = self.base_env()
        env.update(DISPLAY=display, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM='xcb',
                   PULSE_SERVER=server, DBUS_SESSION_BUS_ADDRESS=self.bus)
        argv = [self.args.kit + '/bench-watch', '--wait-wm']
        if cores:
            argv = ['taskset', '-c', cores] + argv
        if titles:
            argv.append('--titles')
        if count_requests:
            argv.append('--count-requests')
        w = Child(argv + ['--'] + self.program(which, size, minutes, shift_ns), env, which)
        w.expect('ready', 30)
        return w

    def close(self):
        # A desktop ends with its command, which reads until its input closes; with-desktop then
        # stops what it started and removes its folder.
        for p in self.desktops:
            try:
                p.stdin.close()
            except (BrokenPipeError, OSError):
                pass
        for p in self.desktops:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.terminate()
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def write_tone(path):
    # Loud from its very first sample, so the first loud sample is the start of the sound.
    rate = 48000
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b''.join(struct.pack('<h', int(16000 * math.cos(2 * math.pi * 880 * i / rate)))
                               for i in range(rate)))


def count_libraries(pid):
    """Shared objects mapped into the process."""
    try:
        with open(f'/proc/{pid}/maps') as f:
            paths = {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
    except OSError:
        return None
    return sum(1 for p in paths if re.search(r'\.so(\.[0-9.]+)?$', p))


def start_run(kit, which, display, server, size, memory=True):
    """One start-up: exec to visible, then RSS and libraries after a second (with memory)."""
    w = kit.watcher(which, display, server, size, 1)
    result = {}
    try:
        w.send('exec')
        exec_line = w.expect('exec', 10)
        t_exec = int(exec_line[1])
        visible = w.expect('visible', 30)
        result = {'start_ms': (int(visible[1]) - t_exec) / 1e6,
                  'size': f'{visible[3]}x{visible[4]}'}
        if memory:
            time.sleep(kit.args.settle)
            w.send('rss')
            result['rss_mib'] = int(w.expect('rss', 10)[2]) / 1024
            result['libraries'] = count_libraries(exec_line[2])
        w.send('kill')
        w.expect('exit', 10)
    finally:
        w.close()
    return result


def press_start(w, frac, settle):
    """Exec, wait until the window is up and settled, then press Return."""
    w.send('exec')
    w.expect('exec', 10)
    w.expect('visible', 60)
    time.sleep(settle)
    w.send(f'key {frac}')
    key = w.expect('key', 10)
    w.expect('unmap', 10)
    return int(key[1]), int(key[2])


def process_cpu_ns(pid):
    """A process's CPU clock (all its threads), read from outside; None once it is gone."""
    try:
        return time.clock_gettime_ns(((~pid) << 3) | 2)  # CPUCLOCK_SCHED of the process
    except OSError:
        return None


def cpu_run(kit, which, display, server, size, gate, result):
    w = None
    others = kit.display_pids.get(display, {})
    try:
        w = kit.watcher(which, display, server, size, 2, count_requests=True)
        with gate:
            sent, _ = press_start(w, -1, kit.args.settle)
        # Count one whole minute, from two seconds after the press (the window is down by then).
        sleep_until(sent + 2 * NS)
        w.send('cpu')
        before = {k: process_cpu_ns(p) for k, p in others.items()}
        a = w.expect('cpu', 10)
        sleep_until(sent + 62 * NS)
        w.send('cpu')
        after = {k: process_cpu_ns(p) for k, p in others.items()}
        b = w.expect('cpu', 10)
        per_min = 60 / ((int(b[1]) - int(a[1])) / NS)
        result['cpu_ms_per_min'] = (int(b[2]) - int(a[2])) / 1e6 * per_min
        result['ticks'] = int(b[3]) - int(a[3])
        if len(a) > 5:
            result['wakeups_per_min'] = (int(b[4]) - int(a[4])) * per_min
            if int(a[5]) >= 0:
                result['requests_per_min'] = (int(b[5]) - int(a[5])) * per_min
        for k in others:
            if before[k] is not None and after[k] is not None:
                result[f'{k}_ms_per_min'] = (after[k] - before[k]) / 1e6 * per_min
        # What the desktop pays: the program, its X server, its window manager and its panel.
        parts = ['cpu_ms_per_min'] + [f'{k}_ms_per_min' for k in others]
        if all(p in result for p in parts):
            result['total_ms_per_min'] = sum(result[p] for p in parts)
    except Exception as e:  # reported in the table as a missing figure
        result['error'] = str(e)
    finally:
        if w:
            w.send('kill')
            w.close()


def alarm_run(kit, display, server, frac, shift_ns, gate, result, sound_file=None, cores=None):
    """One countdown of a minute. The program's boot clock runs shift_ns ahead of the real
    one, as after a suspend; frac is the fraction of the program's second at the press."""
    w = rec = None
    try:
        rec = kit.recorder(server)
        w = kit.watcher('yugepot', display, server, '', 1, titles=True, shift_ns=shift_ns,
                        sound_file=sound_file, cores=cores)
        real_frac = (frac - shift_ns / NS) % 1.0
        with gate:
            sent, done = press_start(w, real_frac, kit.args.settle)
        # The program reads its clock a moment after the key reaches it; pressing in the
        # middle of a second leaves it hundreds of milliseconds to do so within that second.
        start_second = (sent + shift_ns) // NS
        deadline = (start_second + 60) * NS - shift_ns
        result['shift_ms'] = shift_ns / 1e6
        form3 = w.expect('visible', 90)
        t_form3 = int(form3[1])
        result['lateness_ms'] = (t_form3 - deadline) / 1e6
        result['press_frac'] = ((sent + shift_ns) % NS) / NS
        result['press_ms'] = (done - sent) / 1e6
        titles = [(int(f[1]), f[3] if len(f) > 3 else '') for f in w.seen if f[0] == 'title']
        # Every countdown title must read what the program's clock said when it was written:
        # that checks the start reading and the shift at once. A title reaches us a moment
        # after the reading it shows, hence the 50 ms of slack.
        def shows(t, text):
            m, _, sec = text.partition(':')
            remaining = int(m) * 60 + int(sec)  # -65 reads -1:-05: both parts carry the sign
            return any(60 - ((t + shift_ns - lag) // NS - start_second) == remaining
                       for lag in (0, 50_000_000))
        counting = [(t, text) for t, text in titles if re.fullmatch(r'-?\d+:-?\d\d', text)]
        result['second_confirmed'] = bool(counting) and all(shows(t, x) for t, x in counting)
        last_tick = max((t for t, _ in titles if t <= t_form3), default=None)
        if last_tick is not None:
            result['tick_to_form3_ms'] = (t_form3 - last_tick) / 1e6
            result['tick_late_ms'] = (last_tick - deadline) / 1e6
        # Give the sound time to start before stopping the recording.
        sleep_until(t_form3 + int(kit.args.sound_wait * NS))
        pid = next((f[2] for f in w.seen if f[0] == 'exec'), None)
        result['libraries'] = count_libraries(pid) if pid else None
        rec.proc.stdin.close()
        sound = rec.expect_any(10)
        if sound[0] != 'sound':
            raise RuntimeError('no sound reached the sound server')
        result['sound_ms'] = (int(sound[1]) - t_form3) / 1e6
        result['sound_arrived_ms'] = (int(sound[2]) - t_form3) / 1e6
        result['sound_lag_ms'] = int(sound[4]) / 1e6
    except Exception as e:
        result['error'] = str(e)
    finally:
        if w:
            w.send('kill')
            w.close()
        if rec:
            rec.close()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, unit='', digits=1):
    return '—' if value is None else f'{value:.{digits}f}{unit}'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--program', required=True)
    parser.add_argument('--kit', required=True, help='folder of the bench-* programs')
    parser.add_argument('--runs', type=int, default=7,
                        help='start-up rounds that also measure memory')
    parser.add_argument('--start-rounds', type=int, default=40,
                        help='further start-up rounds, without the wait for memory')
    parser.add_argument('--cpu-runs', type=int, default=5, help='counting minutes of each')
    parser.add_argument('--alarms', type=int, default=8, help='one-minute countdowns')
    parser.add_argument('--sound-alarms', type=int, default=4,
                        help='further countdowns of each sound case: stand-in, two cores')
    parser.add_argument('--settle', type=float, default=1.0)
    parser.add_argument('--sound-wait', type=float, default=1.5)
    parser.add_argument('--json', help='write every measurement here')
    parser.add_argument('--only', choices=['start', 'countdown', 'minute'],
                        help='measure only start-up and memory, only the countdowns, or only '
                             'the counting minutes')
    args = parser.parse_args()
    args.runs = max(args.runs, 5)
    args.cpu_runs = max(args.cpu_runs, 5)
    args.alarms = max(args.alarms, 0)
    args.start_rounds = max(args.start_rounds, 0)
    args.sound_alarms = max(args.sound_alarms, 0)

    kit = Kit(args)
    began = time.monotonic()
    names = ['yugepot', 'qt', 'xlib']
    # The counting minutes also run the timer once more on a desktop with a system tray.
    # The bare Qt window is measured as plain Qt code leaves it, buffered, and flushing after
    # every tick as the timer does. Two more set the floor under a Qt program: the least a Qt
    # window can do for the same frames, and the Xlib window listening to its own properties
    # as Qt does.
    cpu_cases = {'yugepot': ('yugepot', False), 'tray': ('yugepot', True),
                 'qt': ('qt', False), 'qtbuf': ('qtbuf', False), 'qtfloor': ('qtfloor', False),
                 'xlib': ('xlib', False), 'xlibecho': ('xlibecho', False)}
    data = {'start': {n: [] for n in names}, 'cpu': {n: [] for n in cpu_cases}, 'alarm': []}
    try:
        display, = kit.start_displays([False])
        server = kit.start_sound_server('pulse-shared')

        log('warming up (page cache, font cache) and learning the window size ...')
        size = start_run(kit, 'yugepot', display, server, '')['size']
        for n in ('qt', 'xlib'):
            start_run(kit, n, display, server, size)
        data['size'] = size

        log(f'start-up: {args.runs} rounds of 3 with memory and {args.start_rounds} without, '
            f'window {size} ...')
        rounds = args.runs + args.start_rounds if args.only not in ('countdown', 'minute') else 0
        for r in range(rounds):
            # Every program starts first, second and third equally often.
            order = names[r % 3:] + names[:r % 3]
            for n in order:
                try:
                    data['start'][n].append(
                        start_run(kit, n, display, server, size, memory=r < args.runs))
                except (TimeoutError, RuntimeError) as e:
                    data['start'][n].append({'error': str(e)})

        # The stand-in plays when the chosen file is missing; two cores are a small machine.
        missing = os.path.join(kit.tmp, 'missing.wav')
        sound_cases = [('tone', None, None, args.alarms),
                       ('stand-in', missing, None, args.sound_alarms),
                       ('tone, 2 cores', None, '0,1', args.sound_alarms),
                       ('stand-in, 2 cores', missing, '0,1', args.sound_alarms)]
        if args.only in ('start', 'minute'):
            sound_cases = []
        if args.only == 'start':
            args.cpu_runs = args.alarms = 0
        log(f'one-minute countdowns: {args.cpu_runs} x {len(cpu_cases)} counting minutes and '
            f'{sum(c[3] for c in sound_cases)} alarms side by side ...')
        gate = threading.Lock()  # one program starting at a time
        threads = []
        cpu_results = {n: [] for n in cpu_cases}
        cpu_plan = [(n, which, tray) for r in range(args.cpu_runs)
                    for n, (which, tray) in cpu_cases.items()]
        alarm_plan = [(case, sound_file, cores, count, k)
                      for case, sound_file, cores, count in sound_cases for k in range(count)]
        displays = iter(kit.start_displays([tray for _, _, tray in cpu_plan]
                                           + [False] * len(alarm_plan)))
        for n, which, tray in cpu_plan:
            res = {}
            cpu_results[n].append(res)
            threads.append(threading.Thread(
                target=cpu_run, args=(kit, which, next(displays), server, size, gate, res)))
        alarm_results = []
        for case, sound_file, cores, count, k in alarm_plan:
            # Qt's coarse timers settle on the monotonic clock's whole seconds, so where the
            # boot clock's seconds fall between two ticks depends on how long the machine
            # has slept: spread that over one tick, up to the worst case just short of
            # 200 ms. Presses go to the middle of a second, well clear of its edges.
            shift_ns = int((0.2 * (k + 1) / count - 0.001) * NS)
            frac = 0.2 + 0.2 * (k + 0.5) / count
            res = {'case': case}
            alarm_results.append(res)
            threads.append(threading.Thread(
                target=alarm_run,
                args=(kit, next(displays),
                      kit.start_sound_server(f'pulse-{len(alarm_results)}'), frac, shift_ns,
                      gate, res, sound_file, cores)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        data['cpu'] = cpu_results
        data['alarm'] = alarm_results
    finally:
        kit.close()
    data['seconds'] = time.monotonic() - began
    if args.json:
        with open(args.json, 'w') as f:
            json.dump(data, f, indent=1)
    print_table(data, args)


def print_table(data, args):
    def col(kind, name, key):
        return [r.get(key) for r in data[kind][name]]

    start = {n: median(col('start', n, 'start_ms')) for n in data['start']}
    rss = {n: median(col('start', n, 'rss_mib')) for n in data['start']}
    cpu = {n: median(col('cpu', n, 'cpu_ms_per_min')) for n in data['cpu']}

    def paired(kind, key, op):
        pairs = zip(col(kind, 'yugepot', key), col(kind, 'qt' if kind == 'start' else 'xlib', key))
        return median([op(a, b) for a, b in pairs if a is not None and b is not None and b])

    start_ratio = paired('start', 'start_ms', lambda a, b: a / b)
    # The spread of the per-round ratios says how far one run's median can be trusted.
    ratios = [a / b for a, b in zip(col('start', 'yugepot', 'start_ms'), col('start', 'qt', 'start_ms'))
              if a is not None and b]
    quartiles = statistics.quantiles(ratios, n=4) if len(ratios) >= 2 else None
    rss_extra = median([a - b for a, b in zip(col('start', 'yugepot', 'rss_mib'),
                                              col('start', 'qt', 'rss_mib'))
                        if a is not None and b is not None])
    libraries = {n: median(col('start', n, 'libraries')) for n in data['start']}
    cpu_ratio = paired('cpu', 'cpu_ms_per_min', lambda a, b: a / b)

    def cpu_paired(name, against):
        # Runs of the same index counted their minute side by side.
        pairs = zip(col('cpu', name, 'cpu_ms_per_min'), col('cpu', against, 'cpu_ms_per_min'))
        return median([a / b for a, b in pairs if a is not None and b])

    cpu_qt_ratio = cpu_paired('yugepot', 'qt')
    tray_ratio = cpu_paired('tray', 'yugepot') if 'tray' in data['cpu'] else None
    alarms = data['alarm']
    # Lateness as before: the alarms of the playable file on every core.
    tone_alarms = [a for a in alarms if a.get('case', 'tone') == 'tone']
    late = [a.get('lateness_ms') for a in tone_alarms if a.get('lateness_ms') is not None]
    show = [a.get('tick_to_form3_ms') for a in tone_alarms if a.get('tick_to_form3_ms') is not None]
    sound_by_case = {}
    for a in alarms:
        sound_by_case.setdefault(a.get('case', 'tone'), []).append(a.get('sound_ms'))
    libraries_rung = median([a.get('libraries') for a in alarms])
    confirmed = sum(1 for a in alarms if a.get('second_confirmed'))

    def verdict(ok):
        return '—' if ok is None else ('ok' if ok else 'MISSED')

    rows = [
        ('start: exec → Form1 visible', fmt(start['yugepot'], ' ms'), fmt(start['qt'], ' ms'),
         fmt(start['xlib'], ' ms'), f'{fmt(start_ratio, "x", 2)} Qt', '≤ 1.15x Qt',
         verdict(None if start_ratio is None else start_ratio <= 1.15)),
        ('  paired ratios: quartiles', '', '', '',
         '—' if not quartiles else f'{quartiles[0]:.2f}–{quartiles[2]:.2f}x', '', ''),
        ('RSS after the window settles', fmt(rss['yugepot'], ' MiB'), fmt(rss['qt'], ' MiB'),
         fmt(rss['xlib'], ' MiB'), f'{fmt(rss_extra, " MiB", 1)} over Qt', '≤ +1.5 MiB',
         verdict(None if rss_extra is None else rss_extra <= 1.5)),
        ('shared libraries mapped', fmt(libraries['yugepot'], '', 0), fmt(libraries['qt'], '', 0),
         fmt(libraries['xlib'], '', 0), '', '', ''),
        ('  after the alarm rang', fmt(libraries_rung, '', 0), '', '', '', '', ''),
        ('CPU per counting minute', fmt(cpu['yugepot'], ' ms'), fmt(cpu['qt'], ' ms'),
         fmt(cpu['xlib'], ' ms'), f'{fmt(cpu_ratio, "x", 2)} Xlib', '≤ 2.00x Xlib',
         verdict(None if cpu_ratio is None else cpu_ratio <= 2)),
        ('  against the bare Qt window', '', '', '', f'{fmt(cpu_qt_ratio, "x", 2)} Qt',
         '≤ 1.00x Qt', verdict(None if cpu_qt_ratio is None else cpu_qt_ratio <= 1)),
        ('  with a system tray', fmt(cpu.get('tray'), ' ms'), '', '',
         f'{fmt(tray_ratio, "x", 2)} no tray', '≤ 1.30x no tray',
         verdict(None if tray_ratio is None else tray_ratio <= 1.3)),
        ('alarm lateness (median / max)', f'{fmt(median(late))} / {fmt(max(late, default=None))} ms',
         '', '', f'{len(late)} alarms', 'max ≤ 250 ms',
         verdict(None if not late else max(late) <= 250)),
        ('  of which tick → Form3 visible', f'{fmt(median(show))} / {fmt(max(show, default=None))} ms',
         '', '', '', '', ''),
    ]
    for case, values in sound_by_case.items():
        heard = [v for v in values if v is not None]
        rows.append((f'sound start, {case} (median / max)',
                     f'{fmt(median(heard))} / {fmt(max(heard, default=None))} ms', '', '',
                     f'{len(heard)} of {len(values)} alarms', 'max ≤ 50 ms',
                     verdict(None if not values else len(heard) == len(values)
                             and max(heard) <= 50)))
    header = ('figure', 'yugepot', 'Qt ref', 'Xlib ref', 'in this run', 'goal', '')
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: '  '.join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
    print(f'ユゲポット benchmark: medians of {len(ratios)} start-ups ({args.runs} with memory) and '
          f'{args.cpu_runs} counting minutes per program, {len(alarms)} one-minute alarms; '
          f'window {data.get("size")}; {data["seconds"]:.0f} s')
    print(line(header))
    print(line(tuple('-' * w for w in widths)))
    for r in rows:
        print(line(r))
    problems = [f'{n} {kind} run: {r["error"]}' for kind in ('start', 'cpu')
                for n in data[kind] for r in data[kind][n] if 'error' in r]
    problems += [f'alarm: {a["error"]}' for a in alarms if 'error' in a]
    print(f'start reading confirmed by every countdown title in {confirmed} of {len(alarms)} alarms; '
          f'sound timed to ±{fmt(median([a.get("sound_lag_ms") for a in alarms]))} ms '
          f'(median delivery lag of the monitor)')
    shifts = [a['shift_ms'] for a in alarms if 'shift_ms' in a]
    if shifts:
        print(f'alarms ran with the boot clock {min(shifts):.0f} to {max(shifts):.0f} ms ahead of '
              f'the monotonic clock (as after a suspend), spreading the deadline over a tick')
    if any(data['cpu'].values()):
        print()
        print_minute_table(data)
    for p in problems:
        print('problem:', p)


def print_minute_table(data):
    """The counting minute as the whole desktop pays for it, and the goals for it, as ratios
    of runs that counted their minute side by side."""
    cases = [('yugepot', 'no tray'), ('tray', 'tray present'), ('qtbuf', 'Qt buffered'),
             ('qt', 'Qt flushed'), ('qtfloor', 'Qt floor'), ('xlib', 'Xlib'),
             ('xlibecho', 'Xlib hearing echoes')]
    cases = [(n, label) for n, label in cases if n in data['cpu']]

    def col(name, key):
        return [r.get(key) for r in data['cpu'][name]]

    def med(name, key):
        return median(col(name, key))

    def paired(name, against, key, op=lambda a, b: a / b):
        pairs = zip(col(name, key), col(against, key))
        return median([op(a, b) for a, b in pairs if a is not None and b])

    def server(r):
        parts = [r.get('xvfb_ms_per_min'), r.get('wm_ms_per_min')]
        return None if None in parts else sum(parts)

    rows = [
        ('own CPU', lambda n: fmt(med(n, 'cpu_ms_per_min'), ' ms', 0)),
        ('X server + window manager', lambda n: fmt(median([server(r) for r in data['cpu'][n]]),
                                                   ' ms', 0)),
        ('  of which X server', lambda n: fmt(med(n, 'xvfb_ms_per_min'), ' ms', 0)),
        ('tray panel', lambda n: fmt(med(n, 'panel_ms_per_min'), ' ms', 0)
         if any(r.get('panel_ms_per_min') is not None for r in data['cpu'][n]) else ''),
        ('total', lambda n: fmt(med(n, 'total_ms_per_min'), ' ms', 0)),
        ('wake-ups (all threads)', lambda n: fmt(med(n, 'wakeups_per_min'), '', 0)),
        ('X requests', lambda n: fmt(med(n, 'requests_per_min'), '', 0)),
    ]
    def show(header, table):
        widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
        line = lambda r: '  '.join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
        print(line(header))
        print(line(tuple('-' * w for w in widths)))
        for r in table:
            print(line(r))

    print('the counting minute, medians of runs side by side (total: own CPU, X server, window '
          'manager and tray panel):')
    show(('per counting minute',) + tuple(label for _, label in cases),
         [tuple([title] + [f(n) for n, _ in cases]) for title, f in rows])

    def verdict(value, limit):
        return '—' if value is None else ('ok' if value <= limit else 'MISSED')

    labels = {'yugepot': 'no tray', 'xlib': 'Xlib', 'qt': 'Qt', 'qtbuf': 'Qt',
              'qtfloor': 'floor'}
    keys = {'total': 'total_ms_per_min', 'own CPU': 'cpu_ms_per_min',
            'wake-ups': 'wakeups_per_min', 'X requests': 'requests_per_min'}

    def ratio(title, name, against, what, limit=None):
        value = paired(name, against, keys[what])
        unit = labels[against]
        goal = '' if limit is None else f'≤ {limit:.2f}x {unit}'
        return (title, f'{fmt(value, "x", 2)} {unit}', goal,
                '' if limit is None else verdict(value, limit))

    goals = [
        ratio('no tray: total', 'yugepot', 'xlib', 'total', 1.0),
        ratio('no tray: wake-ups', 'yugepot', 'xlib', 'wake-ups', 2.0),
        ratio('tray: total', 'tray', 'yugepot', 'total', 1.10),
        ratio('tray: own CPU', 'tray', 'yugepot', 'own CPU'),
        ratio('tray: wake-ups', 'tray', 'yugepot', 'wake-ups'),
        ratio('tray: X requests', 'tray', 'yugepot', 'X requests'),
        ratio('no tray: total against Qt flushed', 'yugepot', 'qt', 'total'),
        ratio('no tray: total against Qt buffered', 'yugepot', 'qtbuf', 'total'),
        ratio('no tray: total against the Qt floor', 'yugepot', 'qtfloor', 'total'),
        ratio('no tray: wake-ups against the Qt floor', 'yugepot', 'qtfloor', 'wake-ups'),
        ratio('Qt floor: total', 'qtfloor', 'xlib', 'total'),
        ratio('Qt floor: wake-ups', 'qtfloor', 'xlib', 'wake-ups'),
        ratio('Xlib hearing echoes: total', 'xlibecho', 'xlib', 'total'),
        ratio('Xlib hearing echoes: wake-ups', 'xlibecho', 'xlib', 'wake-ups'),
    ]
    print()
    show(('ratio in this run (paired medians)', 'value', 'goal', ''), goals)


if __name__ == '__main__':
    main()
