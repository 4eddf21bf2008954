// tx8Test: finds a Mirvex Tarnix switching device on the serial ports, shows
// and switches its channels and edits its parameters.

#include <QCommandLineParser>

#include <cstdio>

#include "PortNames.h"
#include "tvx.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Finds a Mirvex Tarnix switching device on the serial ports, shows and switches its\n"
        "channels and edits its parameters."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portsOption(
        QStringLiteral("ports"),
        QStringLiteral("Offer and search only these ports (comma-separated names or absolute "
                       "paths of character devices) instead of the usual list. The environment "
                       "variable %1 does the same.").arg(QLatin1String(PortNames::PortsVariable)),
        QStringLiteral("LIST"));
    parser.addOption(portsOption);
    parser.process(app);

    QStringList candidates;
    QString error;
    if (!PortNames::runCandidates(parser.isSet(portsOption), parser.value(portsOption), &candidates, &error)) {
        std::fprintf(stderr, "tx8Test: %s\n", qPrintable(error));
        return 64;
    }

    InitializeApplication();
    TMainForm *form = CreateMainForm(candidates);
    TParamsForm *params = CreateParamsForm();
    ShowMainForm(form);
    const int result = app.exec();
    // Closing the port removes its lock file, which the end of the process
    // alone would leave behind.
    tvx::ClosePort();
    delete params;
    delete form;
    return result;
}
