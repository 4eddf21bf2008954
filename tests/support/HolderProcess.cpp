/*
 * Starts the holder program, waits for its word that the terminal is held, and kills it on stop()
 * or destruction. After a failed start() the process may still be running until then.
 */
#include "HolderProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

HolderProcess::~HolderProcess()
{
    stop();
}

bool HolderProcess::start(const QString &path, const QString &mode)
{
    m_process.start(QStringLiteral(TX8_HOLDER_PATH), {mode, path});
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("the holder did not start: ") + m_process.errorString();
        return false;
    }
    if (!m_process.waitForReadyRead(30000) || !m_process.readAll().startsWith("ready")) {
        m_error = QStringLiteral("the holder did not get the terminal: ")
            + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    // In this mode "ready" is printed before the first thread exits, so that line alone does not
    // prove the thread gone.
    if (mode != QLatin1String("leader-gone"))
        return true;
    // The first thread is really gone once its /proc entry shows a zombie
    // while the process goes on.
    const QString status = QStringLiteral("/proc/%1/status").arg(pid());
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QFile f(status);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("State:\tZ"))
            return true;
        QThread::msleep(5);
    }
    m_error = QStringLiteral("the holder's first thread did not end");
    return false;
}

void HolderProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // The wait reaps the killed process, so its hold on the terminal has ended before a test goes
    // on.
    m_process.waitForFinished();
}
