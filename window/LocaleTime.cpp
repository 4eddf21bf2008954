#include "LocaleTime.h"

#include <utility>

namespace {

// The first run of hour letters ('h' and 'H') in a format, as [start, end).
std::pair<int, int> hourRun(const QString &format)
{
    auto isHour = [](QChar c) { return c == QLatin1Char('h') || c == QLatin1Char('H'); };
    int start = 0;
    while (start < format.size() && !isHour(format[start]))
        ++start;
    int end = start;
    while (end < format.size() && isHour(format[end]))
        ++end;
    return {start, end};
}

// The first AM/PM marker of a format ("AP", "ap", "A" or "a") and where it
// starts; an empty marker when there is none. A plain scan: a regular
// expression here would bring in its engine, and its memory, for one look.
std::pair<QString, int> amPmMarker(const QString &format)
{
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('A') && c != QLatin1Char('a'))
            continue;
        const QChar second = c == QLatin1Char('A') ? QLatin1Char('P') : QLatin1Char('p');
        const bool pair = i + 1 < format.size() && format[i + 1] == second;
        return {format.mid(i, pair ? 2 : 1), i};
    }
    return {QString(), -1};
}

} // namespace

QString ShortDateText(const QLocale &locale, const QDate &date)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString TimeWithSecondsFormat(const QLocale &locale)
{
    const QString shortFormat = locale.timeFormat(QLocale::ShortFormat);
    const auto [hourStart, hourEnd] = hourRun(shortFormat);
    const QString hourForm = hourEnd > hourStart ? shortFormat.mid(hourStart, hourEnd - hourStart)
                                                 : QStringLiteral("HH");
    const auto [marker, markerStart] = amPmMarker(shortFormat);
    const QString hms = hourForm + QStringLiteral(":mm:ss");
    if (marker.isEmpty())
        return hms;
    // Keep the marker on the side of the hour where the locale puts it.
    return hourEnd > hourStart && markerStart < hourStart ? marker + QLatin1Char(' ') + hms : hms + QLatin1Char(' ') + marker;
}

QString TimeWithSecondsText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, TimeWithSecondsFormat(locale));
}
