#include "CtlArguments.h"

#include <QCommandLineParser>
#include "DeviceFacts.h"
#include "PasswordInput.h"
#include "PortNames.h"

namespace {

const QString Usage = QStringLiteral(
    "Usage: tx8ctl [--port NAME|PATH] [--baud RATE] [--ports LIST] [--json] [--trace] COMMAND\n");

struct CommandHelp
{
    const char *name;
    const char *text;
};

const CommandHelp Helps[] = {
    {"search",
     "Usage: tx8ctl [OPTIONS] search\n"
     "Finds the device: every port of the list that can be opened, each at 115200, 57600,\n"
     "38400, 19200, 9600, 4800, 2400, 1200, 600 and 300 baud, in this order (the window's\n"
     "automatic search). Prints the port, the rate, the model and the channel count.\n"
     "With --all, searches every port of the list at once and lists every device found,\n"
     "one line each: port, rate, model, channel count (tab-separated).\n"},
    {"status",
     "Usage: tx8ctl [OPTIONS] status\n"
     "Prints the model, the parameters (password masked unless --show-password) and the\n"
     "state of every channel.\n"},
    {"on",
     "Usage: tx8ctl [OPTIONS] on N...\n"
     "Switches channels N (counted from 1) on, one after the other; each switch is\n"
     "confirmed by reading the channels back.\n"},
    {"off",
     "Usage: tx8ctl [OPTIONS] off N...\n"
     "Switches channels N (counted from 1) off, one after the other; each switch is\n"
     "confirmed by reading the channels back.\n"},
    {"set",
     "Usage: tx8ctl [OPTIONS] set N=on|off...\n"
     "Switches several channels in one call, in the order given; each switch is confirmed\n"
     "by reading the channels back.\n"},
    {"params",
     "Usage: tx8ctl [OPTIONS] params\n"
     "       tx8ctl [OPTIONS] params set [--sound on|off] [--local-keyboard on|off]\n"
     "                                   [--soft on|off] [--restore on|off] [--delay MS]\n"
     "                                   [--password-file FILE|-]\n"
     "Prints the parameter record (password masked unless --show-password), or changes the\n"
     "given fields: the others keep the device's current values. The record is read back\n"
     "and compared with what was written. The password (eight digits) is read from FILE or,\n"
     "with \"-\", from standard input; never from the command line.\n"},
    {"watch",
     "Usage: tx8ctl [OPTIONS] watch [--interval MS]\n"
     "Reads the channels every MS milliseconds (default 1000, 10 to 3600000) and prints the\n"
     "states first, then one line (or JSON object) for each channel that changes, until\n"
     "interrupted.\n"},
    {"trust",
     "Usage: tx8ctl trust [--yes] URL\n"
     "Connects to the port URL behind TLS (rfc2217+tls://, socket+tls://, rfc2217+certauth://,\n"
     "socket+certauth://) only as far as the server's certificate, shows its SHA-256\n"
     "fingerprint and, when you agree (asked on a terminal) or with --yes, trusts it as\n"
     "gtlssh does: ~/.gtlssh/server_certs/HOST,PORT.crt and its hash link. Compare the\n"
     "fingerprint with the server's own first (openssl x509 -fingerprint -sha256 -in\n"
     "CERTIFICATE). Exit codes: 0 trusted; 1 not stored; 3 the server cannot be reached.\n"},
};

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
    "  --json             print one JSON document (watch: one object per line)\n"
    "  --show-password    print the password instead of ********\n"
    "  --trace            print every frame in and out on standard error\n"
    "  -h, --help         this help; COMMAND --help for one command\n"
    "  --version          the version\n"
    "Exit codes: 0 done; 1 the device answered with an error or a read-back differs;\n"
    "2 no device or no reply; 3 the port cannot be opened; 64 usage error (nothing sent);\n"
    "74 done, but the output could not be written (a full disk, a closed output).\n");

// A word that stands for itself: "-1" as a channel, not as an option.
bool isNegativeNumber(const QString &word)
{
    if (word.size() < 2 || !word.startsWith(QLatin1Char('-')))
        return false;
    bool ok = false;
    word.toInt(&ok);
    return ok;
}

// Marks such words so that the option parser passes them through.
const QChar NumberMark(0x1);

bool isCommand(const QString &name)
{
    for (const CommandHelp &h : Helps)
        if (name == QLatin1String(h.name))
            return true;
    return false;
}

// A channel number as the user writes it. Whether the device has it is
// known only once it answered; what no device can have is refused here.
bool parseChannel(const QString &text, int *channel, QString *error)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || text.startsWith(QLatin1Char('+'))) {
        *error = QStringLiteral("\"%1\" is not a channel number").arg(text);
        return false;
    }
    if (n < 1 || n > tvx::MaxChannels) {
        *error = QStringLiteral("channel %1 does not exist: %2").arg(n).arg(channelRule());
        return false;
    }
    *channel = n;
    return true;
}

bool parseOnOff(const QString &text, bool *on)
{
    if (text == QLatin1String("on")) {
        *on = true;
        return true;
    }
    if (text == QLatin1String("off")) {
        *on = false;
        return true;
    }
    return false;
}

} // namespace

QString channelRule()
{
    return QStringLiteral("channels are counted from 1 to the device's channel count "
                          "(8, 16, 24 or 32; the programs keep at most %1)")
        .arg(tvx::MaxChannels);
}

QString helpText(const QString &command)
{
    for (const CommandHelp &h : Helps)
        if (command == QLatin1String(h.name))
            return QLatin1String(h.text) + OptionsHelp;
    QString text = Usage
        + QStringLiteral("Switches and reads a Mirvex Tarnix switching device on a serial port.\n\n"
                         "Commands:\n"
                         "  search                  find the device (port, rate, model, channels)\n"
                         "  status                  model, parameters and every channel's state\n"
                         "  on N... | off N...      switch channels (from 1), confirmed by read-back\n"
                         "  set N=on|off ...        several channels, in the order given\n"
                         "  params                  the parameter record\n"
                         "  params set [...]        change parameters, read back and compared\n"
                         "  watch [--interval MS]   print channel changes until interrupted\n"
                         "  trust [--yes] URL       trust the certificate of a server behind TLS\n\n");
    return text + OptionsHelp;
}

CtlParse parseArguments(const QStringList &arguments)
{
    CtlParse result;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("RATE"));
    const QCommandLineOption ports(QStringLiteral("ports"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption showPassword(QStringLiteral("show-password"), QString());
    const QCommandLineOption trace(QStringLiteral("trace"), QString());
    const QCommandLineOption interval(QStringLiteral("interval"), QString(), QStringLiteral("MS"));
    const QCommandLineOption sound(QStringLiteral("sound"), QString(), QStringLiteral("on|off"));
    const QCommandLineOption keyboard(QStringLiteral("local-keyboard"), QString(), QStringLiteral("on|off"));
    const QCommandLineOption soft(QStringLiteral("soft"), QString(), QStringLiteral("on|off"));
    const QCommandLineOption restore(QStringLiteral("restore"), QString(), QStringLiteral("on|off"));
    const QCommandLineOption delay(QStringLiteral("delay"), QString(), QStringLiteral("MS"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption yes(QStringLiteral("yes"), QString());
    parser.addOptions({help, version, port, baud, ports, json, showPassword, trace, interval, sound,
                       keyboard, soft, restore, delay, passwordFile, all, yes});

    QStringList argv = arguments;
    for (QString &word : argv)
        if (isNegativeNumber(word))
            word.prepend(NumberMark);
    argv.prepend(QStringLiteral("tx8ctl"));
    const bool parsed = parser.parse(argv);
    result.json = parser.isSet(json);
    QStringList words = parser.positionalArguments();
    for (QString &word : words)
        if (word.startsWith(NumberMark))
            word.remove(0, 1);
    auto value = [&parser](const QCommandLineOption &o) {
        QString v = parser.value(o);
        return v.startsWith(NumberMark) ? v.mid(1) : v;
    };
    if (!words.isEmpty() && isCommand(words.first()))
        result.commandName = words.first();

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
    if (parser.isSet(help)) {
        result.outcome = CtlParse::Outcome::Help;
        result.text = helpText(result.commandName);
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CtlParse::Outcome::Version;
        return result;
    }
    if (words.isEmpty())
        return fail(QStringLiteral("no command given"));
    if (result.commandName.isEmpty())
        return fail(QStringLiteral("unknown command \"%1\"").arg(words.first()));

    CtlRequest &r = result.request;
    r.json = result.json;
    r.showPassword = parser.isSet(showPassword);
    r.trace = parser.isSet(trace);
    r.port = value(port);
    if (parser.isSet(port) && r.port.isEmpty())
        return fail(QStringLiteral("--port: the port name is empty"));
    r.address = PortNames::addressOf(r.port);
    if (r.address.kind == PortNames::PortAddress::Kind::Invalid)
        return fail(QStringLiteral("--port: ") + r.address.error);
    if (parser.isSet(baud)) {
        bool ok = false;
        r.baud = value(baud).toInt(&ok);
        if (!ok || !tvx::LineRates().contains(r.baud))
            return fail(QStringLiteral("--baud: %1 is not one of the rates %2").arg(value(baud), tvx::LineRatesText()));
    }
    QString error;
    if (!PortNames::runCandidates(parser.isSet(ports), value(ports), &r.candidates, &error))
        return fail(error);

    const QString name = words.takeFirst();
    r.commandName = name;
    const bool isParamsSet = name == QLatin1String("params") && !words.isEmpty()
        && words.first() == QLatin1String("set");
    if (isParamsSet) {
        words.removeFirst();
        r.commandName = result.commandName = QStringLiteral("params set");
    }

    // Options that belong to one command only.
    const QList<const QCommandLineOption *> paramsSetOptions = {&sound, &keyboard, &soft, &restore,
                                                                &delay, &passwordFile};
    for (const QCommandLineOption *o : paramsSetOptions)
        if (parser.isSet(*o) && !isParamsSet)
            return fail(QStringLiteral("--%1 belongs to \"params set\"").arg(o->names().first()));
    if (parser.isSet(interval) && name != QLatin1String("watch"))
        return fail(QStringLiteral("--interval belongs to \"watch\""));
    if (parser.isSet(all) && name != QLatin1String("search"))
        return fail(QStringLiteral("--all belongs to \"search\""));
    if (parser.isSet(all) && parser.isSet(port))
        return fail(QStringLiteral("--all searches the list of ports (--ports), not one --port"));
    r.all = parser.isSet(all);
    if (parser.isSet(yes) && name != QLatin1String("trust"))
        return fail(QStringLiteral("--yes belongs to \"trust\""));

    if (name == QLatin1String("trust")) {
        // The server is named once, by the command's own argument.
        for (const QCommandLineOption *o : {&port, &baud, &ports, &json, &showPassword, &trace})
            if (parser.isSet(*o))
                return fail(QStringLiteral("--%1 does not go with \"trust\"").arg(o->names().first()));
        if (words.size() != 1)
            return fail(QStringLiteral("\"trust\" needs one port URL, such as rfc2217+tls://HOST:PORT"));
        const PortNames::PortAddress address = PortNames::addressOf(words.first());
        if (address.kind != PortNames::PortAddress::Kind::Network) {
            PortNames::parseRemote(words.first(), nullptr, &error); // says why it is no network port
            return fail(error);
        }
        if (address.network.security == PortNames::RemotePort::Security::None)
            return fail(QStringLiteral("\"%1\" is not behind TLS: trust takes the +tls and +certauth forms")
                            .arg(words.first()));
        r.command = CtlRequest::Command::Trust;
        r.port = words.first();
        r.address = address;
        r.yes = parser.isSet(yes);
        result.outcome = CtlParse::Outcome::Run;
        return result;
    }

    if (name == QLatin1String("search") || name == QLatin1String("status")
        || name == QLatin1String("watch") || (name == QLatin1String("params") && !isParamsSet)) {
        if (!words.isEmpty())
            return fail(QStringLiteral("\"%1\" takes no argument \"%2\"").arg(name, words.first()));
        if (name == QLatin1String("search"))
            r.command = CtlRequest::Command::Search;
        else if (name == QLatin1String("status"))
            r.command = CtlRequest::Command::Status;
        else if (name == QLatin1String("params"))
            r.command = CtlRequest::Command::Params;
        else
            r.command = CtlRequest::Command::Watch;
        if (parser.isSet(interval)) {
            bool ok = false;
            r.intervalMs = value(interval).toInt(&ok);
            if (!ok || r.intervalMs < 10 || r.intervalMs > 3600000)
                return fail(QStringLiteral("--interval: %1 is not a number of milliseconds from 10 to 3600000")
                                .arg(value(interval)));
        }
    } else if (name == QLatin1String("on") || name == QLatin1String("off")) {
        r.command = CtlRequest::Command::Switch;
        if (words.isEmpty())
            return fail(QStringLiteral("\"%1\" needs at least one channel number").arg(name));
        for (const QString &w : words) {
            int channel = 0;
            if (!parseChannel(w, &channel, &error))
                return fail(error);
            r.switches.append({channel, name == QLatin1String("on")});
        }
    } else if (name == QLatin1String("set")) {
        r.command = CtlRequest::Command::Switch;
        if (words.isEmpty())
            return fail(QStringLiteral("\"set\" needs at least one N=on or N=off"));
        for (const QString &w : words) {
            const int eq = w.indexOf(QLatin1Char('='));
            bool on = false;
            int channel = 0;
            if (eq < 0 || !parseOnOff(w.mid(eq + 1), &on))
                return fail(QStringLiteral("\"%1\" is not N=on or N=off").arg(w));
            if (!parseChannel(w.left(eq), &channel, &error))
                return fail(error);
            r.switches.append({channel, on});
        }
    } else { // params set
        r.command = CtlRequest::Command::ParamsSet;
        if (!words.isEmpty())
            return fail(QStringLiteral("\"params set\" takes options only, not \"%1\"").arg(words.first()));
        const struct
        {
            const QCommandLineOption *option;
            std::optional<bool> *field;
        } switchesOf[] = {{&sound, &r.sound}, {&keyboard, &r.localKeyboard}, {&soft, &r.soft}, {&restore, &r.restore}};
        for (const auto &s : switchesOf) {
            if (!parser.isSet(*s.option))
                continue;
            bool on = false;
            if (!parseOnOff(value(*s.option), &on))
                return fail(QStringLiteral("--%1: \"%2\" is neither on nor off")
                                .arg(s.option->names().first(), value(*s.option)));
            *s.field = on;
        }
        if (parser.isSet(delay)) {
            bool ok = false;
            const int ms = value(delay).toInt(&ok);
            if (!ok || ms < 0 || ms > 255)
                return fail(QStringLiteral("--delay: %1 is not a number of milliseconds from 0 to 255")
                                .arg(value(delay)));
            r.delay = ms;
        }
        if (parser.isSet(passwordFile)) {
            QString password;
            if (!readPasswordDigits(value(passwordFile), &password, &error))
                return fail(error);
            r.password = password;
        }
        if (!r.sound && !r.localKeyboard && !r.soft && !r.restore && !r.delay && !r.password)
            return fail(QStringLiteral("\"params set\" needs at least one field to change"));
    }
    result.outcome = CtlParse::Outcome::Run;
    return result;
}
