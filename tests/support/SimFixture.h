#pragma once

// Shared test scaffolding: a private runtime directory for virtual ports, a
// recorder for the device link's messages, and a simulator to talk to.

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "DeviceSimulator.h"
#include "PortMessages.h"
#include "tvx.h"

// Points the runtime directory (where virtual port links live) at a fresh
// private folder, so tests never see or touch the user's own ports.
class PrivateRuntimeDir
{
public:
    PrivateRuntimeDir();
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
    MessageLog();
    ~MessageLog();
    QList<tvx::OpenError> errors;
    QStringList messages;
    QStringList reasons;
};

std::unique_ptr<DeviceSimulator> startSimulator(int channels = 16, qint32 baud = 38400,
                                                const QString &link = QString());

QByteArray bytes(const char *hex);

// The 10 bytes of a parameter record as they go on the wire.
QByteArray recordBytes(const TTVXParam &p);
