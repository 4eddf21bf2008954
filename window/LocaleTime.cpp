#include "LocaleTime.h"

#include <QRegularExpression>

QString ShortDateText(const QLocale &locale, const QDate &date)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString TimeWithSecondsFormat(const QLocale &locale)
{
    const QString shortFormat = locale.timeFormat(QLocale::ShortFormat);
    const QRegularExpressionMatch hour = QRegularExpression(QStringLiteral("[hH]+")).match(shortFormat);
    const QString hourForm = hour.hasMatch() ? hour.captured() : QStringLiteral("HH");
    const QRegularExpressionMatch marker = QRegularExpression(QStringLiteral("AP|ap|A|a")).match(shortFormat);
    const QString hms = hourForm + QStringLiteral(":mm:ss");
    if (!marker.hasMatch())
        return hms;
    // Keep the marker on the side of the hour where the locale puts it.
    return marker.capturedStart() < hour.capturedStart() ? marker.captured() + QLatin1Char(' ') + hms
                                                         : hms + QLatin1Char(' ') + marker.captured();
}

QString TimeWithSecondsText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, TimeWithSecondsFormat(locale));
}
