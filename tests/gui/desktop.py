"""A headless desktop for driving the real tx8Test as a user does.

Desktop: an X server (Xvfb, on a display it picks itself) with the openbox
window manager. Session: a simulated device on a virtual port in a private
runtime folder, and tx8Test offered that port, on a desktop. Everything is
driven with real X input (xdotool, through the XTest extension) and looked at
with screenshots (ImageMagick's import); the wire is read from the
simulator's frame log.

Waits poll for a condition. Their bound is a guard against hanging only, long
enough for a very busy machine; nothing here measures speed.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

GUARD_SECONDS = 60


class Failure(Exception):
    pass


class Skip(Exception):
    """A case that cannot run here: it says why and counts as skipped."""


def wait_for(what, check, step=0.05, guard=GUARD_SECONDS):
    end = time.monotonic() + guard
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure('gave up waiting for ' + what)
        time.sleep(step)


def settle(read, rounds=4, step=0.15):
    """Reads a value until it stays the same for a few rounds in a row: the
    program has then caught up with what was sent to it."""
    seen = [read()]

    def steady():
        time.sleep(step)
        seen.append(read())
        return len(seen) > rounds and all(v == seen[-1] for v in seen[-rounds - 1:])
    wait_for('a steady screen', steady)
    return seen[-1]


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _end_with_test():
    """In the child before it runs: the kernel kills it when the test's
    process goes, also when that process crashed (a fault inside the
    accessibility library) and cleaned nothing up; a survivor would hold the
    test runner's output open and the runner would wait for it for ever."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Processes:
    """Every process a case starts, stopped again however the case ends."""

    def __init__(self):
        self._started = []

    def start(self, args, **kwargs):
        proc = subprocess.Popen(args, start_new_session=True, preexec_fn=_end_with_test, **kwargs)
        self._started.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self._started):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._started.clear()


class Image:
    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = []
        for row in range(y, y + h):
            i = (row * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return Image(w, h, b''.join(rows))

    def differs(self, other, x, y, w, h):
        """True when any pixel of the rectangle differs between the two."""
        for row in range(y, y + h):
            i = (row * self.width + x) * 3
            if self.data[i:i + w * 3] != other.data[i:i + w * 3]:
                return True
        return False


def start_x_server(procs, *options):
    """An Xvfb on a display it picks itself (-displayfd), so that no two
    tests ever meet on one. Returns the display's name, ":N"."""
    read_end, write_end = os.pipe()
    try:
        procs.start(['Xvfb', '-displayfd', str(write_end), '-nolisten', 'tcp', *options],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    number = b''
    try:
        while not number.endswith(b'\n'):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure('the X server did not start')
            number += chunk
    finally:
        os.close(read_end)
    return ':' + number.decode().strip()


class Desktop:
    def __init__(self, procs, width=1280, height=1024):
        self.width, self.height = width, height
        display = start_x_server(procs, '-screen', '0', f'{width}x{height}x24', '-noreset')
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop('QT_QPA_PLATFORM', None)
        procs.start(['openbox', '--sm-disable'], env=self.env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for('the window manager', lambda: b'window id' in self._run(
            'xprop', '-root', '_NET_SUPPORTING_WM_CHECK', check=False))

    def _run(self, *args, check=True):
        done = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if check and done.returncode != 0:
            raise Failure('failed: ' + ' '.join(args))
        return done.stdout

    def xdo(self, *args):
        return self._run('xdotool', *[str(a) for a in args]).decode()

    def visible_windows(self, name):
        """Ids of the shown windows whose title matches the pattern."""
        done = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return [int(w) for w in done.stdout.split()]

    def window_rect(self, window):
        """Left, top, width, height of a window on the screen."""
        # xwininfo, not xdotool: under a reparenting window manager xdotool
        # reports a decorated window's place off by its title bar.
        out = self._run('xwininfo', '-id', str(window)).decode()
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(':')
            values[key] = value.strip()
        return (int(values['Absolute upper-left X']), int(values['Absolute upper-left Y']),
                int(values['Width']), int(values['Height']))

    def active_window(self):
        done = subprocess.run(['xdotool', 'getactivewindow'], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return int(done.stdout) if done.returncode == 0 and done.stdout.strip() else None

    def window_state(self, window):
        return self._run('xprop', '-id', str(window), 'WM_STATE', check=False).decode()

    def key(self, *keys):
        if keys:
            self.xdo('key', '--delay', 40, *keys)

    def click(self, x, y):
        self.xdo('mousemove', '--sync', x, y, 'click', 1)

    def screenshot(self):
        data = self._run('import', '-silent', '-window', 'root', '-depth', '8', 'rgb:-')
        return Image(self.width, self.height, data)

    def grab(self, rect):
        """A screenshot of one rectangle of the screen (left, top, width, height)."""
        x, y, w, h = rect
        data = self._run('import', '-silent', '-window', 'root', '-crop', f'{w}x{h}+{x}+{y}', '-depth', '8', 'rgb:-')
        return Image(w, h, data)

    def save(self, path):
        self._run('import', '-silent', '-window', 'root', path)


class Session:
    """tx8Test beside a simulated device on the virtual port ttyV0."""

    # The program's own frame round the client area, in pixels.
    FRAME = 4

    def __init__(self, desktop, app, sim, channels=32, ports='ttyV0', scale=None, locale=None, args=(),
                 sim_args=()):
        """locale: the program's language variables (LANG, LANGUAGE, ...) in
        place of the tests' LC_ALL=C.UTF-8; args: more of its arguments;
        sim_args: more of the simulator's (a fault)."""
        self.desktop = desktop
        self.procs = procs = Processes()
        self.runtime = tempfile.mkdtemp(prefix='tx8gui-')
        os.chmod(self.runtime, 0o700)
        self.scale = scale or 1
        self._log_path = os.path.join(self.runtime, 'wire.log')
        env = dict(desktop.env, XDG_RUNTIME_DIR=self.runtime, LC_ALL='C.UTF-8')
        with open(self._log_path, 'w') as log:
            procs.start([sim, '--port', 'ttyV0', '--baud', '38400', '--channels', str(channels), '-v', *sim_args],
                        env=env, stdout=log, stderr=subprocess.STDOUT)
        wait_for('the virtual port', lambda: os.path.islink(os.path.join(self.runtime, 'ttyV0')))
        if scale:
            env['QT_SCALE_FACTOR'] = str(scale)
        if locale is not None:
            for name in ('LC_ALL', 'LC_MESSAGES', 'LANG', 'LANGUAGE'):
                env.pop(name, None)
            env.update(locale)
        self.app = procs.start([app, '--ports', ports, *args], env=env)
        self.window = None

    def close(self):
        self.procs.stop_all()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def wait_main_window(self):
        self.window = wait_for('the main window', lambda: (self.desktop.visible_windows('^MainForm$') or [None])[0])
        wait_for('the main window to take the focus', lambda: self.desktop.active_window() == self.window)
        # The first paint may come after the map.
        rect = self.desktop.window_rect(self.window)
        settle(lambda: self.desktop.grab(rect).data)
        return self.window

    def frames(self):
        """The frames the device received so far, as hex text."""
        with open(self._log_path) as log:
            return [line[3:].strip().replace(' ', '') for line in log if line.startswith('<- ')]

    def client_origin(self):
        x, y, _, _ = self.desktop.window_rect(self.window)
        return x + self.FRAME * self.scale, y + self.FRAME * self.scale

    def at(self, cx, cy):
        """A point of the main window's client area on the screen."""
        ox, oy = self.client_origin()
        return ox + cx * self.scale, oy + cy * self.scale


# ---------------------------------------------------------------------------
# The command line of a case script: options, the cases to run, and the lines
# ctest reads ("PASS", "FAIL!", "SKIP"; exit 77 when nothing could run).

def parse_arguments(cases, required, optional=()):
    """Parses --NAME PATH for each required name, --NAME for each optional
    (name, help) pair, and the names of the cases (default: all)."""
    parser = argparse.ArgumentParser()
    for name in required:
        parser.add_argument('--' + name, required=True)
    for name, text in optional:
        parser.add_argument('--' + name, help=text)
    parser.add_argument('cases', nargs='*', help='names of the cases (default: all): ' + ', '.join(cases))
    return parser.parse_args()


def missing_tools(tools):
    return [tool for tool in tools if not shutil.which(tool)]


def skip_all(reason):
    print('SKIP   ' + reason)
    return 77


def run_cases(cases, names, make_case, on_failure=None):
    """Runs each named case (all when none are named) on a case object of
    its own, closed however it ends. Returns the exit status: 1 when any
    failed, 77 when all were skipped, else 0."""
    names = names or list(cases)
    failed = skipped = 0
    for name in names:
        c = make_case()
        try:
            cases[name](c)
            print(f'PASS   {name}')
        except Skip as reason:
            skipped += 1
            print(f'SKIP   {name}: {reason}')
        except Failure as error:
            failed += 1
            print(f'FAIL!  {name}: {error}')
            if on_failure:
                on_failure(c, name)
        finally:
            c.close()
    if failed:
        return 1
    return 77 if skipped == len(names) else 0
