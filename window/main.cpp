// tx8Test: finds a Mirvex Tarnix switching device on the serial ports, shows
// and switches its channels and edits its parameters.

#include <QCommandLineParser>

#include <cstdio>

#include "AttemptAhead.h"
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

QCommandLineOption discoverOption()
{
    return QCommandLineOption(
        QStringLiteral("discover"),
        QStringLiteral("Also offer and search the ports that ser2net servers announce on the local network "
                       "(mDNS, through avahi-daemon): turns the window's \"find on network\" control on. "
                       "Without it the program never looks at the network by itself."));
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
    parser.addOption(discoverOption());
    parser.addOption(traceOption());
    parser.addOption(langOption());
}

// The usage errors (an unknown option, a bad list or language) are found
// before the window system is reached, so that they end the program with
// their own message and code with or without a display.
struct Options
{
    bool onlyPrints = false; // --help or --version
    bool trace = false;
    bool discover = false; // --discover: the network control starts on
    Language::Lang lang = Language::Lang();
    QStringList candidates;
};

bool readOptions(int argc, char *argv[], Options *options)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "tx8Test: %s\nTry 'tx8Test --help' for the options.\n", qPrintable(parser.errorText()));
        return false;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("version"))) {
        options->onlyPrints = true;
        return true;
    }
    options->trace = parser.isSet(traceOption());
    options->discover = parser.isSet(discoverOption());
    options->lang = Language::FromDesktop();
    if (parser.isSet(langOption()) && !Language::Parse(parser.value(langOption()), &options->lang)) {
        std::fprintf(stderr, "tx8Test: --lang takes ru or en, not \"%s\"\n", qPrintable(parser.value(langOption())));
        return false;
    }
    QString error;
    if (!PortNames::runCandidates(parser.isSet(portsOption()), parser.value(portsOption()), &options->candidates,
                                  &error)) {
        std::fprintf(stderr, "tx8Test: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a file: with standard error closed, the port
    // would get its number and the trace would go to the device.
    if (!StandardDescriptors::ensureOpen())
        return 71; // /dev/null cannot be opened: sysexits' EX_OSERR
    Options options;
    if (!readOptions(argc, argv, &options))
        return 64; // sysexits' EX_USAGE
    if (options.onlyPrints) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));
        QCommandLineParser parser;
        describe(parser);
        parser.process(core); // prints and ends the program
    }

    const QStringList &candidates = options.candidates;
    const QString firstPort = TMainForm::FirstPort(candidates);
    // The first connection attempt opens the first port: its look at the
    // terminal's other users runs while the application is set up.
    TerminalGuard::checkAhead(PortNames::devicePath(firstPort));

    TApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TX8_VERSION));
    if (options.trace)
        FrameTrace::toStandardError(tvx::DefaultLink());
    // The window's first connection attempt: made while the window is set
    // up, its wait on the line is no longer part of the start.
    AttemptAhead ahead;
    if (options.trace)
        FrameTrace::toStandardError(ahead.link());
    ahead.start(firstPort, TMainForm::FirstRate);
    // Before anything shows a text: the forms and the start-up boxes take
    // theirs when they are made.
    Language::Apply(options.lang);

    InitializeApplication();
    CloseWindowsOnTerminationSignals();
    TMainForm *form = CreateMainForm(candidates, &ahead);
    ahead.discard(); // a line the window did not take would hold its port
    if (options.discover)
        form->cbNetwork->setChecked(true);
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
