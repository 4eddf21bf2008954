// tx8ctl: the switching device from the command line, for scripts, test racks
// and machines without a display. Same device link as tx8Test; no widgets.

#include <QCoreApplication>

#include <cstdio>

#include "Commands.h"
#include "CtlArguments.h"
#include "ExitCodes.h"
#include "Report.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tx8ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));

    const CtlParse parse = parseArguments(QCoreApplication::arguments().mid(1));
    switch (parse.outcome) {
    case CtlParse::Outcome::Help:
        if (parse.json)
            return Report::printHelp(parse.commandName, parse.text);
        std::fputs(parse.text.toUtf8().constData(), stdout);
        return ExitCodes::Done;
    case CtlParse::Outcome::Version:
        std::printf("tx8ctl %s\n", TX8_VERSION);
        return ExitCodes::Done;
    case CtlParse::Outcome::UsageError: {
        Report report(parse.commandName, parse.json, false);
        const int code = report.finish(ExitCodes::Usage, parse.text);
        std::fputs("Try 'tx8ctl --help'.\n", stderr);
        return code;
    }
    case CtlParse::Outcome::Run:
        break;
    }
    return runCommand(parse.request);
}
