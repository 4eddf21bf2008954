#pragma once

// What the caption bar and the takeover of its host both speak of: the
// host's border style, the system commands sent through its event stream,
// and the hit-test codes of its frame.

#include <QEvent>

class QWidget;

// The host window's border style, declared by the host as its dynamic property
// "BorderStyle" (for example "bsDialog"); a window that declares none counts
// as sizeable.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
TFormBorderStyle BorderStyleOf(const QWidget *host);

// A system command sent to the host window through its event stream, so that
// whoever watches the host sees it, as with a window message.
class TSysCommandEvent : public QEvent
{
public:
    explicit TSysCommandEvent(uint command);
    static QEvent::Type eventType();
    const uint Command;
};

// System commands.
const uint SC_MINIMIZE = 0xF020;
const uint SC_DRAGMOVE = 0xF012; // a move as if the caption were dragged
const uint CM_COLORCHANGED = 0xB00D;

// Hit-test codes of the host window.
const int HTNOWHERE = 0;
const int HTCLIENT = 1;
const int HTLEFT = 10;
const int HTRIGHT = 11;
const int HTTOP = 12;
const int HTTOPLEFT = 13;
const int HTTOPRIGHT = 14;
const int HTBOTTOM = 15;
const int HTBOTTOMLEFT = 16;
const int HTBOTTOMRIGHT = 17;
const int HTBORDER = 18;
