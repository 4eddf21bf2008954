#pragma once

// Shared test scaffolding: a private runtime directory for virtual ports, a
// recorder for the device link's messages, and a simulator to talk to.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "DeviceSimulator.h"
#include "PortMessages.h"
#include "tvx.h"

// Points the runtime directory (where virtual port links live) at a fresh
// private folder, so tests never see or touch the user's own ports.
class PrivateRuntimeDir
{
public:
    PrivateRuntimeDir()
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Collects what the window would show the user of the device link's
// failures: each box's text, and the reason it carries (empty for none) at
// the same index; and the failures themselves.
class MessageLog
{
public:
    MessageLog()
    {
        tvx::SetOpenErrorFunc([this](const tvx::OpenError &error) {
            errors << error;
            for (const PortMessages::Box &box : PortMessages::boxesFor(error)) {
                messages << box.text;
                reasons << box.reason;
            }
        });
    }
    ~MessageLog() { tvx::SetOpenErrorFunc(nullptr); }
    QList<tvx::OpenError> errors;
    QStringList messages;
    QStringList reasons;
};

inline std::unique_ptr<DeviceSimulator> startSimulator(int channels = 16, qint32 baud = 38400,
                                                       const QString &link = QString())
{
    DeviceSimulator::Options options;
    options.channels = channels;
    options.baud = baud;
    options.linkName = link;
    auto sim = std::make_unique<DeviceSimulator>(options);
    QString error;
    if (!sim->start(&error))
        qFatal("simulator did not start: %s", qPrintable(error));
    return sim;
}

inline QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The 10 bytes of a parameter record as they go on the wire.
inline QByteArray recordBytes(const TTVXParam &p)
{
    return QByteArray(reinterpret_cast<const char *>(&p), int(sizeof p));
}
