// tx8Test: finds a Mirvex Tarnix switching device on the serial ports, shows
// and switches its channels and edits its parameters.

#include <QCommandLineParser>

#include <cstdio>

#include "FrameTrace.h"
#include "Language.h"
#include "PortNames.h"
#include "StandardDescriptors.h"
#include "TerminalGuard.h"
#include "tvx.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"
#include "tx8TestParamsUnit.h"

namespace {

QCommandLineOption portsOption()
{
    return QCommandLineOption(
        QStringLiteral("ports"),
        QStringLiteral("Offer and search only these ports instead of the usual list, comma-separated: "
                       "names or absolute paths of character devices, or ports on the network: "
                       "rfc2217://HOST:PORT (RFC 2217) or socket://HOST:PORT (raw TCP). The "
                       "environment variable %1 does the same.").arg(QLatin1String(PortNames::PortsVariable))
            + QStringLiteral("\nBehind TLS: rfc2217+tls://HOST:PORT, socket+tls://HOST:PORT, and with a "
                             "login by certificate rfc2217+certauth://[USER@]HOST:PORT, "
                             "socket+certauth://[USER@]HOST:PORT (trust and keys in ~/.gtlssh, as gtlssh "
                             "keeps them; tx8ctl trust URL trusts a server)."),
        QStringLiteral("LIST"));
}

QCommandLineOption traceOption()
{
    return QCommandLineOption(
        QStringLiteral("trace"),
        QStringLiteral("Print every frame to and from the device on standard error (hex, time "
                       "stamp, line rate; the password masked)."));
}

QCommandLineOption langOption()
{
    return QCommandLineOption(
        QStringLiteral("lang"),
        QStringLiteral("The language of the window: ru (Russian) or en (English). By default it follows "
                       "the desktop's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): English when an "
                       "English one comes before any Russian one, otherwise Russian."),
        QStringLiteral("ru|en"));
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Finds a Mirvex Tarnix switching device on the serial ports, shows and switches its\n"
        "channels and edits its parameters."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(portsOption());
    parser.addOption(traceOption());
    parser.addOption(langOption());
}

// --help and --version only print; they are answered before the window
// system is reached, so that they work without a display as well.
bool onlyPrints(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "--help-all" || arg == "--version"
            || arg == "-v")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a file: with standard error closed, the port
    // would get its number and the trace would go to the device.
    if (!StandardDescriptors::ensureOpen())
        return 71; // /dev/null cannot be opened: sysexits' EX_OSERR
    if (onlyPrints(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));
        QCommandLineParser parser;
        describe(parser);
        parser.process(core); // prints and ends the program
    }

    TApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    if (parser.isSet(traceOption()))
        FrameTrace::toStandardError(tvx::DefaultLink());

    Language::Lang lang = Language::FromDesktop();
    if (parser.isSet(langOption()) && !Language::Parse(parser.value(langOption()), &lang)) {
        std::fprintf(stderr, "tx8Test: --lang takes ru or en, not \"%s\"\n", qPrintable(parser.value(langOption())));
        return 64;
    }
    // Before anything shows a text: the forms and the start-up boxes take
    // theirs when they are made.
    Language::Apply(lang);

    QStringList candidates;
    QString error;
    if (!PortNames::runCandidates(parser.isSet(portsOption()), parser.value(portsOption()), &candidates, &error)) {
        std::fprintf(stderr, "tx8Test: %s\n", qPrintable(error));
        return 64;
    }

    // The first connection attempt opens the first port: its look at the
    // terminal's other users runs while the window is built.
    TerminalGuard::checkAhead(PortNames::devicePath(candidates.value(0)));
    InitializeApplication();
    CloseWindowsOnTerminationSignals();
    TMainForm *form = CreateMainForm(candidates);
    TParamsForm *params = CreateParamsForm();
    // A signal during the start-up boxes has closed them; the window is then
    // not shown at all.
    if (!TerminationRequested())
        ShowMainForm(form);
    const int result = TerminationRequested() ? 0 : app.exec();
    // Closing the port removes its lock file, which the end of the process
    // alone would leave behind.
    tvx::DefaultLink().close();
    delete params;
    delete form;
    return result;
}
