#include "DeviceFacts.h"

#include <QStringList>

namespace tvx {

const QList<qint32> &LineRates()
{
    static const QList<qint32> rates{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300};
    return rates;
}

QString LineRatesText()
{
    QStringList texts;
    for (qint32 rate : LineRates())
        texts << QString::number(rate);
    return texts.join(QLatin1String(", "));
}

ReadTimeouts ReadTimeoutsAt(qint32 baud)
{
    // A millisecond per byte, roughly, from 1200 baud down; none above.
    const int d = baud > 0 ? 1000 / baud : 0;
    ReadTimeouts t;
    t.interval = d + 5;
    t.totalMultiplier = d + 1;
    t.totalConstant = 400;
    return t;
}

int LongestReadMs(qint32 baud)
{
    const ReadTimeouts t = ReadTimeoutsAt(baud);
    return MaxReplyBytes * t.totalMultiplier + t.totalConstant;
}

int ModelNumber(int channels)
{
    switch (channels) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

QString ModelName(int channels)
{
    if (ModelNumber(channels) == 0)
        return QString();
    return QStringLiteral("Mirvex Tarnix%1").arg(channels);
}

QString PasswordDigits(const TTVXParam &param, QChar invalid)
{
    QString digits;
    for (quint8 b : param.PassWord) {
        if (b <= 9)
            digits += QChar(u'0' + b);
        else if (invalid.isNull())
            return QString();
        else
            digits += invalid;
    }
    return digits;
}

bool SetPasswordDigits(TTVXParam &param, const QString &digits)
{
    if (digits.size() != int(sizeof param.PassWord))
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    // Bounded by the record's field, not by the text: the optimiser cannot
    // tie the size checked above to this loop and warns of an overflow.
    for (size_t k = 0; k < sizeof param.PassWord; ++k)
        param.PassWord[k] = quint8(digits[int(k)].unicode() - u'0');
    return true;
}

} // namespace tvx
