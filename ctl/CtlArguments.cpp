/*
 * Turns the command line into a checked CtlRequest, or into a help text, a version request or a
 * usage error. parseArguments() registers the options from the command tables with one
 * QCommandLineParser, finds the command among the positional words, checks the options shared by
 * the commands, and finally lets the command's own read() take the remaining words. The order
 * matters: the first check that fails decides the message, and the outcome becomes Run only after
 * the last one has passed. helpText() draws its command list from the same table.
 */
#include "CtlArguments.h"

#include <QCommandLineParser>

#include "CommandTable.h"
#include "PortNames.h"

namespace {

const QString Usage = QStringLiteral(
    "Usage: tx8ctl [--port NAME|PATH] [--baud RATE] [--ports LIST] [--discover] [--json] [--trace]\n"
    "              COMMAND\n");

// Written by hand, not built from globalOptions(): a changed option or exit code has to be changed
// here too. It is appended to the general help and to that of a single command.
const QString OptionsHelp = QStringLiteral(
    "Options:\n"
    "  --port NAME|PATH   use this port instead of searching; a port on the network is\n"
    "                     rfc2217://HOST:PORT or socket://HOST:PORT\n"
    "                     behind TLS: rfc2217+tls://HOST:PORT, socket+tls://HOST:PORT;\n"
    "                     with a login by certificate: rfc2217+certauth://[USER@]HOST:PORT,\n"
    "                     socket+certauth://[USER@]HOST:PORT (keys and trust in ~/.gtlssh)\n"
    "  --baud RATE        use this rate only (one of the search's rates)\n"
    "  --ports LIST       search only these ports (comma-separated, in --port's forms;\n"
    "                     also TX8_PORTS)\n"
    "  --discover         search the ports that ser2net servers announce on the network\n"
    "                     (mDNS) too, after the others\n"
    "  --json             print one JSON document (watch: one object per line)\n"
    "  --show-password    print the password instead of ********\n"
    "  --trace            print every frame in and out on standard error\n"
    "  -h, --help         this help; COMMAND --help for one command\n"
    "  --version          the version\n"
    "Exit codes: 0 done; 1 the device answered with an error or a read-back differs;\n"
    "2 no device or no reply; 3 the port cannot be opened; 4 no mDNS service to find ports\n"
    "on the network with (discover); 64 usage error (nothing sent); 74 done, but the output\n"
    "could not be written (a full disk, a closed output).\n");

// An option without a valueName becomes a plain switch. The description stays empty because the
// help comes from helpText(), not from the parser.
QCommandLineOption optionOf(const OptionSpec &o)
{
    QStringList names{QLatin1String(o.name)};
    if (o.shortName)
        names.prepend(QLatin1String(o.shortName));
    return o.valueName ? QCommandLineOption(names, QString(), QLatin1String(o.valueName))
                       : QCommandLineOption(names, QString());
}

// Every option of every command: the parser must know them all to tell a
// misplaced option ("belongs to ...") from an unknown one.
void addOptions(QCommandLineParser &parser)
{
    for (const OptionSpec &o : globalOptions())
        parser.addOption(optionOf(o));
    // Several commands may share an option, and QCommandLineParser refuses a name it already has,
    // so each name is added once.
    QStringList added;
    for (const CtlCommand &c : ctlCommands())
        for (const OptionSpec &o : c.options)
            if (!added.contains(QLatin1String(o.name))) {
                parser.addOption(optionOf(o));
                added.append(QLatin1String(o.name));
            }
}

// The short name is compared too, because optionNames() returns an option in the form the user
// typed.
bool isGlobal(const QString &option)
{
    for (const OptionSpec &o : globalOptions())
        if (option == QLatin1String(o.name) || (o.shortName && option == QLatin1String(o.shortName)))
            return true;
    return false;
}

bool takesOption(const CtlCommand &command, const QString &option)
{
    for (const OptionSpec &o : command.options)
        if (option == QLatin1String(o.name))
            return true;
    return false;
}

QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &n : names)
        quoted.append(QLatin1Char('"') + n + QLatin1Char('"'));
    return quoted.join(QLatin1String(" or "));
}

} // namespace

QString channelRule()
{
    return QStringLiteral("channels are counted from 1 to the device's channel count "
                          "(8, 16, 24 or 32; the programs keep at most %1)")
        .arg(tvx::MaxChannels);
}

// An empty or unmatched name falls through to the general help, where a row without a synopsis is
// left out.
QString helpText(const QString &command)
{
    for (const CtlCommand &c : ctlCommands())
        if (command == c.name)
            return c.help + OptionsHelp;
    QString commands;
    for (const CtlCommand &c : ctlCommands())
        if (!c.synopsis.isEmpty())
            commands += QStringLiteral("  %1 %2\n").arg(c.synopsis, -23).arg(c.summary);
    return Usage + QStringLiteral("Switches and reads a Mirvex Tarnix switching device on a serial port.\n\n")
        + QStringLiteral("Commands:\n") + commands + QLatin1Char('\n') + OptionsHelp;
}

CtlParse parseArguments(const QStringList &arguments)
{
    CtlParse result;
    QCommandLineParser parser;
    // Makes "-port" mean the same as "--port" instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(parser);

    // parse() takes the first entry for the program's name and skips it, so one must be put in
    // front.
    QStringList argv{QStringLiteral("tx8ctl")};
    for (const QString &word : arguments)
        argv.append(markNumber(word));
    const bool parsed = parser.parse(argv);
    // Read before the first possible failure, so that even a parse error can be reported as JSON.
    result.json = parser.isSet(QStringLiteral("json"));
    QStringList words;
    for (const QString &word : parser.positionalArguments())
        words.append(unmarkNumber(word));
    // The words went into the parser through markNumber(), so option values, like the positional
    // words above, have to come back through unmarkNumber().
    auto value = [&parser](const char *option) { return unmarkNumber(parser.value(QLatin1String(option))); };
    const CtlCommand *command = findCommand(words);
    // Until the command is taken apart, it is named by its first word.
    if (command)
        result.commandName = words.first();

    // Fills in the shared result and returns a copy, so json and the command name found so far
    // stay with the error.
    auto fail = [&](const QString &message) {
        result.outcome = CtlParse::Outcome::UsageError;
        result.text = message;
        return result;
    };
    if (!parsed)
        return fail(parser.errorText());
    // An option given twice would silently lose one of its values.
    for (const QString &name : parser.optionNames())
        if (parser.values(name).size() > 1)
            return fail(QStringLiteral("--%1 is given more than once").arg(name));
    // Comes before the checks on the command, so --help works without one. The name is still the
    // first word here: "params set --help" looks up "params".
    if (parser.isSet(QStringLiteral("help"))) {
        result.outcome = CtlParse::Outcome::Help;
        result.text = helpText(result.commandName);
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.outcome = CtlParse::Outcome::Version;
        return result;
    }
    if (words.isEmpty())
        return fail(QStringLiteral("no command given"));
    if (!command)
        return fail(QStringLiteral("unknown command \"%1\"").arg(words.first()));

    CtlRequest &r = result.request;
    r.json = result.json;
    r.showPassword = parser.isSet(QStringLiteral("show-password"));
    r.trace = parser.isSet(QStringLiteral("trace"));
    r.port = value("port");
    // An empty port means search, so an empty --port has to be refused here or it would quietly
    // search instead.
    if (parser.isSet(QStringLiteral("port")) && r.port.isEmpty())
        return fail(QStringLiteral("--port: the port name is empty"));
    r.address = PortNames::addressOf(r.port);
    if (r.address.kind == PortNames::PortAddress::Kind::Invalid)
        return fail(QStringLiteral("--port: ") + r.address.error);
    if (parser.isSet(QStringLiteral("baud"))) {
        bool ok = false;
        r.baud = value("baud").toInt(&ok);
        // Without --baud the rate stays 0, which stands for the search's whole list.
        if (!ok || !tvx::LineRates().contains(r.baud))
            return fail(QStringLiteral("--baud: %1 is not one of the rates %2").arg(value("baud"), tvx::LineRatesText()));
    }
    r.discover = parser.isSet(QStringLiteral("discover"));
    if (r.discover && parser.isSet(QStringLiteral("port")))
        return fail(QStringLiteral("--discover adds ports to the search's list; it does not go with --port"));
    QString error;
    // Runs with --port as well, so a bad list is a usage error either way. Whether --ports was
    // given is passed separately, which keeps an empty list apart from none.
    if (!PortNames::runCandidates(parser.isSet(QStringLiteral("ports")), value("ports"), &r.candidates, &error))
        return fail(error);

    r.commandName = result.commandName = command->name;
    // Drops the command's own words and leaves its arguments: "params set" has one space, so two
    // words go.
    words = words.mid(int(command->name.count(QLatin1Char(' '))) + 1);

    // Options that belong to other commands, in the order given.
    for (const QString &name : parser.optionNames())
        if (!isGlobal(name) && !takesOption(*command, name))
            return fail(QStringLiteral("--%1 belongs to %2").arg(name, quotedList(ownersOf(name))));
    // --help and --version have already returned above, so they still work with a command that
    // refuses the global options.
    if (!command->deviceOptions)
        for (const OptionSpec &o : globalOptions())
            if (parser.isSet(QLatin1String(o.name)))
                return fail(QStringLiteral("--%1 does not go with \"%2\"").arg(QLatin1String(o.name), command->name));

    // Runs last, so a command reads its own arguments only when the checks above have passed.
    if (!command->read(CommandLine(parser, words), r, &error))
        return fail(error);
    result.outcome = CtlParse::Outcome::Run;
    return result;
}
