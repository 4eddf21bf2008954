#!/usr/bin/env python3
"""What a screen reader finds in the real tx8Test, hears from it and can do in it.

Each case runs on its own D-Bus session (run the script under
dbus-run-session), with its own accessibility bus, X server, window manager,
simulated device and program. The tree is read and driven through the
accessibility bus with pyatspi, the way a screen reader does; the wire is read
from the simulator's frame log. The case "orca" runs the Orca screen reader
itself and reads what it spoke from its debug log. Usage:

    dbus-run-session -- tst_accessibility.py --app PATH/tx8Test --sim PATH/tx8sim CASE...

Exit 77 (skipped) when a tool it needs is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty
from datetime import datetime

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (Desktop, Failure, Processes, Session, Skip, missing_tools,  # noqa: E402
                     parse_arguments, run_cases, skip_all, wait_for)

BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher'
SYSTEM_PYTHON = '/usr/bin/python3'

WINDOW_NAME = 'tx8Test — настройка коммутатора Mirvex Tarnix'
SWITCH_ON, SWITCH_OFF = 0x44, 0x45
READ_STATES = 'E2034711'
READ_PARAMS = 'E2034092'

# Roles of what a user reaches: each of these, shown, needs a name.
CONTROL_ROLES = {'push button', 'check box', 'combo box', 'list', 'table', 'text', 'spin button',
                 'label', 'frame', 'dialog', 'tool bar', 'image', 'panel', 'notification'}


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Reader:
    """The program as the accessibility bus shows it."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        # The program answers between its exchanges with the device, each of
        # which may hold it for up to a second: wait for the answer rather
        # than give up after the usual fraction of a second.
        pyatspi.setTimeout(20000, 20000)
        desktop = pyatspi.Registry.getDesktop(0)
        self.app = wait_for('tx8Test on the accessibility bus',
                            lambda: next((a for a in desktop if a is not None and a.name == 'tx8Test'), None))

    def walk(self, node=None):
        node = node or self.app
        yield node
        for child in node:
            if child is not None:
                yield from self.walk(child)

    def find(self, role, name=None, within=None, startswith=None):
        for node in self.walk(within):
            if node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if startswith is not None and not node.name.startswith(startswith):
                continue
            return node
        return None

    def wait_find(self, what, role, **kwargs):
        return wait_for(what, lambda: self.find(role, **kwargs))

    def states(self, node):
        return {self.pyatspi.stateToString(s) for s in node.getState().getStates()}

    def related(self, node, relation):
        names = []
        for r in node.getRelationSet():
            if self.pyatspi.relationToString(r.getRelationType()) == relation:
                names += [r.getTarget(i) for i in range(r.getNTargets())]
        return names

    def actions(self, node):
        action = node.queryAction()
        return {action.getName(i): i for i in range(action.nActions)}

    def act(self, node, name):
        actions = self.actions(node)
        expect(name in actions, f'{node.getRoleName()} {node.name!r} has no action {name}: {sorted(actions)}')
        node.queryAction().doAction(actions[name])

    def text(self, node):
        t = node.queryText()
        return t.getText(0, t.characterCount)

    def checked(self, node):
        return 'checked' in self.states(node)


class Case:
    def __init__(self, args, pyatspi):
        self.args = args
        self.pyatspi = pyatspi
        self.procs = Processes()
        self.sessions = []
        self.desktop = Desktop(self.procs)
        self.home = tempfile.mkdtemp(prefix='tx8a11y-')
        self.desktop.env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', TZ='UTC', HOME=self.home,
                                XDG_CONFIG_HOME=os.path.join(self.home, 'config'),
                                XDG_DATA_HOME=os.path.join(self.home, 'data'),
                                XDG_CACHE_HOME=os.path.join(self.home, 'cache'))

    def session(self, **options):
        s = Session(self.desktop, self.args.app, self.args.sim, **options)
        self.sessions.append(s)
        s.wait_main_window()
        return s, Reader(self.pyatspi)

    def close(self):
        for s in self.sessions:
            s.close()
        self.procs.stop_all()
        shutil.rmtree(self.home, ignore_errors=True)


def switches(frames):
    """(command, channel) of the switch frames among frames."""
    return [(int(f[4:6], 16), int(f[6:8], 16)) for f in frames if f[:4] == 'E204' and int(f[4:6], 16) in
            (SWITCH_ON, SWITCH_OFF)]


def wait_frames(session, mark, predicate, what):
    return wait_for(what, lambda: (lambda f: f if predicate(f) else None)(session.frames()[mark:]))


# ---------------------------------------------------------------------------

def case_tree(c):
    """Every control shown has a name and its role; labels are tied to their
    fields; the window is named for what it is while its caption stays."""
    s, r = c.session(channels=8)
    window = r.wait_find('the main window', 'frame', name=WINDOW_NAME)
    expect(c.desktop.visible_windows('^MainForm$'), 'the window caption is no longer "MainForm"')
    failures = []

    # The parts of the parameter table (its corner, its headers) are the
    # kit's, reached through the table.
    unnamed = [f'{n.getRoleName()} in {n.parent.name!r}' for n in r.walk(window)
               if n.getRoleName() in CONTROL_ROLES and 'showing' in r.states(n) and not n.name.strip()
               and n.parent.getRoleName() != 'table']
    if unnamed:
        failures.append('unnamed: ' + ', '.join(unnamed))

    for label, field_role in [('Порт:', 'combo box'), ('Скорость:', 'combo box'),
                              ('Статус устройства', 'text')]:
        node = r.find('label', startswith=label, within=window)
        if not node:
            failures.append(f'no label {label}')
            continue
        targets = r.related(node, 'label for')
        if not any(t.getRoleName() == field_role for t in targets):
            failures.append(f'{label} labels {[t.getRoleName() for t in targets]}, not a {field_role}')
    port = r.find('label', startswith='Порт:', within=window)
    if port and port.name != 'Порт: ttyV0':
        failures.append(f'the port label reads {port.name!r}, without the chosen port')

    bar = r.find('tool bar', name='Заголовок окна', within=window)
    if not bar:
        failures.append('no caption bar')
    else:
        buttons = {b.name for b in bar if b is not None and b.getRoleName() == 'push button'
                   and 'showing' in r.states(b)}
        if buttons != {'Close', 'Minimize'}:
            failures.append(f'caption bar buttons {sorted(buttons)}')
        if not r.find('label', name='MIRVEX TARNIX8', within=bar):
            failures.append('the product panel does not show its text')

    group = r.find('panel', name='Каналы', within=window)
    if not group or 'Состояние прочитано' not in group.description:
        failures.append('the channel group does not say when the channels were read')
    if not r.find('label', startswith='Время последнего чтения: ', within=window):
        failures.append('the time label does not say what it is')
    if not r.find('panel', name='Модель устройства: Mirvex Tarnix8', within=window):
        failures.append('the model group is not named after the model')
    if not r.find('table', name='Параметры устройства', within=window):
        failures.append('the parameter table has no name')

    channels = r.find('list', name='Каналы', within=window)
    items = [i for i in channels] if channels else []
    if [i.name for i in items] != [f'Канал {n}' for n in range(1, 9)]:
        failures.append(f'channel items {[i.name for i in items]}')
    if any(i.getRoleName() != 'check box' or 'Toggle' not in r.actions(i) for i in items):
        failures.append('channel items are not check boxes with a toggle action')
    expect(not failures, '; '.join(failures))


def case_toggle(c):
    """The items' toggle action switches the channel as a click does: the
    frames go out, the item shows the state the device confirms; while a
    search runs it is refused like a click."""
    s, r = c.session(channels=8)
    channels = r.wait_find('the channel list', 'list', name='Каналы')
    third = channels[2]
    expect(not r.checked(third), 'channel 3 starts on')

    for on in (True, False):
        mark = len(s.frames())
        r.act(third, 'Toggle')
        got = wait_frames(s, mark, lambda f: READ_STATES in f, 'the switch and its read-back')
        expect(switches(got) == [(SWITCH_ON if on else SWITCH_OFF, 2)],
               f'the toggle sent {got}, not one switch of channel index 2')
        wait_for('the item to show the confirmed state', lambda: r.checked(third) == on)

    # A search in progress: toggles are refused, nothing is switched until
    # the search has shown its result (it reads the parameters last).
    status = r.find('text', name='Статус устройства')
    mark = len(s.frames())
    r.act(r.find('push button', name='Автоопределение'), 'Press')
    requested = []

    def search_over():
        text = r.text(status)
        if text.startswith('Проверка '):
            r.act(third, 'Toggle')
            requested.append(text)
        return requested and not text.startswith('Проверка ')
    wait_for('the search to end', search_over, step=0.01)
    got = wait_frames(s, mark, lambda f: READ_PARAMS in f, 'the search result')
    during = got[:got.index(READ_PARAMS)]
    expect(not switches(during), f'toggles during the search ({", ".join(requested)}) switched: {during}')


def case_dialog(c):
    """The parameters dialog's fields have their labels; the delay's up-down is
    a named spin button whose value can be set and stepped through the
    accessibility interface, while the keyboard's arrow keys still do nothing."""
    s, r = c.session(channels=8)
    r.act(r.wait_find('the parameters button', 'push button', name='Изменить параметры устройства'), 'Press')
    dialog = r.wait_find('the parameters dialog', 'dialog', name='Mirvex Tarnix8')
    failures = []
    boxes = [b.name for b in r.walk(dialog) if b.getRoleName() == 'check box']
    if boxes != ['Звуковой сигнал при нажатии', 'Управление с локальной клавиатуры',
                 'Восстанавливать значения каналов при включении', '«Мягкая» коммутация каналов']:
        failures.append(f'check boxes {boxes}')
    for label, field in [('Пароль ручного контроля:', 'password'), ('Задержка при коммутации (мс):', 'delay')]:
        node = r.find('label', name=label, within=dialog)
        targets = r.related(node, 'label for') if node else []
        if not any(t.getRoleName() == 'text' for t in targets):
            failures.append(f'the {field} label is tied to no field')
    for name in ('OK', 'Cancel'):
        if not r.find('push button', name=name, within=dialog):
            failures.append(f'no button {name}')

    spin = r.find('spin button', name='Задержка при коммутации (мс):', within=dialog)
    expect(spin, '; '.join(failures + ['the up-down is no named spin button']))
    delay = r.related(r.find('label', name='Задержка при коммутации (мс):', within=dialog), 'label for')[0]
    value = spin.queryValue()
    start = int(value.currentValue)
    if (value.minimumValue, value.maximumValue) != (0, 255) or r.text(delay) != str(start):
        failures.append(f'range {value.minimumValue}..{value.maximumValue}, value {start}, field {r.text(delay)}')
    value.currentValue = 200
    wait_for('the set value in the field', lambda: r.text(delay) == '200')
    r.act(spin, 'Increase')
    wait_for('a step up', lambda: r.text(delay) == '201')
    r.act(spin, 'Decrease')
    r.act(spin, 'Decrease')
    wait_for('two steps down', lambda: r.text(delay) == '199')
    value.currentValue = 300
    wait_for('the top of the range', lambda: r.text(delay) == '255')

    r.act(spin, 'SetFocus')
    wait_for('the focus on the up-down', lambda: 'focused' in r.states(spin))
    c.desktop.key('Up', 'Up', 'Down')
    time.sleep(0.5)
    if r.text(delay) != '255' or int(spin.queryValue().currentValue) != 255:
        failures.append(f'the arrow keys changed the delay to {r.text(delay)}')
    c.desktop.key('Escape')
    expect(not failures, '; '.join(failures))


def case_closed_dialog(c):
    """Closed with Cancel or OK, the parameters dialog is hidden and stays on
    the accessibility bus, where any client of the session reads it: nothing
    of the device's record (password 1234-5678, delay 20, options 1 and 4)
    may be read from it then."""
    s, r = c.session(channels=8)
    button = r.wait_find('the parameters button', 'push button', name='Изменить параметры устройства')
    failures = []
    for close in ('Cancel', 'OK'):
        r.act(button, 'Press')
        dialog = r.wait_find('the parameters dialog', 'dialog', name='Mirvex Tarnix8')
        wait_for('the dialog to show', lambda: 'showing' in r.states(dialog))
        label = r.find('label', name='Пароль ручного контроля:', within=dialog)
        password = r.related(label, 'label for')[0]
        expect(r.text(password) == '1234-5678', f'the open dialog shows the password {r.text(password)!r}')
        r.act(r.find('push button', name=close, within=dialog), 'Press')
        wait_for('the dialog to close', lambda: 'showing' not in r.states(dialog))
        dialog = r.find('dialog', name='Mirvex Tarnix8')
        if dialog is None:
            continue  # gone from the bus altogether: nothing left to read
        told = []
        for node in r.walk(dialog):
            told += [node.name, node.description]
            try:
                told.append(r.text(node))
            except NotImplementedError:
                pass
            if node.getRoleName() == 'check box' and r.checked(node):
                told.append(f'ticked: {node.name}')
            if node.getRoleName() == 'spin button':
                told.append(f'delay {int(node.queryValue().currentValue)}')
        leaks = [t for t in told if t and any(secret in t for secret in ('1234', '5678', 'ticked', 'delay 20'))]
        if leaks:
            failures.append(f'after {close} the hidden dialog tells {leaks}')
    expect(not failures, '; '.join(failures))


CYRILLIC = re.compile('[\u0400-\u04ff]')
ENGLISH_DESKTOP = {'LANG': 'en_US.UTF-8', 'LANGUAGE': 'en_US:en'}


def russian_texts(r, root):
    """What a reader finds under root that has Cyrillic in it: names,
    descriptions and the texts of fields, as "role: text"."""
    found = []
    for node in r.walk(root):
        texts = [node.name, node.description]
        try:
            texts.append(r.text(node))
        except NotImplementedError:
            pass
        found += [f'{node.getRoleName()}: {t}' for t in texts if t and CYRILLIC.search(t)]
    return found


def case_english(c):
    """On an English desktop nothing that a screen reader finds in the main
    window or the parameters dialog is Russian; the names are the English
    ones, and what stays the same in every language stays."""
    s, r = c.session(channels=8, locale=ENGLISH_DESKTOP)
    window = r.wait_find('the main window in English', 'frame', name='tx8Test — Mirvex Tarnix switch setup')
    status = r.find('text', name='Device status', within=window)
    expect(status, 'no status line named "Device status"')
    wait_for('the device connected', lambda: r.text(status) == 'Device connected')
    failures = russian_texts(r, window)
    channels = r.find('list', name='Channels', within=window)
    items = [i.name for i in channels] if channels else []
    if items != [f'Channel {n}' for n in range(1, 9)]:
        failures.append(f'channel items {items}')
    if not r.find('label', name='Port: ttyV0', within=window):
        failures.append('no label "Port: ttyV0"')
    group = r.find('panel', name='Channels', within=window)
    if not group or not group.description.startswith('Read on '):
        failures.append('the channel group does not say when the channels were read')

    r.act(r.find('push button', name='Change device parameters', within=window), 'Press')
    dialog = r.wait_find('the parameters dialog', 'dialog', name='Mirvex Tarnix8')
    failures += russian_texts(r, dialog)
    boxes = [b.name for b in r.walk(dialog) if b.getRoleName() == 'check box']
    if boxes != ['Beep on key press', 'Control from the local keypad', 'Restore channel states at power-on',
                 '“Soft” channel switching']:
        failures.append(f'check boxes {boxes}')
    if not r.find('spin button', name='Switching delay (ms):', within=dialog):
        failures.append('the delay is no spin button named "Switching delay (ms):"')
    for name in ('OK', 'Cancel'):
        if not r.find('push button', name=name, within=dialog):
            failures.append(f'no button {name}')
    c.desktop.key('Escape')
    expect(not failures, '; '.join(failures))


def case_russian_desktops(c):
    """A Russian desktop, and the C locale even with an English LANGUAGE (as
    with every translated program, LANGUAGE does not count there), get the
    Russian texts exactly; --lang en overrides a Russian desktop."""
    desktops = [({'LANG': 'ru_RU.UTF-8'}, (), 'ru'), ({'LANG': 'C.UTF-8', 'LANGUAGE': 'en_US:en'}, (), 'ru'),
                ({'LANG': 'ru_RU.UTF-8', 'LANGUAGE': 'ru'}, ('--lang', 'en'), 'en')]
    names = {'ru': ('tx8Test — настройка коммутатора Mirvex Tarnix', 'Статус устройства', 'Устройство подключено',
                    'Автоопределение', 'Канал 1'),
             'en': ('tx8Test — Mirvex Tarnix switch setup', 'Device status', 'Device connected',
                    'Auto-detect', 'Channel 1')}
    failures = []
    for locale, args, lang in desktops:
        s, r = c.session(channels=8, locale=locale, args=args)
        title, status_name, connected, search, first = names[lang]
        where = ' '.join([f'{k}={v}' for k, v in locale.items()] + list(args))
        window = r.wait_find(f'the main window under {where}', 'frame', name=title)
        status = r.find('text', name=status_name, within=window)
        if not status:
            failures.append(f'{where}: no status line {status_name!r}')
        else:
            wait_for('the device connected', lambda: r.text(status) == connected)
        if not r.find('push button', name=search, within=window):
            failures.append(f'{where}: no button {search!r}')
        if not r.find('check box', name=first, within=window):
            failures.append(f'{where}: no channel item {first!r}')
        s.close()
        c.sessions.remove(s)
        # The next program is found by its name on the bus: this one leaves it first.
        desktop = c.pyatspi.Registry.getDesktop(0)
        wait_for('the program to leave the accessibility bus',
                 lambda: not any(a is not None and a.name == 'tx8Test' for a in desktop))
    expect(not failures, '; '.join(failures))


# ---------------------------------------------------------------------------
# Orca, the screen reader, run with a debug log: what it speaks.

class Orca:
    """Orca with its debug log, without a speech server or a braille display:
    it still logs every utterance it would speak, with the time."""

    def __init__(self, c):
        # Orca writes its log to a file in blocks, and does not always end
        # when asked to; written to a terminal, it comes line by line.
        self.lines = []
        self.ready = False
        master, slave = os.openpty()
        tty.setraw(slave)
        self.proc = c.procs.start(['orca', '--replace', '-d', 'speech', '-d', 'braille',
                                   '-u', os.path.join(c.home, 'orca'), '--debug-file', os.ttyname(slave)],
                                  env=c.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The terminal stays open on this side too: with no side open, reading
        # it fails at once.
        self._slave = slave
        threading.Thread(target=self._read, args=(master,), daemon=True).start()
        self.marks = []

    def _read(self, fd):
        # TX8_ORCA_LOG=FILE keeps Orca's whole log, to see why it spoke as it did.
        keep = open(os.environ['TX8_ORCA_LOG'], 'wb') if os.environ.get('TX8_ORCA_LOG') else None
        pending = b''
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            if keep:
                keep.write(chunk)
            *whole, pending = pending.split(b'\n')
            self.lines += [line.decode(errors='replace') for line in whole if b'SPEECH OUTPUT: ' in line]
            self.ready = self.ready or any(b'ATSPI registry initialized' in line for line in whole)
        os.close(fd)

    def close(self):
        os.close(self._slave)

    def mark(self, label):
        self.marks.append((datetime.now().strftime('%H:%M:%S.%f'), label))

    def wait_said(self, label, text):
        """Waits until Orca has spoken text since the mark label."""
        wait_for(f'Orca to say {text!r}', lambda: any(text in t for t in self.speech().get(label, [])), step=0.1)

    def speech(self):
        """What Orca spoke after each mark: {label: [utterance, ...]}."""
        spoken = {label: [] for _, label in self.marks}
        for line in list(self.lines):
            stamp = line[:15]
            said = re.search(r"SPEECH OUTPUT: '(.*?)' ?\{", line)
            text = said.group(1) if said else line.split('SPEECH OUTPUT: ', 1)[1]
            current = [label for at, label in self.marks if at <= stamp]
            if current:
                spoken[current[-1]].append(text)
        return spoken


def case_orca(c):
    """What Orca says: at start-up, on a channel switch with Space, on the
    result of a connection attempt, and on the parameters dialog's fields."""
    if not shutil.which('orca'):
        raise Skip('orca is not installed')
    orca = Orca(c)
    # As a user has it: Orca listens before the program starts.
    try:
        wait_for('Orca to listen', lambda: orca.ready or orca.proc.poll() is not None)
    except Failure:
        raise Skip('orca did not get ready')
    if not orca.ready:
        raise Skip('orca did not start')
    orca.mark('start-up')
    s, r = c.session(channels=8)
    d = c.desktop
    try:
        # The first connection's result is spoken a while after the window
        # shows.
        orca.wait_said('start-up', 'notification')

        orca.mark('switch')
        mark = len(s.frames())
        d.key('space')
        expect(switches(wait_frames(s, mark, lambda f: READ_STATES in f, 'the switch')) == [(SWITCH_ON, 0)],
               'Space did not switch channel 1 on')
        orca.wait_said('switch', 'checked')

        orca.mark('connect')
        d.key('Tab', 'Tab', 'Tab', 'Tab')  # port, "искать в сети", rate, "Подключиться"
        orca.wait_said('connect', 'Подключиться')
        d.key('space')
        orca.wait_said('connect', 'notification Устройство подключено')

        orca.mark('no device')
        d.key('shift+Tab', 'Down', 'Tab')  # a rate the device does not run at, "Подключиться"
        orca.wait_said('no device', 'Подключиться')
        d.key('space')
        orca.wait_said('no device', 'notification Устройство не обнаружено')

        orca.mark('dialog')
        d.key('shift+Tab', 'Up', 'Tab')  # the device's rate again
        orca.wait_said('dialog', 'Подключиться')
        d.key('space')
        orca.wait_said('dialog', 'notification Устройство подключено')
        d.key('Tab', 'Tab', 'Tab', 'Tab')  # ... "Изменить параметры устройства"
        orca.wait_said('dialog', 'Изменить параметры устройства')
        d.key('space')
        orca.wait_said('dialog', 'check box')
        orca.mark('dialog fields')
        # One field at a time: Orca passes over a focus that is gone before
        # it gets to it.
        for field in ['Управление', 'Восстанавливать', 'Мягкая', 'Задержка', 'Пароль', 'spin button']:
            d.key('Tab')
            orca.wait_said('dialog fields', field)
        d.key('Escape')
    finally:
        spoken = orca.speech()
        orca.close()
        for label, texts in spoken.items():
            print(f'       {label}: ' + ' | '.join(texts))

    def said(label, *parts):
        joined = ' | '.join(spoken[label])
        missing = [p for p in parts if p not in joined]
        return [f'{label}: did not hear {m!r}' for m in missing]
    failures = (said('start-up', WINDOW_NAME, 'Канал 1 check box not checked', 'notification Устройство подключено')
                + said('connect', 'Подключиться push button', 'notification Устройство подключено')
                + said('dialog', 'Mirvex Tarnix8 dialog', 'Звуковой сигнал при нажатии check box')
                + said('dialog fields', 'Задержка при коммутации (мс): read only text',
                       'Пароль ручного контроля: text', 'Задержка при коммутации (мс): 20 spin button'))
    if 'checked' not in spoken['switch']:
        failures.append('switch: did not hear the new state "checked"')
    expect(not failures, '; '.join(failures))


CASES = {name[len('case_'):]: f for name, f in globals().items() if name.startswith('case_')}


def main():
    args = parse_arguments(CASES, ('app', 'sim'))
    try:
        import pyatspi
    except ImportError:
        # pyatspi is a Debian package: the system's Python has it, another
        # Python first on the PATH may not.
        if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
        return skip_all('pyatspi is not installed')
    missing = missing_tools(('Xvfb', 'openbox', 'xdotool', 'xprop', 'xwininfo', 'import'))
    if not os.path.exists(BUS_LAUNCHER):
        missing.append(BUS_LAUNCHER)
    if not os.environ.get('DBUS_SESSION_BUS_ADDRESS'):
        missing.append('a D-Bus session (run under dbus-run-session)')
    if missing:
        return skip_all('missing ' + ', '.join(missing))
    # The accessibility bus of this D-Bus session, for all the cases: the
    # programs and pyatspi find it through the session bus. Its socket goes
    # into a runtime folder of this run's own: without one the launcher puts
    # it in the user's ~/.cache/at-spi, where every other run on the machine
    # puts its own too.
    runtime = tempfile.mkdtemp(prefix='tx8-a11y-bus.')
    bus = Processes()
    bus.start([BUS_LAUNCHER, '--launch-immediately'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
              env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
    try:
        return run_cases(CASES, args.cases, lambda: Case(args, pyatspi))
    finally:
        bus.stop_all()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
