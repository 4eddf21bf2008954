// How a reading's time is written in different locales.

#include <QTest>

#include "LocaleTime.h"

// Each data row names a locale and the exact text expected for one fixed time, so hour padding and
// marker position are both compared.
class TestLocaleTime : public QObject
{
    Q_OBJECT

private slots:
    void timeWithSeconds_data();
    void timeWithSeconds();
};

void TestLocaleTime::timeWithSeconds_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("Russian, 24-hour") << "ru_RU" << "07:05:09";
    QTest::newRow("German, 24-hour") << "de_DE" << "07:05:09";
    QTest::newRow("US English, 12-hour marker after") << "en_US" << "7:05:09 AM";
    // The literal is decoded as UTF-8, so the file must stay saved in that encoding.
    QTest::newRow("Korean, marker before") << "ko_KR" << "오전 7:05:09";
}

void TestLocaleTime::timeWithSeconds()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // Single-digit fields expose padding: the hour is 07 or 7 by locale, while minutes and seconds
    // stay 05 and 09.
    QCOMPARE(TimeWithSecondsText(QLocale(locale), QTime(7, 5, 9)), text);
}

QTEST_GUILESS_MAIN(TestLocaleTime)
#include "tst_localetime.moc"
