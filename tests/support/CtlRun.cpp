/*
 * Runs a program to its end with all of its input supplied up front and collects what it printed;
 * both runCtl overloads pass through runProgram.
 */
#include "CtlRun.h"

QString tx8ctlPath()
{
    return QStringLiteral(TX8CTL_PATH);
}

CtlRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  const QByteArray &input, int timeoutMs)
{
    QProcess ctl;
    ctl.setProcessEnvironment(environment);
    ctl.start(program, arguments);
    ctl.write(input);
    // Closing the channel gives the program end of file after the input; without it, one that
    // reads to the end would wait until the timeout.
    ctl.closeWriteChannel();
    CtlRun run;
    // A program that cannot be started ends up here too; the result keeps exitCode -1 and both
    // outputs empty.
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

CtlRun runCtl(const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    return runProgram(tx8ctlPath(), arguments, QProcessEnvironment::systemEnvironment(), input, timeoutMs);
}

CtlRun runCtl(const QStringList &arguments, const QProcessEnvironment &environment, const QString &program)
{
    return runProgram(program, arguments, environment);
}

QString context(const CtlRun &run)
{
    return QStringLiteral("exit %1\n%2%3").arg(run.exitCode).arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
}
