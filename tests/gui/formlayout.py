#!/usr/bin/env python3
"""Where the controls of the two forms are, as laid out: (left, top, width,
height) in the form's client area. The one copy that the desktop tests,
scripts/screenshots and bench/search-stop read; the forms themselves are
checked against their layout by tests/tst_mainwindow.cpp.

As a program it prints the middle of a control, "X Y", for xdotool:

    formlayout.py main BitBtn2
"""

import sys

MAIN = {
    'rclChanels': (440, 92, 162, 436),
    'cbComPort': (242, 135, 145, 21),
    'cbNetwork': (280, 118, 107, 17), # "искать в сети"
    'cbBaudRate': (242, 183, 145, 21),
    'BitBtn1': (242, 222, 145, 25),   # "Подключиться"
    'BitBtn2': (242, 259, 145, 25),   # "Автоопределение"
    'leStatus': (8, 314, 412, 21),
    'ValueListEditor1': (8, 341, 412, 164),
    'BitBtn3': (8, 511, 412, 25),     # "Изменить параметры устройства"
}

DIALOG = {
    'CheckBox1': (8, 8, 349, 17),
    'CheckBox2': (8, 36, 349, 17),
    'CheckBox3': (8, 64, 349, 17),
    'CheckBox4': (8, 92, 349, 17),
    'Edit1': (188, 155, 157, 21),
    'MaskEdit1': (8, 155, 169, 21),
    'UpDown1': (345, 155, 16, 21),
    'BitBtn1': (287, 193, 75, 25),
    'BitBtn2': (199, 193, 75, 25),
}

FORMS = {'main': MAIN, 'dialog': DIALOG}


def middle(form, name):
    """The middle of a control, in the form's client area."""
    left, top, width, height = FORMS[form][name]
    return left + width // 2, top + height // 2


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in FORMS or sys.argv[2] not in FORMS[sys.argv[1]]:
        sys.exit('usage: formlayout.py main|dialog CONTROL')
    print(*middle(sys.argv[1], sys.argv[2]))
