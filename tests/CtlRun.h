#pragma once

// tx8ctl run as a separate process by the tests that drive it as a user
// would: its exit code and both of its outputs.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct CtlRun
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// Runs tx8ctl (TX8CTL_PATH) with standard input from `input`, never a
// terminal.
inline CtlRun runCtl(const QStringList &arguments, const QByteArray &input = QByteArray(), int timeoutMs = 120000)
{
    QProcess ctl;
    ctl.start(QStringLiteral(TX8CTL_PATH), arguments);
    ctl.write(input);
    ctl.closeWriteChannel();
    CtlRun run;
    if (!ctl.waitForFinished(timeoutMs)) {
        ctl.kill();
        ctl.waitForFinished();
        return run;
    }
    run.exitCode = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    run.out = ctl.readAllStandardOutput();
    run.err = ctl.readAllStandardError();
    return run;
}

// What a failed check shows of a run.
inline QString context(const CtlRun &run)
{
    return QStringLiteral("exit %1\n%2%3").arg(run.exitCode).arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
}
