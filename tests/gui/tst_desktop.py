#!/usr/bin/env python3
"""The real tx8Test under a window manager, driven with real X input.

Each case starts its own X server, window manager, simulated device and
program, checks what went over the wire and what the screen shows, and stops
them all again. Usage:

    tst_desktop.py --app PATH/tx8Test --sim PATH/tx8sim [--shots DIR] CASE...
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (Desktop, Failure, Image, Processes, Session, missing_tools, parse_arguments,  # noqa: E402
                     run_cases, settle, skip_all, wait_for)
from formlayout import DIALOG, MAIN, middle  # noqa: E402

MAIN_TAB_ORDER = ['rclChanels', 'cbComPort', 'cbNetwork', 'cbBaudRate', 'BitBtn1', 'BitBtn2', 'leStatus',
                  'ValueListEditor1', 'BitBtn3']
# The product panel, somewhere in its middle, and the minimise button, in the
# caption bar along the top of the client area.
PANEL_POINT = (300, 17)
MINIMISE_POINT = (586, 17)

DIALOG_TAB_ORDER = ['CheckBox1', 'CheckBox2', 'CheckBox3', 'CheckBox4', 'Edit1', 'MaskEdit1', 'UpDown1',
                    'BitBtn1', 'BitBtn2']
DIALOG_TITLE = '^Mirvex Tarnix'
BOX_TITLE = '^tx8Test$'

READ_PARAMS = 'E2034092'
WRITE_PARAMS = 'E20D41'  # start, length and command of the write


class Case:
    def __init__(self, args):
        self.args = args
        self.procs = Processes()
        self.sessions = []

    def desktop(self, width=1280, height=1024):
        return Desktop(self.procs, width, height)

    def session(self, desktop, **options):
        s = Session(desktop, self.args.app, self.args.sim, **options)
        self.sessions.append(s)
        return s

    def shot(self, desktop, name):
        if self.args.shots:
            os.makedirs(self.args.shots, exist_ok=True)
            desktop.save(os.path.join(self.args.shots, name + '.png'))

    def close(self):
        for s in self.sessions:
            s.close()
        self.procs.stop_all()


def expect(condition, message):
    if not condition:
        raise Failure(message)


def frames_after(session, mark, count):
    """Waits for count frames after the first mark frames, and returns them."""
    return wait_for(f'{count} frames on the wire', lambda: (lambda f: f[mark:] if len(f) >= mark + count else None)(
        session.frames()))


def open_dialog(session):
    d = session.desktop
    d.click(*session.at(*middle('main', 'BitBtn3')))  # "Изменить параметры устройства"
    dialog = wait_for('the parameters dialog', lambda: (d.visible_windows(DIALOG_TITLE) or [None])[0])
    wait_for('the dialog to take the focus', lambda: d.active_window() == dialog)
    settled_grab(d, d.window_rect(dialog), DIALOG['MaskEdit1'])
    return dialog


def dialog_point(session, dialog, x, y):
    left, top, _, _ = session.desktop.window_rect(dialog)
    return left + x, top + y


def changed_controls(before, after, places, origin):
    ox, oy = origin
    return {name for name, (x, y, w, h) in places.items() if after.differs(before, ox + x, oy + y, w, h)}


def settled_grab(d, rect, blinking=None, changed_from=None):
    """A screenshot of rect once the program has drawn what it was sent: two
    grabs in a row alike, but for a blinking caret's rectangle (within rect).
    With changed_from, first waits until the screen differs from that shot,
    so that a program slow to take its input is not taken as settled."""
    def blank(image):
        if blinking:
            x, y, w, h = blinking
            data = bytearray(image.data)
            for row in range(y, y + h):
                i = (row * image.width + x) * 3
                data[i:i + w * 3] = bytes(w * 3)
            image = Image(image.width, image.height, bytes(data))
        return image.data
    if changed_from is not None:
        old = blank(changed_from)
        wait_for('the screen to change', lambda: blank(d.grab(rect)) != old)
    shots = [d.grab(rect)]

    def alike():
        time.sleep(0.1)
        shots.append(d.grab(rect))
        return blank(shots[-1]) == blank(shots[-2])
    wait_for('the screen to settle', alike)
    return shots[-1]


# ---------------------------------------------------------------------------

def case_drag_then_release(c):
    """Dragging the product panel moves the window with the pointer, from where
    it was pressed; once the button is up the window stays where it is."""
    d = c.desktop()
    s = c.session(d)
    w = s.wait_main_window()
    start = d.window_rect(w)
    x, y = s.at(*PANEL_POINT)
    d.xdo('mousemove', '--sync', x, y)
    d.xdo('mousedown', 1)
    # A real mouse reports its first motion a pixel from the press; the
    # window manager's move starts from there, so at most that pixel is lost.
    steps = [(1, 1)] + [(20, 15)] * 5
    for dx, dy in steps:
        x, y = x + dx, y + dy
        d.xdo('mousemove', '--sync', x, y)
        time.sleep(0.05)
    d.xdo('mouseup', 1)
    wait_for('the window to move', lambda: d.window_rect(w) != start)
    moved = settle(lambda: d.window_rect(w))
    dx, dy = sum(s[0] for s in steps), sum(s[1] for s in steps)
    expect(abs(moved[0] - start[0] - dx) <= 2 and abs(moved[1] - start[1] - dy) <= 2,
           f'the window went from {start[:2]} to {moved[:2]}, not along the drag of {dx}, {dy}')
    for _ in range(5):
        x, y = x + 30, y + 25
        d.xdo('mousemove', '--sync', x, y)
        time.sleep(0.05)
    after = settle(lambda: d.window_rect(w))
    c.shot(d, 'drag-after-release')
    expect(after == moved, f'the window followed the pointer after the release: {moved[:2]} -> {after[:2]}')


def case_drag_while_busy(c):
    """A drag of the product panel made while the window is busy in an
    exchange (Подключиться on a device that does not answer) reaches the
    program only once the button is up again: the window must not then
    follow the pointer with no button held, and stays within reach."""
    d = c.desktop()
    s = c.session(d, sim_args=('--fault', 'silence'))
    w = s.wait_main_window()
    mark = len(s.frames())
    connect = s.at(*middle('main', 'BitBtn1'))
    x, y = s.at(*PANEL_POINT)
    for attempt in range(3):
        d.click(*connect)
        # The click has reached the program once its exchange is on the wire.
        frames_after(s, mark, 1)
        mark = len(s.frames())
        # Press, drag and release within the exchange's half second, with
        # 40 ms between the events, as a quick hand makes them.
        d.xdo('mousemove', x, y, 'mousedown', 1)
        px, py = x, y
        for _ in range(4):
            px, py = px + 25, py + 20
            time.sleep(0.04)
            d.xdo('mousemove', px, py)
        time.sleep(0.04)
        d.xdo('mouseup', 1)
        # The exchange ends and the program takes the queued events.
        time.sleep(1.0)
        after_release = settle(lambda: d.window_rect(w))
        for _ in range(6):
            px, py = px + 30, py + 25
            d.xdo('mousemove', '--sync', px, py)
            time.sleep(0.05)
        after = settle(lambda: d.window_rect(w))
        c.shot(d, f'drag-while-busy-{attempt}')
        expect(after == after_release,
               f'the window followed the pointer with no button held: {after_release[:2]} -> {after[:2]}')
        left, top, width, _ = after
        expect(left + width > 100 and left < d.width - 100 and 0 <= top < d.height - 40,
               f'the window was left out of reach at {after[:2]}')
        # A click ends whatever the window manager may still be doing, and
        # the pointer goes back for the next attempt.
        d.xdo('mousemove', '--sync', *s.at(*PANEL_POINT), 'click', 1)
        expect(settle(lambda: d.window_rect(w)) == after, 'the window moved at a plain click')
        x, y = s.at(*PANEL_POINT)
        connect = s.at(*middle('main', 'BitBtn1'))


def case_minimise_and_restore(c):
    """The minimise button hides the window; restored, it shows as before."""
    d = c.desktop()
    s = c.session(d)
    w = s.wait_main_window()
    rect = d.window_rect(w)
    away = (rect[0] + rect[2] + 20, rect[1] + rect[3] + 20)  # the pointer out of the window's way
    d.xdo('mousemove', '--sync', *away)
    before = settled_grab(d, rect)
    d.click(*s.at(*MINIMISE_POINT))
    wait_for('the window to be minimised', lambda: 'Iconic' in d.window_state(w))
    expect(w not in d.visible_windows('^MainForm$'), 'a minimised window is still shown')
    d.xdo('windowactivate', w)
    wait_for('the window to be restored', lambda: 'Normal' in d.window_state(w) and d.active_window() == w)
    expect(d.window_rect(w) == rect, f'the window came back at {d.window_rect(w)}, not {rect}')
    d.xdo('mousemove', '--sync', *away)
    try:
        wait_for('the restored window to look as it did', lambda: d.grab(rect).data == before.data)
    finally:
        c.shot(d, 'restored')


# Enter, Escape and Space on each focused button of the parameters dialog:
# focus path from the ticked second box, key, and whether the record is written.
DIALOG_KEYS = [
    ('Cancel by Tab, Enter', ['Tab'] * 7, 'Return', False),
    ('Cancel by Shift+Tab, Enter', ['shift+Tab'] * 2, 'Return', False),
    ('Cancel, keypad Enter', ['Tab'] * 7, 'KP_Enter', False),
    ('Cancel, Space', ['Tab'] * 7, 'space', False),
    ('Cancel, Escape', ['Tab'] * 7, 'Escape', False),
    ('OK, Enter', ['Tab'] * 6, 'Return', True),
    ('OK, Space', ['Tab'] * 6, 'space', True),
    ('OK, Escape', ['Tab'] * 6, 'Escape', False),
    ('a box, Enter: OK is the default', [], 'Return', True),
    ('the up-down, Enter: OK is the default', ['Tab'] * 5, 'Return', True),
]


def case_dialog_keys(c):
    d = c.desktop()
    s = c.session(d)
    s.wait_main_window()
    failures = []
    for name, path, key, written in DIALOG_KEYS:
        dialog = open_dialog(s)
        d.click(*dialog_point(s, dialog, 16, 44))  # tick the second box; it takes the focus
        mark = len(s.frames())
        d.key(*path)
        d.key(key)
        wait_for('the dialog to close', lambda: dialog not in d.visible_windows(DIALOG_TITLE))
        # Whatever the dialog did, the window reads the record back after it.
        got = wait_for('the read-back', lambda: (lambda f: f if READ_PARAMS in f else None)(s.frames()[mark:]))
        was_written = any(f.startswith(WRITE_PARAMS) for f in got[:got.index(READ_PARAMS)])
        if was_written != written:
            failures.append(f'{name}: {"written" if was_written else "not written"}')
    expect(not failures, '; '.join(failures))


def case_message_box_keys(c):
    """A port that cannot be opened shows two boxes before the window; each
    one's focused OK takes Enter and Space, and Escape closes it too."""
    d = c.desktop()
    failures = []
    for key in ['Return', 'KP_Enter', 'space', 'Escape']:
        s = c.session(d, ports='ttyV3,ttyV0')  # nothing on ttyV3
        seen = []
        for _ in range(2):
            box = wait_for('a message box', lambda: next((b for b in d.visible_windows(BOX_TITLE) if b not in seen),
                                                         None))
            seen.append(box)
            wait_for('the box to take the focus', lambda: d.active_window() == box)
            d.key(key)
            wait_for('the box to close', lambda: box not in d.visible_windows(BOX_TITLE))
        s.wait_main_window()
        if s.frames():
            failures.append(f'{key}: frames went to the device on ttyV0 before it was chosen')
        s.close()
    expect(not failures, '; '.join(failures))


def case_signal_at_startup_boxes(c):
    """A port that cannot be opened holds the start-up in its message boxes;
    a termination signal (a logout, a service stop) still ends the program,
    through its usual way out (exit code 0, not the signal's default), with
    neither the remaining box nor the main window shown."""
    d = c.desktop()
    failures = []
    for signal_name, box_number in [('SIGTERM', 1), ('SIGTERM', 2), ('SIGHUP', 1), ('SIGINT', 2)]:
        s = c.session(d, ports='ttyV3')  # nothing on ttyV3
        seen = []
        for _ in range(box_number):
            box = wait_for('a message box', lambda: next((b for b in d.visible_windows(BOX_TITLE) if b not in seen),
                                                         None))
            seen.append(box)
            wait_for('the box to take the focus', lambda: d.active_window() == box)
            if len(seen) < box_number:
                d.key('Return')
        s.app.send_signal(getattr(signal, signal_name))
        code = wait_for('the program to end', lambda: s.app.poll() is not None and (s.app.returncode,))[0]
        if code != 0:
            failures.append(f'{signal_name} at box {box_number}: exit {code}')
        s.close()
    expect(not failures, '; '.join(failures))


def case_tab_order(c):
    """Each Tab moves the focus to the next control of the order, shown on the
    screen, and round again; in both windows."""
    d = c.desktop()
    s = c.session(d)
    w = s.wait_main_window()
    failures = []
    rect = d.window_rect(w)
    origin = (Session.FRAME, Session.FRAME)
    shot = settled_grab(d, rect)
    order = MAIN_TAB_ORDER + MAIN_TAB_ORDER[:1]
    for previous, following in zip(order, order[1:]):
        d.key('Tab')
        now = settled_grab(d, rect, changed_from=shot)
        changed = changed_controls(shot, now, MAIN, origin)
        if changed != {previous, following}:
            failures.append(f'main window, Tab from {previous}: {sorted(changed)} changed, not {following}')
        shot = now

    dialog = open_dialog(s)
    rect = d.window_rect(dialog)
    caret = DIALOG['MaskEdit1']
    shot = settled_grab(d, rect, caret)
    order = DIALOG_TAB_ORDER + DIALOG_TAB_ORDER[:1]
    for previous, following in zip(order, order[1:]):
        d.key('Tab')
        now = settled_grab(d, rect, caret, changed_from=shot)
        changed = changed_controls(shot, now, DIALOG, (0, 0))
        # The password field shows its focus by a blinking caret alone, and OK
        # looks the same focused as it does as the default: there the focus is
        # seen leaving the control before it.
        seen = previous if following in ('MaskEdit1', 'BitBtn1') else following
        # OK takes the default look back when the focus leaves Cancel.
        may_change = {previous, following, 'MaskEdit1'} | ({'BitBtn1'} if previous == 'BitBtn2' else set())
        if seen not in changed or changed - may_change:
            failures.append(f'dialog, Tab from {previous}: {sorted(changed)} changed, not {following}')
        shot = now
    c.shot(d, 'dialog-tab-round')
    d.key('Escape')
    expect(not failures, '; '.join(failures))


def box_columns(image, x0, y, width):
    """The first and last column of the tick box on row y, scanning the list
    from x0: at its middle row the box shows as its left and right rims, the
    first things that are not the background; the text starts further on."""
    ground = image.pixel(x0, y)
    far = [x for x in range(x0, x0 + width) if sum(abs(a - b) for a, b in zip(image.pixel(x, y), ground)) > 60]
    if not far:
        return None
    left = far[0]
    return left, max(x for x in far if x - left <= 16)


def case_check_list_clicks(c):
    """A click at the left, the middle and the right of every shown item's tick
    box switches that channel: on, off and on again."""
    d = c.desktop()
    s = c.session(d, channels=32)
    s.wait_main_window()
    lx, ly, lw, lh = MAIN['rclChanels']
    failures = []

    def find_boxes():
        """Per shown item its box's left and right column and its middle row;
        None until every item that fits shows its box."""
        image = d.screenshot()
        boxes = []
        while True:
            top = ly + 2 + 17 * len(boxes)
            if top + 17 > ly + lh - 2:
                return boxes  # the rest is scrolled out of sight
            sx, sy = s.at(lx + 2, top + 8)
            columns = box_columns(image, sx, sy, 30)
            if not columns or not 8 <= columns[1] - columns[0] <= 20:
                return None
            boxes.append((columns[0], columns[1], sy))
    boxes = wait_for('a tick box on every shown item, 17 pixels apart', find_boxes)
    expect(len(boxes) >= 24, f'only {len(boxes)} items show')
    # One pass per place, item after item: two clicks on one spot in a row
    # would make a double click.
    for where, on in [('left', True), ('middle', False), ('right', True)]:
        for item, (left, right, y) in enumerate(boxes):
            x = {'left': left + 1, 'middle': (left + right) // 2, 'right': right - 1}[where]
            mark = len(s.frames())
            d.click(x, y)
            switch = frames_after(s, mark, 1)[0]
            expected = 'E204%02X%02X' % (0x44 if on else 0x45, item)
            if not switch.startswith(expected):
                failures.append(f'item {item + 1}, {where}: {switch} went, not {expected}')
            frames_after(s, mark, 2)  # the read-back, before the next click
    expect(not failures, '; '.join(failures))


def case_frame_at_scales(c):
    """At twice the scale the window is twice the size and its frame and
    caption bar look the same, each pixel doubled."""
    looks = {}
    for scale, size in [(1, (1280, 1024)), (2, (2560, 2048))]:
        d = c.desktop(*size)
        s = c.session(d, scale=scale)
        w = s.wait_main_window()
        rect = d.window_rect(w)
        looks[scale] = (rect, settled_grab(d, rect))
        c.shot(d, f'scale-{scale}')
        s.close()
    (r1, one), (r2, two) = looks[1], looks[2]
    expect((r2[2], r2[3]) == (2 * r1[2], 2 * r1[3]), f'sizes {r1[2:]} and {r2[2:]}')

    def close(a, b):
        return all(abs(p - q) <= 24 for p, q in zip(a, b))

    def matching(points):
        points = list(points)
        good = sum(1 for x, y in points if close(one.pixel(x, y), two.pixel(2 * x, 2 * y)))
        return good / len(points)

    frame = Session.FRAME
    ring = [(x, y) for y in range(one.height) for x in range(one.width)
            if x < frame or y < frame or x >= one.width - frame or y >= one.height - frame]
    caption = [(x, y) for y in range(frame, frame + 34) for x in range(frame, one.width - frame)]
    expect(matching(ring) >= 0.98, f'the frame differs: {matching(ring):.2%} alike')
    expect(matching(caption) >= 0.85, f'the caption bar differs: {matching(caption):.2%} alike')


def case_modal_windows_come_back(c):
    """A minimised modal window never leaves the program out of reach: the
    first box at start (no main window yet) comes straight back; a box or the
    parameters dialog over the main window takes it along, and bringing the
    main window back (as its task-bar button does) brings the modal window
    back too, restored, on top and with the focus."""
    d = c.desktop()

    def minimise(window):
        d.xdo('windowminimize', window)

    def back_and_focused(window, what):
        wait_for(f'{what} to come back with the focus',
                 lambda: 'Normal' in d.window_state(window) and d.active_window() == window)

    def new_box(seen):
        return wait_for('a message box', lambda: next((b for b in d.visible_windows(BOX_TITLE) if b not in seen),
                                                      None))

    s = c.session(d, ports='ttyV3,ttyV0')  # nothing on ttyV3: its boxes come before the window
    first = new_box([])
    wait_for('the first box to take the focus', lambda: d.active_window() == first)
    minimise(first)
    back_and_focused(first, 'the first box at start')
    d.key('Return')
    wait_for('the first box to close', lambda: first not in d.visible_windows(BOX_TITLE))
    second = new_box([first])
    wait_for('the second box to take the focus', lambda: d.active_window() == second)
    d.key('Return')
    w = s.wait_main_window()

    def over_main(modal, what):
        minimise(modal)
        wait_for(f'{what} to be minimised', lambda: 'Iconic' in d.window_state(modal))
        wait_for(f'the main window to go along with {what}', lambda: 'Iconic' in d.window_state(w))
        d.xdo('windowactivate', w)
        back_and_focused(modal, what)
        expect('Normal' in d.window_state(w), f'the main window stayed minimised behind {what}')

    # "Подключиться" on ttyV3 again: the boxes come over the main window.
    d.click(*s.at(242 + 72, 222 + 12))
    box = new_box([first, second])
    wait_for('the box to take the focus', lambda: d.active_window() == box)
    over_main(box, 'a message box')
    d.key('Return')
    d.key('Return')  # the box that names the port
    wait_for('the boxes to close', lambda: not d.visible_windows(BOX_TITLE))

    s.close()

    # The parameters dialog, over a connected device.
    s = c.session(d)
    w = s.wait_main_window()
    dialog = open_dialog(s)
    over_main(dialog, 'the parameters dialog')
    d.key('Escape')
    wait_for('the dialog to close', lambda: dialog not in d.visible_windows(DIALOG_TITLE))


CASES = {name[len('case_'):]: f for name, f in globals().items() if name.startswith('case_')}


def shoot_failure(c, name):
    """The screen of the case's last session, as the failure left it."""
    for s in c.sessions[-1:]:
        try:
            c.shot(s.desktop, f'{name}-failed')
        except Failure:
            pass


def main():
    args = parse_arguments(CASES, ('app', 'sim'), [('shots', 'folder for the screenshots the cases take')])
    missing = missing_tools(('Xvfb', 'openbox', 'xdotool', 'import', 'xprop', 'xwininfo'))
    if missing:
        return skip_all('missing ' + ', '.join(missing))
    return run_cases(CASES, args.cases, lambda: Case(args), on_failure=shoot_failure)


if __name__ == '__main__':
    sys.exit(main())
