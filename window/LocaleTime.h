#pragma once

#include <QDate>
#include <QLocale>
#include <QTime>

// How a reading's date and time are written: the locale's short date, and its
// hour form followed by ":mm:ss" (with the AM/PM marker where the locale uses
// a 12-hour clock), without a time zone.
QString ShortDateText(const QLocale &locale, const QDate &date);
QString TimeWithSecondsText(const QLocale &locale, const QTime &time);
// The format TimeWithSecondsText uses, such as "HH:mm:ss" or "h:mm:ss AP".
QString TimeWithSecondsFormat(const QLocale &locale);
