/*
 * Reads a host's border style from its dynamic property and gives system commands an event type of
 * their own.
 */
#include "HostWindow.h"

#include <QVariant>
#include <QWidget>

TFormBorderStyle BorderStyleOf(const QWidget *host)
{
    const QString style = host ? host->property("BorderStyle").toString() : QString();
    if (style == QLatin1String("bsNone")) return bsNone;
    if (style == QLatin1String("bsSingle")) return bsSingle;
    if (style == QLatin1String("bsDialog")) return bsDialog;
    if (style == QLatin1String("bsToolWindow")) return bsToolWindow;
    if (style == QLatin1String("bsSizeToolWin")) return bsSizeToolWin;
    // A null host, an unset property and an unknown or differently cased name all end here.
    return bsSizeable;
}

TSysCommandEvent::TSysCommandEvent(uint command)
    : QEvent(eventType())
    , Command(command)
{
}

QEvent::Type TSysCommandEvent::eventType()
{
    // Registered once, on the first call; later calls return the same number.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
