/*
 * Restarts a test program inside network and mount namespaces of its own, and publishes services
 * through avahi-publish-service. enterNamespace either replaces the process by way of unshare or
 * records in the environment why it could not; whyNoNamespace later reads that result, an empty
 * string meaning that the program is inside. Published keeps one announcement up for as long as
 * the object lives.
 */
#include "MdnsNamespace.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

#include <vector>

namespace Mdns {

namespace {

// When set, the program is already inside, which keeps a restarted one from calling unshare again.
const char *const InsideVariable = "TX8_MDNS_NAMESPACE";
const char *const SkipVariable = "TX8_MDNS_NO_NAMESPACE";

// A network and a mount namespace of our own.
const QStringList UnshareOptions = {QStringLiteral("-n"), QStringLiteral("-m")};

QString missingTool()
{
    const QStringList system = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    for (const char *tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon", "avahi-publish-service", "ser2net"})
        if (QStandardPaths::findExecutable(QLatin1String(tool), system).isEmpty()
            && QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
    return QString();
}

QString tryNamespace()
{
    // In a user namespace avahi-daemon cannot give its runtime folder to
    // its own user, and does not start.
    if (::geteuid() != 0)
        return QStringLiteral("the namespace with an mDNS service of its own needs root");
    if (const QString missing = missingTool(); !missing.isEmpty())
        return missing;
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // Tries the same options on a command that does nothing, since even root may be denied
    // namespaces, as in a restricted container.
    probe.start(QStringLiteral("unshare"), QStringList(UnshareOptions) << QStringLiteral("--") << QStringLiteral("true"));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("network namespaces are not allowed here (unshare %1: %2)")
            .arg(UnshareOptions.join(QLatin1Char(' ')), QString::fromLocal8Bit(probe.readAll()).trimmed());
    return QString();
}

} // namespace

// Call it before other work in main: on success execvp starts the program over, so whatever ran
// earlier runs twice.
void enterNamespace(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(InsideVariable))
        return;
    const QString why = tryNamespace();
    if (!why.isEmpty()) {
        qputenv(SkipVariable, why.toUtf8());
        return;
    }
    const QByteArray self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toLocal8Bit();
    std::vector<QByteArray> words = {"unshare"};
    for (const QString &option : UnshareOptions)
        words.push_back(option.toLatin1());
    words.push_back("--");
    words.push_back(TX8_MDNS_NAMESPACE_HELPER);
    words.push_back(self);
    for (int i = 1; i < argc; ++i)
        words.push_back(argv[i]);
    std::vector<char *> arguments;
    // The pointers lead into the buffers of words, which must not change or go away before execvp.
    for (QByteArray &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    ::execvp("unshare", arguments.data());
    qputenv(SkipVariable, "unshare cannot be run");
}

QString whyNoNamespace()
{
    if (qEnvironmentVariableIsSet(InsideVariable))
        return QString();
    const QString why = qEnvironmentVariable(SkipVariable);
    return why.isEmpty() ? QStringLiteral("not started inside a network namespace") : why;
}

QProcessEnvironment withoutService(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the system bus at a socket name in folder; while no such socket exists there, a
    // client that uses this address cannot reach the bus or a service behind it.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/no-system-bus").arg(folder));
    return environment;
}

Published::Published(const QString &name, int port, const QStringList &txt, const QString &host, const QString &type)
{
    QStringList arguments;
    if (!host.isEmpty())
        arguments << QStringLiteral("-H") << host;
    arguments << name << type << QString::number(port) << txt;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec, so the publisher is killed even if the test crashes and the
    // destructor never runs.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("avahi-publish-service"), arguments);
    QByteArray said;
    const bool up = QTest::qWaitFor(
        [&] {
            // Output is gathered across calls because the word may arrive split. An early exit
            // ends the wait too, so `up` alone does not prove success and the text is checked
            // again below.
            said += m_process.readAll();
            return said.contains("Established") || m_process.state() == QProcess::NotRunning;
        },
        20000);
    if (!up || !said.contains("Established"))
        m_error = QStringLiteral("avahi-publish-service %1: %2").arg(name, QString::fromLocal8Bit(said));
}

Published::~Published()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

} // namespace Mdns
