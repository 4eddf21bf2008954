// tx8ctl: the switching device from the command line, for scripts, test racks
// and machines without a display. Same device link as tx8Test; no widgets.

#include <QCoreApplication>

#include <cstdio>

#include "Commands.h"
#include "Completion.h"
#include "CtlArguments.h"
#include "ExitCodes.h"
#include "PortRelease.h"
#include "Report.h"
#include "StandardDescriptors.h"
#include "StandardOutput.h"

int main(int argc, char *argv[])
{
    // Before anything opens a file: with standard error closed, the port
    // would get its number and the trace would go to the device.
    // (/dev/null that cannot be opened: sysexits' EX_OSERR.)
    if (!StandardDescriptors::ensureOpen())
        return 71;
    // A killed tx8ctl (a pipe reader that is gone, a terminal closed, a
    // service stopped) must not leave the port locked for the next run.
    PortRelease::releaseOnTerminationSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tx8ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));

    // The shell's completion asks what fits, at every Tab: no device is reached.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--complete"))
        return printCompletion(arguments.mid(2));

    const CtlParse parse = parseArguments(QCoreApplication::arguments().mid(1));
    switch (parse.outcome) {
    case CtlParse::Outcome::Help:
        if (parse.json)
            return StandardOutput::finish(Report::printHelp(parse.commandName, parse.text));
        StandardOutput::write(parse.text.toUtf8());
        return StandardOutput::finish(ExitCodes::Done);
    case CtlParse::Outcome::Version:
        StandardOutput::write(QByteArrayLiteral("tx8ctl " TX8_VERSION "\n"));
        return StandardOutput::finish(ExitCodes::Done);
    case CtlParse::Outcome::UsageError: {
        Report report(parse.commandName, parse.json, false);
        const int code = report.finish(ExitCodes::Usage, parse.text);
        std::fputs("Try 'tx8ctl --help'.\n", stderr);
        return StandardOutput::finish(code);
    }
    case CtlParse::Outcome::Run:
        break;
    }
    return StandardOutput::finish(runCommand(parse.request));
}
