#pragma once

#include <QColor>
#include <QRect>

// Rectangles as the caption bar computes them: right and bottom exclusive.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    static TRect fromQRect(const QRect &r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    bool operator==(const TRect &o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

// A colour: 0x00BBGGRR for a plain colour, or 0xFF0000nn for system colour nn.
using TColor = quint32;

const TColor clActiveCaption = 0xFF000002;
const TColor clInactiveCaption = 0xFF000003;
const TColor clWindow = 0xFF000005;
const TColor clWindowFrame = 0xFF000006;
const TColor clBtnFace = 0xFF00000F;
const TColor clBtnShadow = 0xFF000010;
const TColor clBtnHighlight = 0xFF000014;
const TColor clInfoBk = 0xFF000018;
const TColor clGradientActiveCaption = 0xFF00001B;
const TColor clGradientInactiveCaption = 0xFF00001C;
const TColor clRed = 0x000000FF;

// The colour a TColor stands for now: system colours come from the system on
// Windows and from the application palette elsewhere.
QColor ColorToRGB(TColor color);
