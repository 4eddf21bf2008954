#include "RemoteLine.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <pthread.h>

#include "NetworkLibraries.h"
#include "TlsTrust.h"

#include <gensio/gensio.h>
#include <gensio/gensio_control.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/gensio_utils.h>
#include <gensio/sergensio.h>

namespace {

const qint64 NsPerMs = 1000000;

// What the library said in its log since the last open began: a failure it
// reports only as "see logs" gets its words from here.
std::mutex logMutex;
QString libraryLog;
const int LibraryLogChars = 400;

void keepLog(gensio_os_funcs *, gensio_log_levels, const char *format, va_list args)
{
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    const std::lock_guard<std::mutex> lock(logMutex);
    if (libraryLog.size() >= LibraryLogChars)
        return;
    if (!libraryLog.isEmpty())
        libraryLog += QLatin1String("; ");
    libraryLog += QString::fromLocal8Bit(line).trimmed();
    libraryLog.truncate(LibraryLogChars);
}

QString takeLibraryLog()
{
    const std::lock_guard<std::mutex> lock(logMutex);
    QString text;
    text.swap(libraryLog);
    return text;
}

// The library keeps a small record for each serial-port request that waits
// for the server's answer (who is told, and with what), and frees it with the
// answer. A request still unanswered when the connection closes (a server
// that turns us away during the set-up, one that never answers) goes with the
// connection, but its record is never freed. So the first allocation of each
// of our requests is noted, the library's own frees cross it off, and a
// closed connection frees what is left of its requests' records.
void *(*libraryZalloc)(gensio_os_funcs *, gensiods) = nullptr;
void (*libraryFree)(gensio_os_funcs *, void *) = nullptr;
std::mutex recordsMutex;
std::unordered_set<void *> openRecords;
// Set while one of our requests is being made on this thread: where its
// record goes.
thread_local std::vector<void *> *requestRecords = nullptr;
// The record is three pointers (the request's owner, whom to tell, and with
// what); the request's own entry in the connection is larger and is freed
// with the connection.
const gensiods RequestRecordBytes = 3 * sizeof(void *);

void *noteZalloc(gensio_os_funcs *o, gensiods size)
{
    void *data = libraryZalloc(o, size);
    if (data && requestRecords && size == RequestRecordBytes) {
        requestRecords->push_back(data);
        requestRecords = nullptr; // only the first: the record
        const std::lock_guard<std::mutex> lock(recordsMutex);
        openRecords.insert(data);
    }
    return data;
}

void noteFree(gensio_os_funcs *o, void *data)
{
    {
        const std::lock_guard<std::mutex> lock(recordsMutex);
        openRecords.erase(data);
    }
    libraryFree(o, data);
}

// The library's event loop, shared by every line of the process. Each line
// runs it only while it waits for its own events.
gensio_os_funcs *osFuncs()
{
    static gensio_os_funcs *funcs = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        if (gensio_default_os_hnd(0, &funcs) != 0) {
            funcs = nullptr;
            return;
        }
        // The library's own log lines would reach the user's terminal or the
        // system log; they are kept for the failure they explain instead.
        gensio_os_funcs_set_vlog(funcs, keepLog);
        gensio_set_log_mask(GENSIO_LOG_MASK_ALL);
        libraryZalloc = funcs->zalloc;
        libraryFree = funcs->free;
        funcs->zalloc = noteZalloc;
        funcs->free = noteFree;
    });
    return funcs;
}

gensio_time toGensioTime(qint64 ns)
{
    ns = std::max<qint64>(ns, 0);
    return gensio_time{ns / 1000000000LL, qint32(ns % 1000000000LL)};
}

unsigned int parityCode(Line::Parity p)
{
    switch (p) {
    case Line::Parity::Odd: return SERGENSIO_PARITY_ODD;
    case Line::Parity::Even: return SERGENSIO_PARITY_EVEN;
    case Line::Parity::Mark: return SERGENSIO_PARITY_MARK;
    case Line::Parity::Space: return SERGENSIO_PARITY_SPACE;
    case Line::Parity::None: break;
    }
    return SERGENSIO_PARITY_NONE;
}

// The library writes to its socket without MSG_NOSIGNAL: a server that has
// closed the connection would end the whole program with SIGPIPE. While a
// line is at work SIGPIPE is held back on this thread, and one that our own
// write raised meanwhile is taken away again; a SIGPIPE from anything else (a
// closed standard output) keeps its usual effect outside.
class BrokenPipeGuard
{
public:
    BrokenPipeGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
    }
    ~BrokenPipeGuard()
    {
        sigset_t pending;
        if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec none = {0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        if (m_blocked)
            pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard &) = delete;
    BrokenPipeGuard &operator=(const BrokenPipeGuard &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
    bool m_blocked = false;
};

bool isNameError(int err)
{
    return err == GE_NOTFOUND || (err >= GE_UNKNOWN_NAME_ERROR && err <= GE_NAME_NET_NOT_UP);
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(gensio_err_to_str(err));
}

// The address to connect to. The library's IPv6 sockets take IPv6 alone, so
// an IPv4 address written in IPv6's mapped form (::ffff:192.0.2.1) is
// reached by its IPv4 form, as the system would reach it.
QString connectHost(const QString &host)
{
    static const QLatin1String mapped("::ffff:");
    if (!host.startsWith(mapped, Qt::CaseInsensitive))
        return host;
    const QString v4 = host.mid(mapped.size());
    const QStringList parts = v4.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return host;
    for (const QString &part : parts) {
        bool ok = false;
        if (part.toUInt(&ok) > 255 || !ok)
            return host;
    }
    return v4;
}

} // namespace

RemoteLine::~RemoteLine()
{
    const BrokenPipeGuard guard;
    close();
}

bool RemoteLine::failGensio(int err)
{
    const QString words = serverText();
    const bool dropped = m_lost;
    close();
    if (!m_serverCertificate.isEmpty() && m_trust.verdict != TlsTrust::Check::Trusted) {
        QString text;
        const OpenFailure failure = TlsTrust::openFailure(m_trust, m_serverCertificate, &text);
        return failOpen(failure, text);
    }
    // Behind TLS, a server that ends the connection without a word once our
    // certificate has reached it has not accepted it (ser2net checks it only
    // then); one whose port is in use says so.
    const bool tls = m_remote.security != PortNames::RemotePort::Security::None;
    const bool certificateSeen = !m_serverCertificate.isEmpty();
    if (tls && (err == GE_AUTHREJECT || (certificateSeen && (err == GE_REMCLOSE || dropped) && words.isEmpty())))
        return failOpen(m_offersCertificate ? OpenFailure::CertRejected : OpenFailure::NoClientKey);
    // Something answered that is no TLS server (a plain port named with +tls).
    if (tls && !certificateSeen && (err == GE_PROTOERR || err == GE_COMMERR))
        return failOpen(OpenFailure::Other, QStringLiteral("the server does not speak TLS on this port"));
    if (isNameError(err))
        return failOpen(OpenFailure::NoHost, errorText(err));
    // Refused outright, or turned away during the set-up, as a server does
    // whose port is in use. The text is only ever the server's own words.
    if (err == GE_CONNREFUSE || err == GE_REMCLOSE || dropped)
        return failOpen(OpenFailure::Refused, words);
    if (err == GE_TIMEDOUT || err == GE_HOSTDOWN)
        return failOpen(OpenFailure::NoAnswer, errorText(err));
    // The library's code alone often only says to see its log: its log says
    // what happened.
    const QString log = takeLibraryLog();
    return failOpen(OpenFailure::Other, log.isEmpty() ? errorText(err) : errorText(err) + QLatin1String(": ") + log);
}

QString RemoteLine::lostReasonFor(int err) const
{
    // A server that asks for a client certificate checks it once the TLS
    // set-up is over, and on a raw port nothing else is waited for there: its
    // verdict comes as the end of the connection, before any byte.
    if (m_tlsDepth >= 0 && !m_everReceived && m_remote.kind == PortNames::RemotePort::Kind::RawTcp)
        return m_offersCertificate
            ? QStringLiteral("the server ended the TLS connection before it sent anything: "
                             "most likely it did not accept the client certificate")
            : QStringLiteral("the server ended the TLS connection before it sent anything: most likely it "
                             "wants a client certificate, and there is no key in ~/.gtlssh");
    return err == GE_REMCLOSE ? QStringLiteral("the server closed the connection") : errorText(err);
}

bool RemoteLine::prepare(const PortNames::PortAddress &address)
{
    close();
    clearFailure();
    m_serverCertificate.clear();
    m_trust = TlsTrust::Check();
    m_everReceived = false;
    m_tlsDepth = -1;
    m_offersCertificate = false;
    if (address.name.isEmpty())
        return failOpen(OpenFailure::NoName);
    if (address.kind != PortNames::PortAddress::Kind::Network) {
        QString error = address.error;
        if (error.isEmpty())
            PortNames::parseRemote(address.name, nullptr, &error); // says why it is no network port
        return failOpen(OpenFailure::Missing, error);
    }
    m_remote = address.network;
    if (!NetworkLibraries::networkLibraryLoads())
        return failOpen(OpenFailure::NetworkMissing);
    gensio_os_funcs *o = osFuncs();
    if (!o)
        return failOpen(OpenFailure::Other, QStringLiteral("the network library cannot start"));
    takeLibraryLog(); // what an earlier connection left there is not ours
    return true;
}

bool RemoteLine::openAddress(const PortNames::PortAddress &address)
{
    const BrokenPipeGuard guard;
    QString connection;
    if (!prepare(address) || !describeConnection(&connection))
        return false;
    QElapsedTimer clock;
    clock.start();
    const int err = connectTo(connection, &clock);
    if (err == GE_INTERRUPTED) {
        close();
        return failOpen(OpenFailure::GivenUp);
    }
    // The name service did not answer: the name cannot be resolved now.
    if (err == GE_RETRY && !m_io)
        return failOpen(OpenFailure::NoHost, errorText(err));
    if (err)
        return failGensio(err);
    gensio_set_read_callback_enable(m_io, true);

    m_settings = LineSettings();
    m_settings.baudRate = 38400;
    if (m_remote.kind == PortNames::RemotePort::Kind::Rfc2217) {
        m_control = gensio_to_sergensio(m_io);
        if (!m_control)
            return failGensio(GE_NOTSUP);
        // A server that speaks the COM-PORT option tells its port's rate when
        // asked; one that took the connection and says nothing is no serial
        // port server we can use.
        unsigned int baud = 0;
        const int left = int(ConnectTimeoutMs - clock.elapsed());
        const int asked = askServer(Baud, 0, std::max(left, 1), &baud, true);
        if (asked == GE_INTERRUPTED) {
            close();
            return failOpen(OpenFailure::GivenUp);
        }
        // Not answered in time, or the server declined the COM-PORT option
        // outright (it sends bytes of its own but speaks no RFC 2217).
        if (asked == GE_TIMEDOUT || asked == GE_NOTSUP) {
            close();
            return failOpen(OpenFailure::NoAnswer,
                            QStringLiteral("the server does not answer the serial port settings (RFC 2217)"));
        }
        if (asked)
            return failGensio(asked);
        if (baud > 0)
            m_settings.baudRate = qint32(baud);
    }
    return true;
}

bool RemoteLine::describeConnection(QString *connection)
{
    using Security = PortNames::RemotePort::Security;
    // The host has passed PortNames' checks: no commas or parentheses that the
    // library would read as more of its own syntax. Every write here is small
    // (a frame, a setting) and waits for its answer: held back until the one
    // before is acknowledged (Nagle), it would wait for the far system's
    // delayed acknowledgement, some 40 ms; so nodelay.
    const QString tcp = QStringLiteral("tcp(nodelay),%1,%2").arg(connectHost(m_remote.host)).arg(m_remote.port);
    const bool telnet = m_remote.kind == PortNames::RemotePort::Kind::Rfc2217;
    const QString top = telnet ? QStringLiteral("telnet(rfc2217),") : QString();
    m_tlsDepth = -1;
    if (m_remote.security == Security::None) {
        *connection = top + tcp;
        return true;
    }

    if (!NetworkLibraries::tlsModuleLoads(osFuncs()))
        return failOpen(OpenFailure::TlsMissing);
    TlsTrust::ClientKey key;
    const TlsTrust::KeySearch search = TlsTrust::findClientKey(m_remote.host, m_remote.port, &key);
    if (search == TlsTrust::KeySearch::Unsafe)
        return failOpen(OpenFailure::KeyUnsafe, key.keyPath);
    if (search == TlsTrust::KeySearch::None && m_remote.security == Security::CertAuth)
        return failOpen(OpenFailure::NoClientKey);
    // No certificate authority (CA= empty): the library's own check of the
    // server fails, and onServerCertificate() decides by the certificate
    // stored for this server alone.
    QStringList paths;
    if (search == TlsTrust::KeySearch::Found)
        paths << key.keyPath << key.certificatePath;
    // The paths go into the library's option syntax, which has no quoting
    // we could rely on.
    static const QString syntax = QStringLiteral(",()\"'\\");
    for (const QString &path : paths)
        for (const QChar c : path)
            if (syntax.contains(c) || c.unicode() < 0x20)
                return failOpen(OpenFailure::Other,
                                QStringLiteral("the path %1 has characters the network library cannot take").arg(path));
    m_offersCertificate = search == TlsTrust::KeySearch::Found;
    const QString keyOptions = m_offersCertificate
        ? QStringLiteral(",key=%1,cert=%2").arg(key.keyPath, key.certificatePath)
        : QString();

    if (m_remote.security == Security::Tls) {
        // The server's certificate is checked against the one trusted for
        // it; ours goes to a server that asks for one.
        *connection = top + QStringLiteral("ssl(CA=%1),").arg(keyOptions) + tcp;
        m_tlsDepth = telnet ? 1 : 0;
        return true;
    }
    const QString user = m_remote.user.isEmpty() ? TlsTrust::loginName() : m_remote.user;
    for (const QChar c : user)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('.')
            && c != QLatin1Char('-'))
            return failOpen(OpenFailure::Other,
                            QStringLiteral("the login name \"%1\" cannot be used: name the user in the port").arg(user));
    *connection = top + QStringLiteral("certauth(username=%1%2),ssl(CA=),").arg(user, keyOptions) + tcp;
    m_tlsDepth = telnet ? 2 : 1;
    return true;
}

int RemoteLine::connectTo(const QString &connection, QElapsedTimer *clock)
{
    gensio_os_funcs *o = osFuncs();
    int err = str_to_gensio(connection.toUtf8().constData(), o, &RemoteLine::onEvent, this, &m_io);
    if (err) {
        m_io = nullptr;
        return err;
    }
    m_openDone = false;
    m_openError = 0;
    err = gensio_open(m_io, &RemoteLine::onOpenDone, this);
    if (err)
        return err;
    // The wait asks the caller's patience at every step, so that a user's
    // stop ends it at once (GE_INTERRUPTED).
    while (!m_openDone) {
        const qint64 left = qint64(ConnectTimeoutMs) * NsPerMs - clock->nsecsElapsed();
        if (left <= 0)
            break;
        if (givesUp())
            return GE_INTERRUPTED;
        waitNs(std::min(left, qint64(PatienceStepMs) * NsPerMs));
    }
    if (!m_openDone)
        return GE_TIMEDOUT;
    return m_openError;
}

int RemoteLine::onServerCertificate(gensio *io, int /*verifyError*/)
{
    if (m_tlsDepth < 0 || !m_serverCertificate.isEmpty())
        return GE_NOTSUP;
    // The library says how long the certificate is when the buffer is too
    // short for it: a certificate with many names is longer than most.
    QByteArray pem(16384, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        gensiods length = gensiods(pem.size());
        if (gensio_control(io, m_tlsDepth, GENSIO_CONTROL_GET, GENSIO_CONTROL_CERT, pem.data(), &length) != 0)
            break;
        if (length < gensiods(pem.size())) {
            m_serverCertificate = pem.left(qsizetype(length));
            break;
        }
        pem = QByteArray(qsizetype(length) + 1, '\0');
    }
    // The library's own check says only whether the certificate chains to
    // an authority, and there is none: whether it is the certificate
    // trusted for this server is ours to say.
    m_trust = TlsTrust::checkServer(m_remote.host, m_remote.port, m_serverCertificate);
    // Not trusted: the connection ends here, before the layers above (the
    // login, the Telnet options, the frames) send anything.
    return m_trust.verdict == TlsTrust::Check::Trusted && !m_fetchingCertificate ? 0 : GE_AUTHREJECT;
}

bool RemoteLine::fetchServerCertificate(const PortNames::PortAddress &address, QByteArray *pem,
                                        TlsTrust::Check *check)
{
    const BrokenPipeGuard guard;
    if (!prepare(address))
        return false;
    if (m_remote.security == PortNames::RemotePort::Security::None)
        return failOpen(OpenFailure::Other, QStringLiteral("%1 is not behind TLS").arg(address.name));
    if (!NetworkLibraries::tlsModuleLoads(osFuncs()))
        return failOpen(OpenFailure::TlsMissing);
    m_tlsDepth = 0;
    // TLS alone: the certificate comes with its first answer, and the
    // connection ends there whatever it is worth.
    m_fetchingCertificate = true;
    QElapsedTimer clock;
    clock.start();
    const int err = connectTo(QStringLiteral("ssl(CA=),tcp(nodelay),%1,%2").arg(connectHost(m_remote.host)).arg(m_remote.port),
                              &clock);
    m_fetchingCertificate = false;
    const QByteArray shown = m_serverCertificate;
    const TlsTrust::Check verdict = m_trust;
    if (shown.isEmpty()) {
        if (err)
            return failGensio(err);
        close();
        return failOpen(OpenFailure::Other, QStringLiteral("the server showed no certificate"));
    }
    close();
    *pem = shown;
    *check = verdict;
    return true;
}

void RemoteLine::freeLeftRecords()
{
    const std::lock_guard<std::mutex> lock(recordsMutex);
    for (void *record : m_requestRecords) {
        if (openRecords.erase(record))
            libraryFree(osFuncs(), record);
    }
    m_requestRecords.clear();
}

void RemoteLine::close()
{
    const BrokenPipeGuard guard;
    m_control = nullptr; // part of the connection
    m_farKnown = false;
    m_purgeAnswers = true;
    if (m_io) {
        m_closeDone = false;
        if (gensio_close(m_io, &RemoteLine::onCloseDone, this) == 0) {
            QElapsedTimer clock;
            clock.start();
            while (!m_closeDone) {
                const qint64 left = qint64(ControlTimeoutMs) * NsPerMs - clock.nsecsElapsed();
                if (left <= 0 || !waitNs(left))
                    break;
            }
        }
        gensio_free(m_io);
        m_io = nullptr;
        // A closed connection answers nothing more: the records of its
        // unanswered requests are ours to free. One that did not close in
        // time may still answer, and keeps them.
        if (m_closeDone)
            freeLeftRecords();
        else
            m_requestRecords.clear();
    }
    m_received.clear();
    m_lost = false;
    m_lostReason.clear();
}

bool RemoteLine::isOpen() const
{
    return m_io && !m_lost;
}

qintptr RemoteLine::handle() const
{
    return isOpen() ? 0 : -1;
}

qint64 RemoteLine::bufferedBytes() const
{
    return isOpen() ? m_received.size() : 0;
}

int RemoteLine::onEvent(gensio *io, void *user, int event, int err, unsigned char *buf, gensiods *len,
                        const char *const *)
{
    auto *self = static_cast<RemoteLine *>(user);
    switch (event) {
    case GENSIO_EVENT_POSTCERT_VERIFY:
        return self->onServerCertificate(io, err);
    case GENSIO_EVENT_READ:
        if (err) {
            self->m_lost = true;
            self->m_lostReason = self->lostReasonFor(err);
            gensio_set_read_callback_enable(self->m_io, false);
        } else {
            self->m_everReceived = self->m_everReceived || *len > 0;
            // Beyond our buffer, bytes are dropped as the purge would drop
            // them: no exchange reads that far.
            const qint64 room = ReadBufferBytes - self->m_received.size();
            if (room > 0)
                self->m_received.append(reinterpret_cast<const char *>(buf), int(std::min<qint64>(room, qint64(*len))));
        }
        return 0;
    case GENSIO_EVENT_WRITE_READY:
        gensio_set_write_callback_enable(self->m_io, false);
        return 0;
    case GENSIO_EVENT_SER_FLUSH:
        self->m_purgeAnswered = true;
        return 0;
    default:
        return GE_NOTSUP; // modem and line state reports: not needed here
    }
}

void RemoteLine::onOpenDone(gensio *, int err, void *user)
{
    auto *self = static_cast<RemoteLine *>(user);
    self->m_openDone = true;
    self->m_openError = err;
}

void RemoteLine::onCloseDone(gensio *, void *user)
{
    auto *self = static_cast<RemoteLine *>(user);
    self->m_closeDone = true;
}

template <int S>
void RemoteLine::onAnswer(sergensio *, int err, unsigned int value, void *user)
{
    auto *self = static_cast<RemoteLine *>(user);
    self->m_answers[S] = Answer{true, err, value};
}

int RemoteLine::askServer(Setting setting, unsigned int value, int timeoutMs, unsigned int *now, bool patient)
{
    const int err = sendRequest(setting, value);
    if (err)
        return err;
    QElapsedTimer clock;
    clock.start();
    return awaitAnswer(setting, clock, timeoutMs, now, patient);
}

int RemoteLine::sendRequest(Setting setting, unsigned int value)
{
    if (!isOpen() || !m_control)
        return GE_NOTREADY;
    // One answer slot per setting: a late answer can only land where the
    // same setting is asked. A setting that is not answered in time fails the
    // line's configuration, and the connection is closed.
    m_answers[setting] = Answer();
    requestRecords = &m_requestRecords;
    int err = GE_NOTSUP;
    switch (setting) {
    case Baud: err = sergensio_baud(m_control, value, &RemoteLine::onAnswer<Baud>, this); break;
    case DataSize: err = sergensio_datasize(m_control, value, &RemoteLine::onAnswer<DataSize>, this); break;
    case Parity: err = sergensio_parity(m_control, value, &RemoteLine::onAnswer<Parity>, this); break;
    case StopBits: err = sergensio_stopbits(m_control, value, &RemoteLine::onAnswer<StopBits>, this); break;
    case FlowControl:
        err = sergensio_flowcontrol(m_control, value, &RemoteLine::onAnswer<FlowControl>, this);
        break;
    case SettingCount: break;
    }
    requestRecords = nullptr;
    return err;
}

int RemoteLine::awaitAnswer(Setting setting, const QElapsedTimer &clock, int timeoutMs, unsigned int *now,
                            bool patient)
{
    while (!m_answers[setting].done) {
        if (m_lost)
            return GE_REMCLOSE;
        const qint64 left = qint64(timeoutMs) * NsPerMs - clock.nsecsElapsed();
        if (left <= 0)
            return GE_TIMEDOUT;
        if (patient && givesUp())
            return GE_INTERRUPTED;
        waitNs(patient ? std::min(left, qint64(PatienceStepMs) * NsPerMs) : left);
    }
    *now = m_answers[setting].value;
    return m_answers[setting].error;
}

QString RemoteLine::serverText() const
{
    QString text;
    for (const char c : m_received) {
        if (c == '\r' || c == '\n') {
            if (!text.isEmpty())
                break;
            continue;
        }
        if (c < ' ' || c > '~')
            return QString(); // not a line of text: no words to show
        text += QLatin1Char(c);
    }
    return text.trimmed();
}

bool RemoteLine::waitNs(qint64 timeoutNs)
{
    // One round of the library's loop: it handles what is ready, or what
    // becomes ready within the time. The library's own wait would go on
    // handling events for as long as they come, past any deadline (a server
    // that sends nothing but Telnet commands keeps it busy for ever), so
    // every caller keeps its own clock and comes back here while time is left.
    gensio_time timeout = toGensioTime(timeoutNs);
    return gensio_os_funcs_service(osFuncs(), &timeout) == 0;
}

void RemoteLine::takePending()
{
    gensio_time none = {0, 0};
    // Each round handles what is ready now; stop when a round finds nothing.
    for (int i = 0; i < 16; ++i) {
        const qsizetype before = m_received.size();
        gensio_os_funcs_service(osFuncs(), &none);
        none = {0, 0};
        if (m_received.size() == before)
            break;
    }
}

bool RemoteLine::setLineSettings(const LineSettings &s)
{
    const BrokenPipeGuard guard;
    if (!isOpen() || s.baudRate <= 0 || s.byteSize < 5 || s.byteSize > 8)
        return false;
    if (!m_control) {
        m_settings = s; // the server's rate stands; the time-outs follow ours
        return true;
    }
    // The far port keeps what it was given for as long as the connection
    // lasts: only what changes is sent again. What is sent goes at once, and
    // the answers are awaited together, one round trip for all.
    const struct
    {
        Setting setting;
        unsigned int value;
        bool changed;
    } wanted[] = {
        {Baud, unsigned(s.baudRate), !m_farKnown || s.baudRate != m_settings.baudRate},
        {DataSize, unsigned(s.byteSize), !m_farKnown || s.byteSize != m_settings.byteSize},
        {Parity, parityCode(s.parity), !m_farKnown || s.parity != m_settings.parity},
        {StopBits, s.oneStopBit ? 1u : 2u, !m_farKnown || s.oneStopBit != m_settings.oneStopBit},
        {FlowControl, SERGENSIO_FLOWCONTROL_NONE, !m_farKnown},
    };
    for (const auto &w : wanted)
        if (w.changed && sendRequest(w.setting, w.value) != 0)
            return false;
    QElapsedTimer clock;
    clock.start();
    // Each answer carries the setting the far port now has: a server that
    // could not take ours says so there.
    for (const auto &w : wanted) {
        unsigned int now = 0;
        if (w.changed && (awaitAnswer(w.setting, clock, ControlTimeoutMs, &now) != 0 || now != w.value)) {
            m_farKnown = false;
            return false;
        }
    }
    if (!m_farKnown || s.dtrOn != m_settings.dtrOn || s.rtsOn != m_settings.rtsOn)
        setModemLines(s.dtrOn, s.rtsOn);
    m_settings = s;
    m_farKnown = true;
    return isOpen();
}

// A far port without modem lines (a pseudo-terminal) cannot carry DTR and
// RTS, and that does not make it unusable, as on a local line. So the lines
// are asked for without waiting for an answer: a server that can set them
// does, and one that cannot (ser2net in front of a pseudo-terminal never
// answers) costs no time. A request left waiting for an answer would also
// stay allocated in the library after the connection closes.
void RemoteLine::setModemLines(bool dtrOn, bool rtsOn)
{
    sergensio_dtr(m_control, dtrOn ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, nullptr, nullptr);
    sergensio_rts(m_control, rtsOn ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, nullptr, nullptr);
}

bool RemoteLine::purge()
{
    const BrokenPipeGuard guard;
    if (!isOpen())
        return false;
    takePending();
    m_received.clear();
    if (m_control) {
        // The far port drops what waits in its buffers before it handles the
        // bytes that follow on the connection.
        m_purgeAnswered = false;
        if (sergensio_flush(m_control, SERGENSIO_FLUSH_RCV_XMIT_BUFFERS) != 0)
            return false;
        // The server answers the purge. The frame goes after that answer
        // has come, and so carries our acknowledgement of it: a server that
        // holds back small writes (Nagle, ser2net's default) would otherwise
        // hold the reply until our delayed acknowledgement, some 40 ms. A
        // server that does not answer in time is not waited for again on
        // this connection.
        if (m_purgeAnswers) {
            QElapsedTimer clock;
            clock.start();
            while (!m_purgeAnswered && !m_lost) {
                const qint64 left = qint64(PurgeAnswerMs) * NsPerMs - clock.nsecsElapsed();
                if (left <= 0)
                    break;
                waitNs(left);
            }
            m_purgeAnswers = m_purgeAnswered;
        }
    }
    return isOpen();
}

qint64 RemoteLine::writeSome(const char *data, qint64 size)
{
    const BrokenPipeGuard guard;
    gensiods count = 0;
    const int err = gensio_write(m_io, &count, data, gensiods(size), nullptr);
    if (err) {
        // A connection that cannot take a write is gone for good.
        m_lost = true;
        m_lostReason = lostReasonFor(err);
        return -1;
    }
    return qint64(count);
}

bool RemoteLine::waitWritable(qint64 timeNs)
{
    if (timeNs <= 0)
        return false;
    const BrokenPipeGuard guard;
    gensio_set_write_callback_enable(m_io, true);
    waitNs(timeNs);
    return isOpen();
}

qint64 RemoteLine::takeReceived(QByteArray &into, qint64 maxBytes)
{
    const qsizetype take = qsizetype(std::min<qint64>(maxBytes, m_received.size()));
    if (take <= 0)
        return 0;
    into += m_received.left(take);
    m_received.remove(0, take);
    return take;
}

bool RemoteLine::waitReadable(qint64 timeNs)
{
    // A connection that drops meanwhile is seen by the read through isOpen(),
    // once it has taken what came before the end.
    const BrokenPipeGuard guard;
    waitNs(timeNs);
    return true;
}
