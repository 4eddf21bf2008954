/*
 * Turns a TColor into a QColor, its top byte choosing between a system colour index and plain
 * channels. Off Windows the index is looked up in the application palette. Nothing is cached, so a
 * palette change shows at the next conversion.
 */
#include "KitTypes.h"

#include <QGuiApplication>
#include <QPalette>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // t runs from 0, all a, to 1, all b: channels 0.2 and 0.6 at t = 0.5 give 0.4. Alpha is not
    // carried over, so the result is opaque.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// System colours from the palette, chosen so that a caption drawn with them
// reads well in a light and in a dark palette alike.
QColor fromPalette(int index)
{
    const QPalette pal = QGuiApplication::palette();
    const QColor window = pal.color(QPalette::Window);
    const QColor highlight = pal.color(QPalette::Highlight);
    switch (index) {
    case 2: return highlight;                                   // clActiveCaption
    case 3: return mix(window, pal.color(QPalette::Mid), 0.5);  // clInactiveCaption
    case 5: return pal.color(QPalette::Base);                   // clWindow
    case 6: return pal.color(QPalette::Shadow);                 // clWindowFrame
    case 15: return pal.color(QPalette::Button);                // clBtnFace
    case 16: return pal.color(QPalette::Dark);                  // clBtnShadow
    case 20: return pal.color(QPalette::Light);                 // clBtnHighlight
    case 24: return pal.color(QPalette::ToolTipBase);           // clInfoBk
    case 27: return mix(window, highlight, 0.45);               // clGradientActiveCaption
    case 28: return mix(window, highlight, 0.12);               // clGradientInactiveCaption
    // An index with no case above gets the plain window colour.
    default: return pal.color(QPalette::Window);
    }
}

} // namespace

QColor ColorToRGB(TColor color)
{
    // Only a top byte of exactly 0xFF marks a system colour: 0xFF00000F gives index 15.
    if ((color >> 24) == 0xFF) {
        const int index = int(color & 0xFF);
#ifdef Q_OS_WIN
        const DWORD c = GetSysColor(index);
        return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
#else
        return fromPalette(index);
#endif
    }
    // Red sits in the lowest byte: 0x000000FF gives (255, 0, 0).
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}
