#pragma once

// What the takeover of a host window needs from the caption bar that made
// it: the colours to paint the frame in, where the bar sits, and a first look
// at every event of the host. The takeover knows the bar only through this,
// so that the bar may change without the frame following it.

#include <QColor>

class QEvent;

class THostFrameOwner
{
public:
    struct FrameColours
    {
        QColor face;   // the four strips
        QColor line;   // the line along the inner edges, below the bar
        QColor shadow; // the outermost ring
    };
    virtual FrameColours HostFrameColours() const = 0;
    // How far the bar reaches into the host's client area from the frame's
    // top edge: its height while it sits on the host itself and is shown,
    // otherwise 0.
    virtual int HostCaptionHeight() const = 0;
    // The top of the bar's separator line, in host coordinates: the frame's
    // line down the sides starts there.
    virtual int HostSeparatorTop() const = 0;
    // Every event of the host, before the host and its other filters.
    virtual void HostEvent(QEvent *event) = 0;

protected:
    ~THostFrameOwner() = default;
};
