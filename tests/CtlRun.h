#pragma once

// tx8ctl run as a separate process by the tests that drive it as a user
// would: its exit code and both of its outputs.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CtlRun
{
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// Runs a program as tx8ctl is run here: in `environment`, with standard
// input from `input` (never a terminal), at most timeoutMs.
inline CtlRun runProgram(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, const QByteArray &input = QByteArray(),
                         int timeoutMs = 120000)
{
    QProcess ctl;
    ctl.setProcessEnvironment(environment);
    ctl.start(program, arguments);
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

// Runs tx8ctl (TX8CTL_PATH) with standard input from `input`.
inline CtlRun runCtl(const QStringList &arguments, const QByteArray &input = QByteArray(), int timeoutMs = 120000)
{
    return runProgram(QStringLiteral(TX8CTL_PATH), arguments, QProcessEnvironment::systemEnvironment(), input,
                      timeoutMs);
}

// The same in another environment, or through another program (a shell or
// unshare in front of tx8ctl).
inline CtlRun runCtl(const QStringList &arguments, const QProcessEnvironment &environment,
                     const QString &program = QStringLiteral(TX8CTL_PATH))
{
    return runProgram(program, arguments, environment);
}

// What a failed check shows of a run.
inline QString context(const CtlRun &run)
{
    return QStringLiteral("exit %1\n%2%3").arg(run.exitCode).arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
}
