#pragma once

#include <QList>
#include <QString>

namespace PortNames {
struct PortAddress;
}

// The rate at which the device was last found on each port, so that a
// command without a rate tries that one first instead of searching from the
// top of the list each time: a script's every call would otherwise pay for
// the rates above the device's. Kept in a small file of the user's cache:
// one rate and one port name a line, nothing else (a port's name or URL is no
// secret; a password never goes near it).
//
// Only a hint: a file that is damaged, too large, not a plain file of the
// user's own with no access for others, or of another format is ignored as
// if there were none, and a file that cannot be written only costs the next
// command its speed.
class RateMemory
{
public:
    // file: where the rates are kept; by default defaultFile().
    explicit RateMemory(const QString &file = defaultFile());

    // $XDG_CACHE_HOME/tx8ctl/rates, or ~/.cache/tx8ctl/rates when that is
    // unset or not an absolute path; empty when there is no home either.
    static QString defaultFile();

    // The name a port is remembered by: its stable by-id name for a local
    // port that has one (the kernel may number the adapter anew), its name
    // or URL as written otherwise; empty (never remembered) for a
    // pseudo-terminal named by its number.
    static QString keyFor(const PortNames::PortAddress &port);

    // The rate remembered for the port, 0 when none.
    qint32 rateFor(const QString &key) const;

    // Notes that the device answered on the port at the rate, and writes the
    // file (atomically, mode 0600) when that changes it. False when it could
    // not be written; nothing else depends on it.
    bool remember(const QString &key, qint32 baud);

    // The rates to try, in order: the remembered one first, then the rest
    // of the list in its order. The list unchanged when first is 0 or not
    // in it.
    static QList<qint32> tryFirst(qint32 first, const QList<qint32> &rates);

    // How many ports are remembered at most: the oldest go first.
    static const int MaxPorts = 64;

private:
    struct Entry
    {
        QString key;
        qint32 baud;
    };
    QList<Entry> load() const;
    bool save(const QList<Entry> &entries) const;

    QString m_file;
    QList<Entry> m_entries;
};
