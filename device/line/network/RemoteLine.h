#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <vector>

#include "ConnectionPlan.h"
#include "Line.h"
#include "NetworkRuntime.h"
#include "PortNames.h"
#include "TlsTrust.h"

struct gensio;
struct sergensio;

// A serial port on the network (see PortNames::RemotePort): the port of a
// serial device server or of ser2net, reached over TCP. An rfc2217:// port
// takes its rate and framing to the far port and purges the far buffers; a
// socket:// port is a plain byte stream whose rate the server fixes.
//
// The network adds what a local line does not have: the connection itself,
// the server's answers to line settings, and a reply that may reach us in
// pieces. Every wait here is bounded. A line is used from one thread.
class RemoteLine : public Line
{
public:
    // The connection, and the server's answer to the first query of its port,
    // must come within this.
    static const int ConnectTimeoutMs = 3000;
    // Each line setting must be acknowledged within this.
    static const int ControlTimeoutMs = 1000;
    // The shortest pause after a received byte that ends a read. A reply that
    // leaves the device in one piece may come off the network in several:
    // the server gathers the bytes of its port for a few character times
    // before it sends them (ser2net waits up to 20 ms by default), and the
    // network adds its own jitter. A local line keeps the exact interval.
    static const int IntervalFloorMs = 50;
    // Once the bytes make a whole frame, the read ends after the short guard
    // of Line: ser2net gathers two character times (at least 1 ms) before it
    // sends, so a byte that follows the frame on the wire comes within it.
    // How long a purge waits for the server's answer before the frame goes
    // (see purge()), and a further rate for the server's signature (see
    // setsRateWhileOpen()).
    static const int PurgeAnswerMs = 50;
    // The most that waits in our own buffer between exchanges.
    static const qint64 ReadBufferBytes = 4096;

    RemoteLine() = default;
    ~RemoteLine() override;

    void close() override;
    bool isOpen() const override;
    // A network port has no system handle to lend: 0 while open, -1 closed.
    qintptr handle() const override;
    qint64 bufferedBytes() const override;

    // On an rfc2217:// port the far port takes the rate, data bits, parity
    // and stop bits, each acknowledged by the server; DTR and RTS are asked
    // for, and a server that does not control them is not held against the
    // line. On a socket:// port nothing leaves: the rate is the server's.
    bool setLineSettings(const LineSettings &s) override;
    // An rfc2217:// connection: the server sets the far port's rate on it,
    // once no request for the modem lines is left to take the rate's answer
    // (see the .cpp); clearing them away costs one round trip at most once
    // a connection.
    bool setsRateWhileOpen() override;

    bool purge() override;

    // Whether the server fixes the rate (socket://).
    bool fixedRate() const { return m_remote.kind == PortNames::RemotePort::Kind::RawTcp; }
    QString lostReason() const override { return m_lostReason; }

    // For a port behind TLS: connects only as far as the server's
    // certificate and closes again, so that the user can decide whether to
    // trust it; nothing else is sent. True when the server showed one (PEM),
    // with what it is worth now; false with openFailure() set.
    bool fetchServerCertificate(const PortNames::PortAddress &address, QByteArray *pem, TlsTrust::Check *check);

protected:
    bool openAddress(const PortNames::PortAddress &address) override;
    // A reply may come in pieces: the interval is never shorter than the
    // floor, and a whole frame ends the read after a short guard.
    ReadPacing readPacing() const override { return ReadPacing{IntervalFloorMs, true}; }
    qint64 takeReceived(QByteArray &into, qint64 maxBytes) override;
    bool waitReadable(qint64 waitNs) override;
    qint64 writeSome(const char *data, qint64 size) override;
    bool waitWritable(qint64 waitNs) override;
    // The network must take the whole frame within the control time-out.
    qint64 writeBudgetNs(int) const override { return qint64(ControlTimeoutMs) * 1000000; }

private:
    static int onEvent(gensio *io, void *user, int event, int err, unsigned char *buf,
                       unsigned long *len, const char *const *auxdata);
    static void onOpenDone(gensio *io, int err, void *user);
    static void onCloseDone(gensio *io, void *user);

    // The settings of the far port that the server acknowledges, each with
    // the value it now has.
    enum Setting { Baud, DataSize, Parity, StopBits, FlowControl, SettingCount };
    struct Answer
    {
        bool done = false;
        int error = 0;
        unsigned int value = 0;
    };
    template <int S>
    static void onAnswer(sergensio *sio, int err, unsigned int value, void *user);
    // Asks the server for a setting (0: only its current value) and waits for
    // the answer: 0 with the value the far port now has, or the library's
    // error (a time-out, or the connection that dropped meanwhile).
    // A patient wait asks givesUp() on the way, and ends with GE_INTERRUPTED
    // when it is given up.
    int askServer(Setting setting, unsigned int value, int timeoutMs, unsigned int *now, bool patient = false);
    // The two halves of askServer, so that several requests can be on their
    // way at once. The clock counts from the first request.
    int sendRequest(Setting setting, unsigned int value);
    int awaitAnswer(Setting setting, const QElapsedTimer &clock, int timeoutMs, unsigned int *now,
                    bool patient = false);
    // Asks the far port's rate as the first question of a connection: 0
    // with the rate, GE_NOTSUP when the server declines the COM-PORT option,
    // or the library's error.
    int askFarRate(const QElapsedTimer &connectClock, unsigned int *baud);
    // The server's own words, when it closed the connection with a line of
    // text (ser2net: "Port already in use").
    QString serverText() const;

    // Closes what is open and fails the open with what the library's error
    // means for this connection (see ConnectionPlan).
    bool failGensio(int err);
    bool failSerialPort(int err);
    ConnectionPlan::FailureFacts failureFacts(int err) const;
    // Why the connection stopped working, for the library's error.
    QString lostReasonFor(int err) const;
    // Forgets the last connection and takes the port's name apart. False
    // (with the failure set) for a name that is no network port.
    bool prepare(const PortNames::PortAddress &address);
    // Creates and opens the connection, waiting at most the connect time.
    // 0, or the library's error.
    int connectTo(const QString &connection, QElapsedTimer *clock);
    // The server has shown its certificate: keeps it, compares it with the
    // one trusted for this server, and refuses the connection when it is not
    // that one, before anything more is sent.
    int onServerCertificate(gensio *io, int verifyError);
    // Handles the connection's events that are ready or come within
    // timeoutNs, and returns: false when nothing came. Callers loop on their
    // own clock.
    bool waitNs(qint64 timeoutNs);
    // Handles the connection's events until an answer sets answered, the
    // connection is lost or timeoutMs pass; returns whether it came.
    bool waitForAnswer(const bool &answered, int timeoutMs);
    // Takes in whatever the network has already delivered, without waiting.
    void takePending();
    void setModemLines(bool dtrOn, bool rtsOn);
    static void onModemLineAnswer(sergensio *sio, int err, unsigned int value, void *user);
    static void onSignatureAnswer(sergensio *sio, int err, const char *signature, unsigned int length, void *user);
    // Back to no connection: everything below is per connection.
    void forgetConnection();

    PortNames::RemotePort m_remote;
    ConnectionPlan::Plan m_plan;
    // The loop of the thread that opened the line: its connection's events
    // come there.
    NetworkRuntime::Loop m_loop;
    gensio *m_io = nullptr;
    sergensio *m_control = nullptr; // the COM-PORT side of an rfc2217:// connection
    Answer m_answers[SettingCount];
    // Our requests' records in the library (see NetworkRuntime).
    NetworkRuntime::RequestRecords m_requestRecords;
    // Whether the far port has m_settings: set once per connection.
    bool m_farKnown = false;
    // The modem lines' requests still waiting for the server's answer.
    int m_modemLinesPending = 0;
    // How many times the modem lines were asked for on this connection,
    // whether the server's signature was asked for since, and whether it
    // has answered (see setsRateWhileOpen()).
    int m_modemLineRounds = 0;
    bool m_signatureAsked = false;
    bool m_signatureAnswered = false;
    // Whether the server answers purges (until one goes unanswered), and
    // whether it has answered the last.
    bool m_purgeAnswers = true;
    bool m_purgeAnswered = false;
    QByteArray m_received;
    bool m_openDone = false;
    int m_openError = 0;
    bool m_closeDone = false;
    bool m_lost = false;
    QString m_lostReason;
    bool m_everReceived = false;
    // TLS: how many layers lie above the TLS one (-1: none), the server's
    // certificate as it showed it, and what it is worth.
    int m_tlsDepth = -1;
    QByteArray m_serverCertificate;
    TlsTrust::Check m_trust;
    bool m_fetchingCertificate = false;
};
