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

// The tx8ctl of this build.
QString tx8ctlPath();

// Runs a program as tx8ctl is run here: in `environment`, with standard
// input from `input` (never a terminal), at most timeoutMs.
CtlRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  const QByteArray &input = QByteArray(), int timeoutMs = 120000);

// Runs tx8ctl with standard input from `input`.
CtlRun runCtl(const QStringList &arguments, const QByteArray &input = QByteArray(), int timeoutMs = 120000);

// The same in another environment, or through another program (a shell or
// unshare in front of tx8ctl).
CtlRun runCtl(const QStringList &arguments, const QProcessEnvironment &environment,
              const QString &program = tx8ctlPath());

// What a failed check shows of a run.
QString context(const CtlRun &run);
