#!/usr/bin/env python3
"""./run as a newcomer meets it, on X servers of the test's own.

Each case runs the real ./run against the build under test (TX8_BUILD) with
its own folder for temporary files (TMPDIR), and checks what it says, its
exit status, which user the window runs as, and that it leaves nothing
behind: no files and no processes. The run under sudo is played with the
existing unprivileged account "nobody" as SUDO_USER; only the case of the
build folder's owner, run as root, makes a throwaway user (and removes it),
who owns a small clone of ./run with a stand-in build.

Usage: tst_run.py --root SOURCE_DIR --build BUILD_DIR [CASE...]
"""

import os
import pwd
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'gui'))
from desktop import (Failure, Processes, missing_tools, parse_arguments, run_cases, skip_all,  # noqa: E402
                     start_x_server, wait_for)

GUARD_SECONDS = 120  # a guard against hanging only; nothing here is timed


def expect(condition, message):
    if not condition:
        raise Failure(message)


def write_cookie(path):
    """An X authority file with one random cookie that fits any display."""
    def field(data):
        return struct.pack('>H', len(data)) + data
    with open(path, 'wb') as f:
        f.write(struct.pack('>H', 0xFFFF) + field(b'') + field(b'') + field(b'MIT-MAGIC-COOKIE-1')
                + field(os.urandom(16)))
    os.chmod(path, 0o644)


class Case:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix='tx8runtest-')
        os.chmod(self.tmp, 0o755)  # "nobody" reaches its copies of the programs through it
        self.cookie = os.path.join(self.tmp, 'cookie')
        write_cookie(self.cookie)
        self.runs_tmp = os.path.join(self.tmp, 'runs')  # the TMPDIR of ./run
        os.mkdir(self.runs_tmp)
        os.chmod(self.runs_tmp, 0o755)
        self.runtime = os.path.join(self.tmp, 'xdg')
        os.mkdir(self.runtime, 0o700)
        self.xserver = Processes()
        self.display = None

    def start_x(self):
        """An X server that lets in only the holders of the cookie. It does
        not reset when its last client leaves (./run's display check is
        one): a reset between that check and the window's start could leave
        the window no server to reach."""
        self.display = start_x_server(self.xserver, '-auth', self.cookie, '-noreset')

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ('DISPLAY', 'XAUTHORITY', 'SUDO_USER', 'TX8_PORTS', 'QT_QPA_PLATFORM')}
        # A runtime folder of the case's own: in a shared one another
        # program's virtual ports could stand in the way.
        env.update(TX8_BUILD=self.args.build, TMPDIR=self.runs_tmp, DISPLAY=self.display,
                   XDG_RUNTIME_DIR=self.runtime)
        env.update(extra)
        return env

    def start_run(self, env):
        return subprocess.Popen([os.path.join(self.args.root, 'run')], env=env, cwd=self.args.root,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)

    def finish(self, run):
        try:
            out, err = run.communicate(timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGTERM)
            out, err = run.communicate()
            raise Failure('./run did not end')
        return run.returncode, out, err

    def leftovers(self):
        """What a run left: files in its TMPDIR, processes that still use it."""
        files = os.listdir(self.runs_tmp)
        processes = []
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open(f'/proc/{pid}/environ', 'rb') as f:
                    if self.runs_tmp.encode() in f.read():
                        processes.append(pid)
            except OSError:
                pass
        return files, processes

    def expect_clean(self):
        files, processes = self.leftovers()
        expect(not files, f'./run left {files} in its temporary folder')
        expect(not processes, './run left these running: ' + '; '.join(
            open(f'/proc/{p}/cmdline').read().replace('\0', ' ') for p in processes))

    def close(self):
        self.xserver.stop_all()
        shutil.rmtree(self.tmp, ignore_errors=True)


def source_common(root, command):
    done = subprocess.run(['bash', '-c', f'source "{root}/scripts/common.sh" && {command}'],
                          stdout=subprocess.PIPE, text=True, check=True)
    return done.stdout.strip()


# ---------------------------------------------------------------------------

def case_user_from_sudo(c):
    """Reached through sudo, the programs go to the user who called it;
    otherwise to whoever runs the script. No user is ever made up."""
    nobody = pwd.getpwnam('nobody').pw_uid
    table = [
        # uid of the script, SUDO_USER, the user the programs run as
        (0, '', 'root'),
        (0, 'root', 'root'),
        (0, 'nobody', 'nobody'),
        (0, 'no-such-user-tx8', 'root'),
        (nobody, 'root', 'nobody'),
        (nobody, '', 'nobody'),
    ]
    failures = []
    for uid, sudo_user, expected in table:
        got = source_common(c.args.root, f'run_user_for {uid} "{sudo_user}"')
        if got != expected:
            failures.append(f'uid {uid}, SUDO_USER "{sudo_user}": {got}, not {expected}')
    expect(not failures, '; '.join(failures))


def case_display_refuses(c):
    """An X server that wants a cookie the run does not have: ./run says so
    and ends non-zero before starting anything, leaving nothing behind."""
    c.start_x()
    code, out, err = c.finish(c.start_run(c.env()))
    expect(code != 0, f'./run ended with 0; it said: {out}{err}')
    expect(f'cannot open the display {c.display}' in err, f'./run did not say why: {err}')
    expect('Starting tx8Test' not in out, f'./run went on to start tx8Test: {out}')
    c.expect_clean()


def case_program_error(c):
    """tx8Test ends with an error (a port list it cannot take): ./run ends
    with its exit status and says so."""
    c.start_x()
    code, out, err = c.finish(c.start_run(c.env(XAUTHORITY=c.cookie, TX8_PORTS='../ttyS0')))
    expect(code == 64, f'./run ended with {code}, not 64: {out}{err}')
    expect('tx8Test ended with an error (exit status 64)' in err, f'./run did not say so: {err}')
    c.expect_clean()


def window_pid(c, env):
    """The process of the main window, once it shows."""
    def find():
        done = subprocess.run(['xdotool', 'search', '--name', '^MainForm$', 'getwindowpid'], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return int(done.stdout.split()[0]) if done.returncode == 0 and done.stdout.strip() else None
    return wait_for('the main window', find, guard=GUARD_SECONDS)


def uid_of(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('Uid:'):
                return int(line.split()[1])
    return None


def run_and_close(c, env, expected_user):
    run = c.start_run(env)
    try:
        pid = window_pid(c, dict(env, XAUTHORITY=c.cookie))
    except Failure as error:
        os.killpg(run.pid, signal.SIGTERM)
        out, err = run.communicate()
        raise Failure(f'{error}; ./run said: {out}{err}')
    user = pwd.getpwuid(uid_of(pid)).pw_name
    # The program closes its window and ends as it does when the window is
    # closed; ./run then ends too.
    os.kill(pid, signal.SIGTERM)
    code, out, err = c.finish(run)
    expect(user == expected_user, f'the window ran as {user}, not {expected_user}')
    expect(code == 0, f'./run ended with {code}: {out}{err}')
    expect('tx8ctl' in out and '--port ttyV1 status' in out, f'./run named no tx8ctl command: {out}')
    c.expect_clean()
    return out, err


LOCK_FOLDERS = ('/run/lock', '/var/lock', '/tmp', '/var/tmp')


def locks_of(pid):
    """The lock files that name pid as their holder (read only: the folders
    are the machine's)."""
    found = set()
    for folder in LOCK_FOLDERS:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if not name.startswith('LCK.'):
                continue
            path = os.path.join(folder, name)
            try:
                with open(path, 'rb') as f:
                    holder = f.read(64).split()
            except OSError:
                continue
            if holder and holder[0] == str(pid).encode():
                found.add(os.path.realpath(path))
    return found


def case_signal_ends_all(c):
    """A signal to ./run itself (as timeout or a supervisor sends it, or a
    closed terminal): ./run ends the window and the simulators, waits for
    them, and leaves no files, no processes and no lock of the port."""
    c.start_x()
    env = c.env(XAUTHORITY=c.cookie)
    failures = []
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        run = c.start_run(env)
        try:
            pid = window_pid(c, env)
            locks = wait_for('the window to lock its port', lambda: locks_of(pid), guard=GUARD_SECONDS)
        except Failure as error:
            os.killpg(run.pid, signal.SIGTERM)
            out, err = run.communicate()
            raise Failure(f'{sig.name}: {error}; ./run said: {out}{err}')
        os.kill(run.pid, sig)  # ./run alone, not its process group
        code, out, err = c.finish(run)
        if code != 128 + sig:
            failures.append(f'{sig.name}: ./run ended with {code}, not {128 + sig}: {out}{err}')
        if os.path.exists(f'/proc/{pid}'):
            failures.append(f'{sig.name}: the window is still running')
            os.kill(pid, signal.SIGKILL)
        left = {path for path in locks if os.path.exists(path)}
        if left:
            failures.append(f'{sig.name}: the port stays locked by {sorted(left)}')
        try:
            c.expect_clean()
        except Failure as error:
            failures.append(f'{sig.name}: {error}')
    expect(not failures, '; '.join(failures))


def case_as_caller(c):
    """Run by a user itself: the window is that user's and opens connected."""
    c.start_x()
    run_and_close(c, c.env(XAUTHORITY=c.cookie), pwd.getpwuid(os.getuid()).pw_name)


def case_as_sudo_user(c):
    """As root with SUDO_USER set: the simulator and the window run as that
    user, with its own X authority; no user, home or runtime folder stays."""
    if os.getuid() != 0:
        print('SKIP   as_sudo_user: needs root')
        return
    c.start_x()
    users_before = open('/etc/passwd').read()
    run_and_close(c, c.env(XAUTHORITY=c.cookie, SUDO_USER='nobody'), 'nobody')
    expect(open('/etc/passwd').read() == users_before, './run changed the users of this machine')


# A clone of the project's own scripts with a stand-in build: three targets
# that copy small scripts into place, so that ./run runs whole in seconds.
MINI_CMAKE = """cmake_minimum_required(VERSION 3.22)
project(tx8mini NONE)
foreach(program window/tx8Test tools/sim/tx8sim ctl/tx8ctl)
    get_filename_component(name ${program} NAME)
    get_filename_component(dir ${program} DIRECTORY)
    add_custom_target(${name} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${dir}
                      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/fake/${name} ${CMAKE_BINARY_DIR}/${program})
endforeach()
"""
FAKE_PROGRAMS = {
    'tx8sim': '#!/bin/sh\necho "tx8sim: a stand-in on $2"\nexec sleep 600\n',
    'tx8Test': '#!/bin/sh\nexit 0\n',
    'tx8ctl': '#!/bin/sh\nexit 0\n',
}


def owners(top):
    """The user ids that own top and everything in it."""
    found = {os.lstat(top).st_uid}
    for folder, dirs, files in os.walk(top):
        found |= {os.lstat(os.path.join(folder, name)).st_uid for name in dirs + files}
    return found


def case_sudo_builds_as_owner(c):
    """sudo ./run in a user's clone builds as that user: build/ stays theirs
    (also one that an earlier run as root left root's), and their own build
    goes on in it afterwards."""
    if os.getuid() != 0:
        print('SKIP   sudo_builds_as_owner: needs root')
        return
    c.start_x()
    # An existing unprivileged user, as in as_sudo_user: the test adds no user
    # to the machine.
    user = 'nobody'
    entry = pwd.getpwnam(user)
    failures = []
    for earlier_root_build in (False, True):
        clone = tempfile.mkdtemp(prefix='clone-', dir=c.tmp)
        os.makedirs(os.path.join(clone, 'scripts'))
        os.makedirs(os.path.join(clone, 'fake'))
        shutil.copy(os.path.join(c.args.root, 'run'), clone)
        shutil.copy(os.path.join(c.args.root, 'scripts', 'common.sh'), os.path.join(clone, 'scripts'))
        with open(os.path.join(clone, 'CMakeLists.txt'), 'w') as f:
            f.write(MINI_CMAKE)
        for name, text in FAKE_PROGRAMS.items():
            with open(os.path.join(clone, 'fake', name), 'w') as f:
                f.write(text)
            os.chmod(os.path.join(clone, 'fake', name), 0o755)
        for folder, dirs, files in os.walk(clone):
            for name in [folder] + [os.path.join(folder, n) for n in files]:
                os.chown(name, entry.pw_uid, entry.pw_gid)
        os.chmod(clone, 0o755)
        build = os.path.join(clone, 'build')
        if earlier_root_build:
            os.mkdir(build)  # root's, as an earlier sudo ./run left it
            open(os.path.join(build, 'left-by-root'), 'w').close()

        env = c.env(XAUTHORITY=c.cookie, SUDO_USER=user)
        del env['TX8_BUILD']
        run = subprocess.Popen([os.path.join(clone, 'run')], env=env, cwd=clone, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
        code, out, err = c.finish(run)
        label = 'a root build folder before' if earlier_root_build else 'a fresh clone'
        if code != 0:
            failures.append(f'{label}: ./run ended with {code}: {out}{err}')
            continue
        foreign = owners(build) - {entry.pw_uid}
        if foreign:
            failures.append(f'{label}: build/ holds files of users {sorted(foreign)}')
        # The user's own build afterwards, as their own ./run does it.
        own = subprocess.run(['setpriv', f'--reuid={entry.pw_uid}', f'--regid={entry.pw_gid}',
                              '--clear-groups', '--', 'bash', '-c',
                              f'source "{clone}/scripts/common.sh" && touch "{clone}/CMakeLists.txt" && '
                              'build_targets tx8Test'],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=dict(env, HOME='/'))
        if own.returncode != 0:
            failures.append(f'{label}: the user\'s own build afterwards failed: {own.stdout}')
        c.expect_clean()
    expect(not failures, '; '.join(failures))


CASES = {name[len('case_'):]: f for name, f in globals().items() if name.startswith('case_')}


def main():
    args = parse_arguments(CASES, ('root', 'build'))
    missing = missing_tools(('Xvfb', 'xdotool', 'xdpyinfo'))
    if missing:
        return skip_all('missing ' + ', '.join(missing))
    return run_cases(CASES, args.cases, lambda: Case(args))


if __name__ == '__main__':
    sys.exit(main())
