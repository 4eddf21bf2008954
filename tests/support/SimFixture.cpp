/*
 * Prepares process-wide state for a test, the runtime directory in the environment and the error
 * callback of the default device link, and starts simulators. The directory must be set before
 * anything looks it up.
 */
#include "SimFixture.h"

PrivateRuntimeDir::PrivateRuntimeDir()
{
    // Owner-only access, as the XDG specification demands of a runtime directory.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

MessageLog::MessageLog()
{
    tvx::DefaultLink().setOpenErrorFunc([this](const tvx::OpenError &error) {
        errors << error;
        for (const PortMessages::Box &box : PortMessages::boxesFor(error)) {
            messages << box.text;
            reasons << box.reason;
        }
    });
}

MessageLog::~MessageLog()
{
    // The callback holds this object's pointer and must not outlive it.
    tvx::DefaultLink().setOpenErrorFunc(nullptr);
}

std::unique_ptr<DeviceSimulator> startSimulator(int channels, qint32 baud, const QString &link)
{
    DeviceSimulator::Options options;
    options.channels = channels;
    options.baud = baud;
    options.linkName = link;
    auto sim = std::make_unique<DeviceSimulator>(options);
    QString error;
    // qFatal() ends the program, so callers never get a null pointer.
    if (!sim->start(&error))
        qFatal("simulator did not start: %s", qPrintable(error));
    return sim;
}

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray recordBytes(const TTVXParam &p)
{
    return QByteArray(reinterpret_cast<const char *>(&p), int(sizeof p));
}
