/*
 * Holds the literal texts and the list of rates that tests compare against, with one function that
 * builds the text for a port and a rate.
 */
#include "Expected.h"

namespace Expected {

const QString NoDevice = QStringLiteral("Устройство не обнаружено");
const QString Connected = QStringLiteral("Устройство подключено");
const QString Trying = QStringLiteral("Попытка подключения");
const QString OpenFailed = QStringLiteral("Ошибка при открытии порта (CreateFile)");
const QString RateRefused = QStringLiteral("Ошибка при открытии порта (SetCommState)");
const QString HeldReason = QStringLiteral("Порт занят другой программой");

QString Checking(const QString &port, qint32 baud)
{
    return QStringLiteral("Проверка %1 %2").arg(port).arg(baud);
}

// RatesText repeats this list by hand, so a change here must be made there too, in the same order.
const QList<qint32> Rates = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300};
const QString RatesText = QStringLiteral("115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300");

} // namespace Expected
