/*
 * Turns a command line into a CtlRequest by way of a table whose rows pair a command's name, help
 * and options with the function that reads its arguments. findCommand picks the row; the row's
 * reader then checks what can be checked without a device and fills the request as it goes, so
 * after a failure the request may be partly filled. The tables are built once and kept, which lets
 * the lookups hand out pointers into them. Negative numbers pass through the option parser under a
 * mark that hides their dash, and CommandLine::value() takes it off again.
 */
#include "CommandTable.h"

#include <QCommandLineParser>

#include "CtlArguments.h"
#include "PasswordInput.h"
#include "PortDiscovery.h"
#include "tvx.h"

namespace {

// A channel number as the user writes it. Whether the device has it is
// known only once it answered; what no device can have is refused here.
bool parseChannel(const QString &text, int *channel, QString *error)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt accepts a leading plus sign, so without the second test "+3" would pass as channel 3.
    if (!ok || text.startsWith(QLatin1Char('+'))) {
        *error = QStringLiteral("\"%1\" is not a channel number").arg(text);
        return false;
    }
    // "-1" converts well and ends here, so the user reads that channel -1 does not exist rather
    // than that it is no number.
    if (n < 1 || n > tvx::MaxChannels) {
        *error = QStringLiteral("channel %1 does not exist: %2").arg(n).arg(channelRule());
        return false;
    }
    *channel = n;
    // The output is written on success alone; a caller's variable keeps its value after a refusal.
    return true;
}

// The match is exact: "On", "1" and an empty text are refused. No message is set here, because the
// callers word their own, one for N=on and one for an option's value.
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

// Sets the message and yields false in one expression, so that a reader can refuse with a single
// return.
bool fail(QString *error, const QString &message)
{
    *error = message;
    return false;
}

// Closes or opens the readers of commands that take no words of their own. With several surplus
// words only the first is named in the message.
bool noArguments(const CommandLine &line, const char *command, QString *error)
{
    if (line.words().isEmpty())
        return true;
    // Given both texts at once, arg() fills the two places in one pass, so a "%2" typed by the
    // user stays as typed.
    return fail(error, QStringLiteral("\"%1\" takes no argument \"%2\"").arg(QLatin1String(command), line.words().first()));
}

// --- What each command reads -------------------------------------------------

bool readSearch(const CommandLine &line, CtlRequest &r, QString *error)
{
    if (line.isSet("all") && line.isSet("port"))
        return fail(error, QStringLiteral("--all searches the list of ports (--ports), not one --port"));
    // Stored either way, so a request without --all holds a plain false. runCommand takes the
    // inventory path on this flag together with the Search command.
    r.all = line.isSet("all");
    r.command = CtlRequest::Command::Search;
    return noArguments(line, "search", error);
}

bool readStatus(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::Status;
    return noArguments(line, "status", error);
}

bool readParams(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::Params;
    return noArguments(line, "params", error);
}

// The words are checked before --interval, so a stray word is reported ahead of a bad number.
bool readWatch(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::Watch;
    if (!noArguments(line, "watch", error))
        return false;
    // Without the option the request keeps the interval it came with.
    if (line.isSet("interval")) {
        bool ok = false;
        // The number goes straight into the request, and toInt gives 0 for text that is no number.
        // The field is therefore usable only when the reader returns true.
        r.intervalMs = line.value("interval").toInt(&ok);
        if (!ok || r.intervalMs < 10 || r.intervalMs > 3600000)
            return fail(error, QStringLiteral("--interval: %1 is not a number of milliseconds from 10 to 3600000")
                                   .arg(line.value("interval")));
    }
    return true;
}

// Shared by "on" and "off", which differ only in the state asked for. The message quotes
// r.commandName, so the caller has to fill that in before it runs the reader.
bool readChannels(const CommandLine &line, CtlRequest &r, bool on, QString *error)
{
    r.command = CtlRequest::Command::Switch;
    if (line.words().isEmpty())
        return fail(error, QStringLiteral("\"%1\" needs at least one channel number").arg(r.commandName));
    for (const QString &w : line.words()) {
        int channel = 0;
        if (!parseChannel(w, &channel, error))
            return false;
        // "on 3 1 3" appends three entries in that order: repeats are not merged, and
        // switchCommand works through the list from the front. A bad word makes the reader fail
        // with the entries before it still in the list.
        r.switches.append({channel, on});
    }
    return true;
}

bool readOn(const CommandLine &line, CtlRequest &r, QString *error)
{
    return readChannels(line, r, true, error);
}

bool readOff(const CommandLine &line, CtlRequest &r, QString *error)
{
    return readChannels(line, r, false, error);
}

bool readCycle(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::Cycle;
    // Exactly one channel: the request has a single cycleChannel field, not a list as for the
    // switches.
    if (line.words().size() != 1)
        return fail(error, QStringLiteral("\"cycle\" needs one channel number"));
    if (!parseChannel(line.words().first(), &r.cycleChannel, error))
        return false;
    if (line.isSet("off")) {
        bool ok = false;
        r.offMs = line.value("off").toInt(&ok);
        // Zero is allowed: waitOff then finds no time left at its first look at the clock and the
        // channel goes on again at once. The upper bound comes from the constant, while the
        // command's help text spells its number out and has to be kept in step by hand.
        if (!ok || r.offMs < 0 || r.offMs > CtlRequest::LongestOffMs)
            return fail(error, QStringLiteral("--off: %1 is not a number of milliseconds from 0 to %2")
                                   .arg(line.value("off"))
                                   .arg(CtlRequest::LongestOffMs));
    }
    return true;
}

// Produces the same Switch command as "on" and "off", but with a state for each word.
// switchCommand looks at the whole list for channels the device lacks before it switches the first
// one.
bool readSet(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::Switch;
    if (line.words().isEmpty())
        return fail(error, QStringLiteral("\"set\" needs at least one N=on or N=off"));
    for (const QString &w : line.words()) {
        // The first equals sign divides the word: "3=on" gives "3" and "on". In "3=on=off" the
        // state would be "on=off", which parseOnOff refuses.
        const int eq = w.indexOf(QLatin1Char('='));
        bool on = false;
        int channel = 0;
        // The state is tested before the channel, so "x=maybe" gets the message about the form,
        // while "x=on" and "=on" get parseChannel's message about the number.
        if (eq < 0 || !parseOnOff(w.mid(eq + 1), &on))
            return fail(error, QStringLiteral("\"%1\" is not N=on or N=off").arg(w));
        if (!parseChannel(w.left(eq), &channel, error))
            return false;
        r.switches.append({channel, on});
    }
    return true;
}

bool readParamsSet(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::ParamsSet;
    if (!line.words().isEmpty())
        return fail(error, QStringLiteral("\"params set\" takes options only, not \"%1\"").arg(line.words().first()));
    // Pairs an option's name with the request field it fills, so the loop below treats the four
    // switches alike. The fields are optional because "not given" has to differ from "off".
    const struct
    {
        const char *option;
        std::optional<bool> *field;
    } switchesOf[] = {{"sound", &r.sound}, {"local-keyboard", &r.localKeyboard}, {"soft", &r.soft}, {"restore", &r.restore}};
    for (const auto &s : switchesOf) {
        // The field stays empty, and paramsSetCommand then leaves the device's own bit as it was
        // read.
        if (!line.isSet(s.option))
            continue;
        bool on = false;
        if (!parseOnOff(line.value(s.option), &on))
            return fail(error, QStringLiteral("--%1: \"%2\" is neither on nor off")
                                   .arg(QLatin1String(s.option), line.value(s.option)));
        *s.field = on;
    }
    if (line.isSet("delay")) {
        bool ok = false;
        const int ms = line.value("delay").toInt(&ok);
        // The record holds the delay in one byte: paramsSetCommand casts it to quint8, where 256
        // would wrap round to 0.
        if (!ok || ms < 0 || ms > 255)
            return fail(error, QStringLiteral("--delay: %1 is not a number of milliseconds from 0 to 255")
                                   .arg(line.value("delay")));
        r.delay = ms;
    }
    if (line.isSet("password-file")) {
        QString password;
        // Read into a local first, so that the request receives a password only after the read
        // succeeded.
        if (!readPasswordDigits(line.value("password-file"), &password, error))
            return false;
        r.password = password;
    }
    // This asks whether a field is present, not what it holds: "--sound off" and "--delay 0" count
    // as changes, since an optional that holds false or 0 is still filled. It has to come after
    // the options above are read.
    if (!r.sound && !r.localKeyboard && !r.soft && !r.restore && !r.delay && !r.password)
        return fail(error, QStringLiteral("\"params set\" needs at least one field to change"));
    return true;
}

bool readTrust(const CommandLine &line, CtlRequest &r, QString *error)
{
    // The server is named once, by the command's own argument.
    if (line.words().size() != 1)
        return fail(error, QStringLiteral("\"trust\" needs one port URL, such as rfc2217+tls://HOST:PORT"));
    const QString url = line.words().first();
    const PortNames::PortAddress address = PortNames::addressOf(url);
    // A network port is required because only a server reached that way can present a certificate.
    if (address.kind != PortNames::PortAddress::Kind::Network) {
        PortNames::parseRemote(url, nullptr, error); // says why it is no network port
        return false;
    }
    if (address.network.security == PortNames::RemotePort::Security::None)
        return fail(error, QStringLiteral("\"%1\" is not behind TLS: trust takes the +tls and +certauth forms").arg(url));
    // The request is filled only from here on, after the last check, so a refused URL leaves it
    // untouched.
    r.command = CtlRequest::Command::Trust;
    r.port = url;
    r.address = address;
    r.yes = line.isSet("yes");
    return true;
}

// --ports is left out of the refused options because the listing starts from that list.
bool readPorts(const CommandLine &line, CtlRequest &r, QString *error)
{
    // Nothing is opened: an option that names a port or a rate to open it
    // at would mean nothing.
    for (const char *option : {"port", "baud", "discover", "show-password", "trace"})
        if (line.isSet(option))
            return fail(error, QStringLiteral("--%1 does not go with \"ports\"").arg(QLatin1String(option)));
    r.command = CtlRequest::Command::Ports;
    return noArguments(line, "ports", error);
}

// Refuses --ports as well, which readPorts accepts. The words are checked before the options here,
// so "discover --baud 9600 x" complains of x first.
bool readDiscover(const CommandLine &line, CtlRequest &r, QString *error)
{
    r.command = CtlRequest::Command::Discover;
    if (!noArguments(line, "discover", error))
        return false;
    // It lists ports and reaches no device: the options that choose or
    // talk to one mean nothing here.
    for (const char *option : {"port", "baud", "ports", "discover", "show-password", "trace"})
        if (line.isSet(option))
            return fail(error, QStringLiteral("--%1 does not go with \"discover\"").arg(QLatin1String(option)));
    if (line.isSet("timeout")) {
        bool ok = false;
        r.discoverTimeoutMs = line.value("timeout").toInt(&ok);
        // Test and message share the two constants. The help text in the command's row gives the
        // same limits as plain digits, so a changed constant needs a changed text.
        if (!ok || r.discoverTimeoutMs < PortDiscovery::MinTimeoutMs || r.discoverTimeoutMs > PortDiscovery::MaxTimeoutMs)
            return fail(error, QStringLiteral("--timeout: %1 is not a number of milliseconds from %2 to %3")
                                   .arg(line.value("timeout"))
                                   .arg(PortDiscovery::MinTimeoutMs)
                                   .arg(PortDiscovery::MaxTimeoutMs));
    }
    return true;
}

// --- The texts -----------------------------------------------------------------

const char *const ParamsHelp =
    "Usage: tx8ctl [OPTIONS] params\n"
    "       tx8ctl [OPTIONS] params set [--sound on|off] [--local-keyboard on|off]\n"
    "                                   [--soft on|off] [--restore on|off] [--delay MS]\n"
    "                                   [--password-file FILE|-]\n"
    "Prints the parameter record (password masked unless --show-password), or changes the\n"
    "given fields: the others keep the device's current values. The record is read back\n"
    "and compared with what was written. The password (eight digits) is read from FILE or,\n"
    "with \"-\", from standard input; never from the command line.\n";

// The rows are filled by position, in the order of CtlCommand's members, so a new member in the
// middle shifts the values after it. The last member has a default, and only "trust" overrides it.
QList<CtlCommand> makeTable()
{
    using L = QLatin1String;
    // "on" carries the synopsis for "off" too, so the two rows have to stay next to each other. An
    // option may share its name with a command: "--off" of "cycle" has nothing to do with the
    // command "off".
    return {
        {L("search"), L("search"), L("find the device (port, rate, model, channels)"),
         L("Usage: tx8ctl [OPTIONS] search\n"
           "Finds the device: every port of the list that can be opened, each at 115200, 57600,\n"
           "38400, 19200, 9600, 4800, 2400, 1200, 600 and 300 baud, in this order (the window's\n"
           "automatic search). Prints the port, the rate, the model and the channel count.\n"
           "With --all, searches every port of the list at once and lists every device found,\n"
           "one line each: port, rate, model, channel count (tab-separated). The rate of a raw\n"
           "TCP port (socket://) is only the one the time-outs are reckoned from, and says so.\n"),
         {{"all", nullptr}}, readSearch, Offer::Nothing},
        {L("status"), L("status"), L("model, parameters and every channel's state"),
         L("Usage: tx8ctl [OPTIONS] status\n"
           "Prints the model, the parameters (password masked unless --show-password) and the\n"
           "state of every channel.\n"),
         {}, readStatus, Offer::Nothing},
        {L("on"), L("on N... | off N..."), L("switch channels (from 1), confirmed by read-back"),
         L("Usage: tx8ctl [OPTIONS] on N...\n"
           "Switches channels N (counted from 1) on, one after the other; each switch is\n"
           "confirmed by reading the channels back.\n"),
         {}, readOn, Offer::Nothing},
        {L("off"), QString(), QString(),
         L("Usage: tx8ctl [OPTIONS] off N...\n"
           "Switches channels N (counted from 1) off, one after the other; each switch is\n"
           "confirmed by reading the channels back.\n"),
         {}, readOff, Offer::Nothing},
        {L("set"), L("set N=on|off ..."), L("several channels, in the order given"),
         L("Usage: tx8ctl [OPTIONS] set N=on|off...\n"
           "Switches several channels in one call, in the order given; each switch is confirmed\n"
           "by reading the channels back.\n"),
         {}, readSet, Offer::ChannelSettings},
        {L("cycle"), L("cycle N [--off MS]"), L("power-cycle a channel: off, wait, on, each confirmed"),
         L("Usage: tx8ctl [OPTIONS] cycle N [--off MS]\n"
           "Power-cycles channel N (counted from 1): switches it off, waits MS milliseconds\n"
           "(default 2000, 0 to 600000) and switches it on again, each switch confirmed by\n"
           "reading the channels back. It is switched on only after a confirmed off and the\n"
           "whole wait. Ended by SIGTERM, SIGINT or SIGHUP during the cycle, it switches\n"
           "nothing more, says which state the channel is left in and ends by that signal.\n"
           "Exit codes as for on and off.\n"),
         {{"off", "MS"}}, readCycle, Offer::Nothing},
        {L("params"), L("params"), L("the parameter record"), L(ParamsHelp), {}, readParams, Offer::Nothing},
        {L("params set"), L("params set [...]"), L("change parameters, read back and compared"), L(ParamsHelp),
         {{"sound", "on|off", Offer::OnOff},
          {"local-keyboard", "on|off", Offer::OnOff},
          {"soft", "on|off", Offer::OnOff},
          {"restore", "on|off", Offer::OnOff},
          {"delay", "MS"},
          {"password-file", "FILE", Offer::Files}},
         readParamsSet, Offer::Nothing},
        {L("watch"), L("watch [--interval MS]"), L("print channel changes until interrupted"),
         L("Usage: tx8ctl [OPTIONS] watch [--interval MS]\n"
           "Reads the channels every MS milliseconds (default 1000, 10 to 3600000) and prints the\n"
           "states first, then one line (or JSON object) for each channel that changes, until\n"
           "interrupted.\n"),
         {{"interval", "MS"}}, readWatch, Offer::Nothing},
        {L("ports"), L("ports"), L("the serial ports there are, with their adapters"),
         L("Usage: tx8ctl [--ports LIST] [--json] ports\n"
           "Lists the local serial ports that exist, without opening any: the ports of the\n"
           "list (--ports, TX8_PORTS, or the usual ttyUSB0..11, ttyACM0..7, ttyS0..7, ttyV0..3),\n"
           "then the system's other serial ports. One line each, tab-separated: the name, the\n"
           "stable name under /dev/serial/by-id (\"-\" for none) and the adapter (its product or\n"
           "maker and serial number, \"-\" when nothing is known). With --json: an object per\n"
           "port with name, path, byId, vendorId, productId, serial, manufacturer, product and\n"
           "description. A by-id name serves as --port (\"--port usb-FTDI_..._A12345-if00-port0\").\n"),
         {}, readPorts, Offer::Nothing},
        {L("trust"), L("trust [--yes] URL"), L("trust the certificate of a server behind TLS"),
         L("Usage: tx8ctl trust [--yes] URL\n"
           "Connects to the port URL behind TLS (rfc2217+tls://, socket+tls://, rfc2217+certauth://,\n"
           "socket+certauth://) only as far as the server's certificate, shows its SHA-256\n"
           "fingerprint and, when you agree (asked on a terminal) or with --yes, trusts it as\n"
           "gtlssh does: ~/.gtlssh/server_certs/HOST,PORT.crt and its hash link. Compare the\n"
           "fingerprint with the server's own first (openssl x509 -fingerprint -sha256 -in\n"
           "CERTIFICATE). The certificate is trusted for that HOST and PORT alone; one that has\n"
           "expired, is not valid yet or is signed by another key is not stored.\n"
           "Exit codes: 0 trusted; 1 not stored; 3 the server cannot be reached.\n"),
         {{"yes", nullptr}}, readTrust, Offer::Nothing, false},
        {L("discover"), L("discover [--timeout MS]"), L("list the ports ser2net servers announce on the network"),
         L("Usage: tx8ctl [--json] discover [--timeout MS]\n"
           "Asks the system's mDNS service (avahi-daemon) for the serial ports that ser2net servers\n"
           "announce on the local network (service _iostream._tcp, TXT provider=ser2net), for at\n"
           "most MS milliseconds (default 3000, 100 to 60000), and prints one line a port, tab-\n"
           "separated: the URL to name it by (--port, --ports), its service name, its host, and\n"
           "the adapter's identity as the server publishes it (devicetype, idVendor, idProduct,\n"
           "serial, manufacturer, product). A port whose protocol tx8ctl does not speak is listed\n"
           "with \"-\" for its URL and the reason. Nothing is opened. --discover adds the ports\n"
           "found to a search's list (tx8ctl --discover search --all).\n"
           "Exit codes: 0 listed (perhaps none); 4 no mDNS service is running, or its library\n"
           "is missing.\n"),
         {{"timeout", "MS"}}, readDiscover, Offer::Nothing},
    };
}

} // namespace

const QList<OptionSpec> &globalOptions()
{
    // "help" spells out Offer::Nothing, its default, only to reach the short name that follows it.
    static const QList<OptionSpec> options = {
        {"port", "NAME", Offer::Ports},
        {"baud", "RATE", Offer::Rates},
        {"ports", "LIST"},
        {"discover", nullptr},
        {"json", nullptr},
        {"show-password", nullptr},
        {"trace", nullptr},
        {"help", nullptr, Offer::Nothing, "h"},
        {"version", nullptr},
    };
    return options;
}

const QList<CtlCommand> &ctlCommands()
{
    // Built at the first call and kept until the program ends. findCommand and findOption return
    // pointers into this list, which a table rebuilt for each call would leave dangling.
    static const QList<CtlCommand> table = makeTable();
    return table;
}

// For "params set" the row "params" matches with one word, then "params set" replaces it with two.
// For "params x" only "params" matches, and x remains for its reader to refuse. An empty list
// matches nothing.
const CtlCommand *findCommand(const QStringList &words)
{
    const CtlCommand *found = nullptr;
    int foundWords = 0;
    for (const CtlCommand &c : ctlCommands()) {
        const QStringList name = c.name.split(QLatin1Char(' '));
        // Asking for more words than the best match so far makes the result independent of the row
        // order. mid() returns fewer words when the list is short, so a two-word name cannot match
        // a single word.
        if (name.size() > foundWords && words.mid(0, name.size()) == name) {
            found = &c;
            foundWords = int(name.size());
        }
    }
    return found;
}

// The global options are looked through first, then the commands in table order. If two commands
// had an option of the same name, the first row's would be returned, whichever command is running.
const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &o : globalOptions())
        if (name == QLatin1String(o.name))
            return &o;
    for (const CtlCommand &c : ctlCommands())
        for (const OptionSpec &o : c.options)
            if (name == QLatin1String(o.name))
                return &o;
    return nullptr;
}

// Only the commands' own options are searched, so an unknown name gives an empty list just as a
// global one does. Use findOption to tell the two apart.
QStringList ownersOf(const QString &option)
{
    QStringList owners;
    for (const CtlCommand &c : ctlCommands())
        for (const OptionSpec &o : c.options)
            if (option == QLatin1String(o.name))
                owners.append(c.name);
    return owners;
}

namespace {
// Put in front of a word, it keeps the dash from being the first character, which is what the
// parser goes by.
const QChar NumberMark(0x1);
}

// "-1" is marked; "5", "-h" and "--port" come back as they are. A lone "-" is left too, by the
// length test, and so is a negative number too large for an int, because its conversion fails.
QString markNumber(const QString &word)
{
    if (word.size() < 2 || !word.startsWith(QLatin1Char('-')))
        return word;
    bool ok = false;
    // Only the success flag matters; the number itself is dropped.
    word.toInt(&ok);
    return ok ? NumberMark + word : word;
}

// A word without the mark comes back unchanged, so this may be applied to words that were not
// marked.
QString unmarkNumber(const QString &word)
{
    return word.startsWith(NumberMark) ? word.mid(1) : word;
}

// The parser is held by reference and must outlive this object, while the words are copied. They
// are kept as given: value() takes the mark off but words() does not, so they have to arrive
// unmarked for parseChannel to see a number.
CommandLine::CommandLine(const QCommandLineParser &parser, const QStringList &words)
    : m_parser(parser)
    , m_words(words)
{
}

// The parser must have parsed its arguments before a reader asks.
bool CommandLine::isSet(const char *option) const
{
    return m_parser.isSet(QLatin1String(option));
}

// When an option is given twice the parser returns the last value. A marked "-5" leaves here as
// "-5", so a reader's range check sees the number and its message quotes what the user typed.
QString CommandLine::value(const char *option) const
{
    return unmarkNumber(m_parser.value(QLatin1String(option)));
}
