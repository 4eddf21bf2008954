#include "LangStr.h"

QString LangStr(const QString &Key, const QString &Default)
{
    Q_UNUSED(Key);
    return Default;
}

QString LangStr(const TextKey &t)
{
    return LangStr(QString::fromLatin1(t.key), QString::fromUtf8(t.text));
}
