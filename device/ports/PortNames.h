#pragma once

#include <QString>
#include <QStringList>

// The serial port names that the program offers, and how a name becomes the
// path that is opened. The main window's port list, its probe and the device
// link all go through here, so that they agree on what a name means.
namespace PortNames {

// The 32 candidate names, in the order the port list shows and probes them.
// Windows: COM1..COM32. POSIX: ttyUSB0..11, ttyACM0..7, ttyS0..7 (under /dev),
// then the virtual ports ttyV0..3 (links in the user's runtime directory).
QStringList candidates();

// True for ttyV0..ttyV3.
bool isVirtual(const QString &name);

// Where the link of a virtual port lives: inside the user's private runtime
// directory. Empty for a name that is not a virtual port.
QString virtualPortLink(const QString &name);

// The path to open for a port name: the device itself, with every link on the
// way followed; or an empty string when the name does not lead to a terminal
// device (missing, a dangling link, a link planted to a plain file, a
// character device of another kind such as a watchdog). Windows names are
// returned unchanged.
QString devicePath(const QString &name);

// Why devicePath() found no device for a local name, so that the user is
// told what to change: where names the path concerned.
enum class NoDevice {
    Missing,          // nothing there (or a dangling link): where is empty
    NotSerial,        // something is there, but no terminal device: where is it
    RuntimeDirOpen,   // a virtual port, and the runtime folder may be entered by
                      // others (Qt takes it only with mode 0700): where is the folder
    RuntimeDirForeign, // a virtual port, and the runtime folder is another user's
};
NoDevice whyNoDevice(const QString &name, QString *where);

// A port list given by the user (the --ports option or the TX8_PORTS
// environment variable): comma-separated names (as candidates() gives them),
// absolute paths or network ports (see RemotePort). Spaces around an entry
// are ignored. The list replaces
// the candidates for the run; every entry still goes through devicePath()
// before it is opened, so the list can never reach more than a name can.
// Returns false with a one-line reason (English) when the list is empty or
// an entry is neither a plain name nor an absolute path.
bool parseList(const QString &text, QStringList *names, QString *error);

// A port on the network, named by URL as serial tools name them:
//   rfc2217://HOST:PORT  a serial port of a server that speaks the Telnet
//                        COM-PORT option (RFC 2217): rate and framing are set
//                        on the far port, and a purge purges it;
//   socket://HOST:PORT   raw TCP: the bytes pass unchanged, and the far rate
//                        is whatever the server was configured with.
// Either behind TLS, with the files gtlssh keeps in ~/.gtlssh:
//   rfc2217+tls://[USER@]HOST:PORT, socket+tls://...
//                        the server's certificate must be trusted; a client
//                        certificate is offered when there is one (for a
//                        server that asks for it);
//   rfc2217+certauth://[USER@]HOST:PORT, socket+certauth://...
//                        TLS, then the client logs in as USER (default: the
//                        login name) with its key and certificate.
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is a
// TCP port from 1 to 65535. Remote ports are reached only when named: they are
// never among the candidates.
struct RemotePort
{
    enum class Kind { Rfc2217, RawTcp };
    enum class Security { None, Tls, CertAuth };
    Kind kind = Kind::Rfc2217;
    Security security = Security::None;
    QString user; // as written; empty when the name gives none
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;
};

// A port's name taken apart once, and passed on along one command's path
// (the search, the line that opens it, the notes about it) so that no step
// reads the name again. The name stays as written: it is what the user is
// shown, and a local port's path is found from it when the port is opened,
// since its links may change in between.
struct PortAddress
{
    enum class Kind {
        Local,   // a name or path of a serial port on this machine
        Network, // one of the network forms above; network holds its parts
        Invalid, // a URL form that is none of them; error says why
    };
    QString name;
    Kind kind = Kind::Local;
    RemotePort network;
    QString error;

    bool isRemote() const { return kind != Kind::Local; }
    // A socket:// port (plain or behind TLS): the server fixes its rate.
    bool hasFixedRate() const { return kind == Kind::Network && network.kind == RemotePort::Kind::RawTcp; }
    // A network port whose bytes cross the network in clear.
    bool isPlainNetwork() const
    {
        return kind == Kind::Network && network.security == RemotePort::Security::None;
    }
};

PortAddress addressOf(const QString &name);

// True for a name in the URL form ("scheme://..."), valid or not.
bool isRemote(const QString &name);

// Takes a URL name apart. False with a one-line reason (English) when the
// name is not one of the forms above.
bool parseRemote(const QString &name, RemotePort *remote, QString *error = nullptr);

// True for a valid socket:// name (plain or behind TLS): a port whose rate
// the server fixes.
bool hasFixedRate(const QString &name);

// True for a valid network port name whose bytes cross the network in clear.
bool isPlainNetwork(const QString &name);

// The environment variable that does what --ports does.
extern const char *const PortsVariable;

// The candidates for this run: the --ports value when one was given,
// otherwise TX8_PORTS when it is set, otherwise candidates(). False with the
// reason (naming the option or the variable) when the given list is invalid.
bool runCandidates(bool optionSet, const QString &optionValue, QStringList *names, QString *error);

} // namespace PortNames
