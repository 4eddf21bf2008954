#include "RemoteLine.h"

#include <QElapsedTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "NetworkLibraries.h"
#include "TlsTrust.h"

#include <gensio/gensio.h>
#include <gensio/gensio_control.h>
#include <gensio/gensio_err.h>
#include <gensio/sergensio.h>

using NetworkRuntime::BrokenPipeGuard;

namespace {

const qint64 NsPerMs = 1000000;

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

// The address of a connection is looked up while the library makes the
// connection's description, and the look-up opens descriptors of its own for
// that moment (the resolver's sockets). Lines opened all at once, as an
// inventory opens them, would need them all at once; these slots let only a
// few look up at a time, so that a line costs only its socket and its loop
// beyond (see the inventory's reckoning of descriptors).
class LookupSlots
{
public:
    static constexpr int Count = 8;

    class Held
    {
    public:
        Held()
        {
            std::unique_lock<std::mutex> lock(mutex());
            freed().wait(lock, [] { return taken() < Count; });
            ++taken();
        }
        ~Held()
        {
            {
                const std::lock_guard<std::mutex> lock(mutex());
                --taken();
            }
            freed().notify_one();
        }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
    };

private:
    // Never destroyed: threads may still look up while the program ends.
    static std::mutex &mutex()
    {
        static std::mutex *const m = new std::mutex;
        return *m;
    }
    static std::condition_variable &freed()
    {
        static std::condition_variable *const c = new std::condition_variable;
        return *c;
    }
    static int &taken()
    {
        static int count = 0;
        return count;
    }
};

} // namespace

RemoteLine::~RemoteLine()
{
    const BrokenPipeGuard guard;
    close();
}

ConnectionPlan::FailureFacts RemoteLine::failureFacts(int err) const
{
    ConnectionPlan::FailureFacts facts;
    facts.error = err;
    facts.connectionMade = m_io != nullptr;
    facts.tls = m_remote.security != PortNames::RemotePort::Security::None;
    facts.certificateSeen = !m_serverCertificate.isEmpty();
    facts.serverTrusted = m_trust.verdict == TlsTrust::Check::Trusted;
    if (facts.certificateSeen && !facts.serverTrusted)
        facts.untrustedCause = TlsTrust::openFailure(m_trust, m_serverCertificate, &facts.untrustedText);
    facts.dropped = m_lost;
    facts.offersCertificate = m_plan.offersCertificate;
    facts.serverWords = serverText();
    facts.errorText = NetworkRuntime::errorText(err);
    return facts;
}

bool RemoteLine::failGensio(int err)
{
    ConnectionPlan::FailureFacts facts = failureFacts(err);
    close();
    facts.libraryLog = NetworkRuntime::takeLog();
    const ConnectionPlan::Failure failure = ConnectionPlan::openFailure(facts);
    return failOpen(failure.failure, failure.text);
}

bool RemoteLine::failSerialPort(int err)
{
    ConnectionPlan::FailureFacts facts = failureFacts(err);
    close();
    facts.libraryLog = NetworkRuntime::takeLog();
    const ConnectionPlan::Failure failure = ConnectionPlan::serialPortFailure(facts);
    return failOpen(failure.failure, failure.text);
}

QString RemoteLine::lostReasonFor(int err) const
{
    ConnectionPlan::LostFacts facts;
    facts.error = err;
    facts.tls = m_tlsDepth >= 0;
    facts.rawTcp = m_remote.kind == PortNames::RemotePort::Kind::RawTcp;
    facts.everReceived = m_everReceived;
    facts.offersCertificate = m_plan.offersCertificate;
    facts.errorText = NetworkRuntime::errorText(err);
    return ConnectionPlan::lostReason(facts);
}

bool RemoteLine::prepare(const PortNames::PortAddress &address)
{
    close();
    clearFailure();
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
    // The line waits on its thread's loop (see NetworkRuntime::Loop).
    m_loop = NetworkRuntime::Loop::ofThisThread();
    if (!m_loop)
        return failOpen(OpenFailure::Other, QStringLiteral("the network library cannot start"));
    NetworkRuntime::takeLog(); // what an earlier connection left there is not ours
    return true;
}

bool RemoteLine::openAddress(const PortNames::PortAddress &address)
{
    const BrokenPipeGuard guard;
    if (!prepare(address))
        return false;
    ConnectionPlan::Credentials credentials;
    if (m_remote.security != PortNames::RemotePort::Security::None) {
        if (!NetworkLibraries::tlsModuleLoads(m_loop.funcs()))
            return failOpen(OpenFailure::TlsMissing);
        credentials.keySearch = TlsTrust::findClientKey(m_remote.host, m_remote.port, &credentials.key);
        credentials.loginName = TlsTrust::loginName();
    }
    m_plan = ConnectionPlan::forPort(m_remote, credentials);
    if (!m_plan.ok())
        return failOpen(m_plan.failure, m_plan.failureText);
    m_tlsDepth = m_plan.tlsDepth;
    QElapsedTimer clock;
    clock.start();
    const int err = connectTo(m_plan.stack, &clock);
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
        const int asked = askFarRate(clock, &baud);
        if (asked)
            return failSerialPort(asked);
        if (baud > 0)
            m_settings.baudRate = qint32(baud);
    }
    return true;
}

int RemoteLine::connectTo(const QString &connection, QElapsedTimer *clock)
{
    gensio_os_funcs *o = m_loop.funcs();
    int err = 0;
    {
        const LookupSlots::Held slot;
        err = str_to_gensio(connection.toUtf8().constData(), o, &RemoteLine::onEvent, this, &m_io);
    }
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
    // The library's own check (verifyError) says only whether the
    // certificate chains to an authority, and there is none: whether it is
    // the certificate trusted for this server is ours to say.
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
    if (!NetworkLibraries::tlsModuleLoads(m_loop.funcs()))
        return failOpen(OpenFailure::TlsMissing);
    m_plan = ConnectionPlan::forCertificate(m_remote);
    m_tlsDepth = m_plan.tlsDepth;
    // The connection ends with the certificate, whatever it is worth.
    m_fetchingCertificate = true;
    QElapsedTimer clock;
    clock.start();
    const int err = connectTo(m_plan.stack, &clock);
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

void RemoteLine::close()
{
    const BrokenPipeGuard guard;
    if (m_io) {
        m_control = nullptr; // part of the connection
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
            m_requestRecords.freeLeft(m_loop);
        else
            m_requestRecords.forget();
    }
    forgetConnection();
}

void RemoteLine::forgetConnection()
{
    m_plan = ConnectionPlan::Plan();
    m_control = nullptr;
    std::fill(std::begin(m_answers), std::end(m_answers), Answer());
    m_farKnown = false;
    m_modemLinesPending = 0;
    m_modemLineRounds = 0;
    m_signatureAsked = false;
    m_signatureAnswered = false;
    m_purgeAnswers = true;
    m_purgeAnswered = false;
    m_received.clear();
    m_openDone = false;
    m_openError = 0;
    m_closeDone = false;
    m_lost = false;
    m_lostReason.clear();
    m_everReceived = false;
    m_tlsDepth = -1;
    m_serverCertificate.clear();
    m_trust = TlsTrust::Check();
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
    const NetworkRuntime::RequestRecords::Noting noting(m_requestRecords);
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

int RemoteLine::askFarRate(const QElapsedTimer &connectClock, unsigned int *baud)
{
    // A server that offers the COM-PORT option itself (IAC WILL COM-PORT,
    // as pyserial's RFC 2217 server does) has that offer refused by the
    // library, which then counts the option as declined until the server's
    // DO for our own offer arrives, a moment later. So a declined question
    // is asked again while that DO may still come: for the control
    // time-out, within the connect time. A server that declines for good (a
    // plain Telnet one) is told apart only by that time.
    QElapsedTimer declined;
    for (;;) {
        const int left = int(ConnectTimeoutMs - connectClock.elapsed());
        const int err = askServer(Baud, 0, std::max(left, 1), baud, true);
        if (err != GE_NOTSUP)
            return err;
        if (!declined.isValid())
            declined.start();
        if (declined.elapsed() >= ControlTimeoutMs || connectClock.elapsed() >= ConnectTimeoutMs)
            return GE_NOTSUP;
        if (m_lost)
            return GE_REMCLOSE;
        if (givesUp())
            return GE_INTERRUPTED;
        waitNs(qint64(std::min<qint64>(PatienceStepMs, ControlTimeoutMs - declined.elapsed())) * NsPerMs);
    }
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
    return m_loop.serviceFor(timeoutNs);
}

bool RemoteLine::waitForAnswer(const bool &answered, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!answered && !m_lost) {
        const qint64 left = qint64(timeoutMs) * NsPerMs - clock.nsecsElapsed();
        if (left <= 0)
            break;
        waitNs(left);
    }
    return answered;
}

void RemoteLine::takePending()
{
    // Each round handles what is ready now; stop when a round finds nothing.
    for (int i = 0; i < 16; ++i) {
        const qsizetype before = m_received.size();
        m_loop.serviceFor(0);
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
// does, and one that cannot (ser2net in front of a pseudo-terminal, or of a
// port whose driver ignores them, never answers) costs no time. Their
// answers, or the library's time-out of them (5 s), are counted all the
// same: see setsRateWhileOpen().
void RemoteLine::setModemLines(bool dtrOn, bool rtsOn)
{
    ++m_modemLineRounds;
    {
        const NetworkRuntime::RequestRecords::Noting noting(m_requestRecords);
        if (sergensio_dtr(m_control, dtrOn ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, &RemoteLine::onModemLineAnswer,
                          this)
            == 0)
            ++m_modemLinesPending;
    }
    const NetworkRuntime::RequestRecords::Noting noting(m_requestRecords);
    if (sergensio_rts(m_control, rtsOn ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, &RemoteLine::onModemLineAnswer, this)
        == 0)
        ++m_modemLinesPending;
}

void RemoteLine::onModemLineAnswer(sergensio *, int, unsigned int, void *user)
{
    auto *self = static_cast<RemoteLine *>(user);
    if (self->m_modemLinesPending > 0)
        --self->m_modemLinesPending;
}

void RemoteLine::onSignatureAnswer(sergensio *, int err, const char *, unsigned int, void *user)
{
    auto *self = static_cast<RemoteLine *>(user);
    if (err == 0)
        self->m_signatureAnswered = true;
}

bool RemoteLine::setsRateWhileOpen()
{
    const BrokenPipeGuard guard;
    if (!isOpen() || !m_control)
        return false;
    if (m_modemLinesPending == 0)
        return true;
    // The library hands a setting's answer to the oldest request still
    // waiting whose range of values it falls outside, whatever that
    // request's setting: a modem line's request left unanswered would take
    // the next rate's answer, and the rate would seem refused.
    //
    // So the server's signature is asked for, once more than there are
    // such requests: each answer goes to the oldest of them, all of whose
    // values it falls outside, and takes the place of the modem line's
    // answer that never comes; the one left over is answered as itself. A
    // server answers in order, so once that answer is here every answer to
    // the modem lines that was coming has come, and none of their requests
    // is left to take a rate's answer. (A library that matches answers by
    // their setting answers every signature as itself, and leaves the modem
    // lines' requests alone, which then take nothing either.) A signature's
    // request takes only a signature's answer, which nothing else asks for.
    //
    // That holds for the first round of modem lines of a connection only: a
    // signature's request left from it could take a later round's answer.
    // A server that does not answer within the purge's bound is not asked
    // again, and the rate goes on a new connection.
    if (m_modemLineRounds != 1)
        return false;
    if (!m_signatureAsked) {
        m_signatureAsked = true;
        for (int i = 0; i <= m_modemLinesPending; ++i) {
            const NetworkRuntime::RequestRecords::Noting noting(m_requestRecords);
            if (sergensio_signature(m_control, nullptr, 0, &RemoteLine::onSignatureAnswer, this) != 0)
                return false;
        }
        waitForAnswer(m_signatureAnswered, PurgeAnswerMs);
    }
    return m_signatureAnswered && isOpen();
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
        if (m_purgeAnswers)
            m_purgeAnswers = waitForAnswer(m_purgeAnswered, PurgeAnswerMs);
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
