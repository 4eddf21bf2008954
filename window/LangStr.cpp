/*
 * Finds a text by key in the installed translators, else yields its default.
 */
#include "LangStr.h"

#include <QCoreApplication>

QString LangStr(const QString &Key, const QString &Default)
{
    if (Key.isEmpty())
        return Default;
    // Named so that the bytes outlive the pointers passed to translate().
    const QByteArray key = Key.toUtf8();
    const QByteArray comment = Default.toUtf8();
    const QString found = QCoreApplication::translate("LangStr", key.constData(), comment.constData());
    // Without a translation the catalogue hands the key back.
    return found == Key ? Default : found;
}

QString LangStr(const TextKey &t)
{
    return LangStr(QString::fromLatin1(t.key), QString::fromUtf8(t.text));
}
