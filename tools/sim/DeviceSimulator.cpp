#include "DeviceSimulator.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "PortLock.h"
#include "TraceMask.h"

namespace {

const qint64 NsPerMs = 1000000;
const qint64 FrameGapResetNs = 100 * NsPerMs; // a request never pauses this long

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Speed
{
    speed_t code;
    qint32 baud;
};

const Speed Speeds[] = {
    {B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
    {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    {B460800, 460800}, {B921600, 921600},
};

qint32 baudOf(speed_t code)
{
    for (const Speed &s : Speeds)
        if (s.code == code)
            return s.baud;
    return 0;
}

speed_t codeOf(qint32 baud)
{
    for (const Speed &s : Speeds)
        if (s.baud == baud)
            return s.code;
    return B38400;
}

// Time of one character of 10 bits (start, 8 data, stop) at the given rate.
qint64 charNs(qint32 baud)
{
    return 10LL * 1000000000LL / qMax<qint32>(baud, 1);
}

} // namespace

DeviceSimulator::DeviceSimulator(const Options &options)
    : m_options(options)
    , m_model(options.channels, options.baud)
{
}

DeviceSimulator::~DeviceSimulator()
{
    stop();
}

bool DeviceSimulator::start(QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (isRunning())
        return true;
    m_stop = false;
    // Before the terminal exists: a killed simulator's terminal number may be
    // given to ours, and its link would then look live.
    std::unique_ptr<VirtualPortLink> link;
    if (!m_options.linkName.isEmpty()) {
        link = std::make_unique<VirtualPortLink>(m_options.linkName);
        if (!link->claim(error)) {
            stop();
            return false;
        }
    }

    char name[128];
    if (!openUnlockedTerminal(name, sizeof name))
        return fail(QStringLiteral("cannot create a pseudo-terminal without a lock of a live process"));
    m_devicePath = QString::fromLocal8Bit(name);
#ifndef Q_OS_LINUX
    // Elsewhere the port side's settings are seen only through the port side,
    // and holding it keeps the terminal alive between the program's opens.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail(QStringLiteral("cannot open %1").arg(m_devicePath));
#endif
    termios tio;
    tcgetattr(settingsFd(), &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, codeOf(m_options.baud));
    cfsetospeed(&tio, codeOf(m_options.baud));
    tcsetattr(settingsFd(), TCSANOW, &tio);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);

    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("cannot create a pipe"));
    if (link) {
        if (!link->publish(m_devicePath, error)) {
            stop();
            return false;
        }
        m_link = std::move(link);
    }
    m_thread = std::thread(&DeviceSimulator::run, this);
    return true;
}

void DeviceSimulator::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    m_link.reset(); // removes it while it is still ours
    for (int *fd : {&m_master, &m_slave, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_out.clear();
}

// A killed program leaves the lock file of the terminal it used; when the
// number it had is handed to us, a lock of a process that is gone is cleared
// by the next program that opens the port, but a lock of a live process (a
// program that holds a terminal of that number in another namespace, or a
// lock nobody can read) would keep every program out. Such a number is passed
// over: it is kept open until a free one is found, so that the next one
// differs.
bool DeviceSimulator::openUnlockedTerminal(char *name, size_t size)
{
    const int MostTries = 64;
    std::vector<int> passedOver;
    for (int i = 0; i < MostTries && m_master < 0; ++i) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0)
            break;
        if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, size) != 0) {
            ::close(master);
            break;
        }
        if (PortLock::isHeld(QString::fromLocal8Bit(name)))
            passedOver.push_back(master);
        else
            m_master = master;
    }
    for (int fd : passedOver)
        ::close(fd);
    return m_master >= 0;
}

void DeviceSimulator::edit(const std::function<void(DeviceModel &)> &change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_model);
}

DeviceModel DeviceSimulator::model() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model;
}

QList<QByteArray> DeviceSimulator::receivedFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QList<qint32> DeviceSimulator::receivedLineBauds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivedBauds;
}

void DeviceSimulator::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_receivedBauds.clear();
}

void DeviceSimulator::setChatter(int bytesPerSecond)
{
    m_chatterRate = qMax(0, bytesPerSecond); // the device thread sees it within 100 ms
}

int DeviceSimulator::settingsFd() const
{
#ifdef Q_OS_LINUX
    // Linux answers the settings calls on a master with its port side's.
    return m_master;
#else
    return m_slave;
#endif
}

qint32 DeviceSimulator::lineBaud() const
{
    qint32 baud = 0;
    lineMatches(&baud);
    return baud;
}

QString DeviceSimulator::lineFormat() const
{
    termios tio;
    if (settingsFd() < 0 || tcgetattr(settingsFd(), &tio) != 0)
        return QString();
    int bits = 8;
    switch (tio.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: break;
    }
    char parity = 'N';
    if (tio.c_cflag & PARENB) {
#ifdef CMSPAR
        if (tio.c_cflag & CMSPAR)
            parity = (tio.c_cflag & PARODD) ? 'M' : 'S';
        else
#endif
            parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
    }
    return QStringLiteral("%1%2%3").arg(bits).arg(QLatin1Char(parity)).arg((tio.c_cflag & CSTOPB) ? 2 : 1);
}

bool DeviceSimulator::lineMatches(qint32 *lineBaud) const
{
    termios tio;
    if (settingsFd() < 0 || tcgetattr(settingsFd(), &tio) != 0)
        return false;
    const qint32 baud = baudOf(cfgetospeed(&tio));
    if (lineBaud)
        *lineBaud = baud;
    qint32 own;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        own = m_model.baud();
    }
    return baud == own && (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & PARENB);
}

void DeviceSimulator::handleFrame(const QByteArray &frame, qint64 arrivalNs)
{
    qint32 lineRate = 0;
    const bool matches = lineMatches(&lineRate);
    std::optional<SimReply> reply;
    qint32 baud;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(frame);
        m_receivedBauds.append(lineRate);
        baud = m_model.baud();
        if (matches)
            reply = m_model.respond(frame);
    }
    if (m_options.verbose) {
        QTextStream out(stdout);
        const quint8 command = quint8(frame[2]);
        // The same masking as the programs' --trace: the password stays out
        // of every log.
        const bool recordExchange = command == tvx::CmdWriteParams || command == tvx::CmdReadParams;
        out << "<- " << TraceMask::describe(frame, recordExchange)
            << (matches ? "" : "  (line settings differ: ignored)") << Qt::endl;
        if (reply)
            out << "-> " << TraceMask::describe(reply->bytes, recordExchange) << Qt::endl;
    }
    if (!reply)
        return;

    // The request took its own wire time to arrive; the reply follows it at
    // once, one character time per byte.
    const qint64 ch = charNs(baud);
    qint64 due = arrivalNs + ch * frame.size();
    if (!m_out.isEmpty())
        due = qMax(due, m_out.back().dueNs);
    const int first = int(m_out.size());
    // What the last reply held back goes first, now that a request is in.
    QByteArray bytes = reply->bytes;
    QByteArray held;
    if (reply->holdFrom >= 0 && reply->holdFrom < bytes.size()) {
        held = bytes.mid(reply->holdFrom);
        bytes.truncate(reply->holdFrom);
    }
    const int heldBefore = int(m_held.size());
    bytes.prepend(m_held);
    m_held = held;
    const int pauseBefore = reply->pauseBefore >= 0 ? reply->pauseBefore + heldBefore : -1;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i == pauseBefore || (reply->pauseEachByte && pauseBefore >= 0 && i > pauseBefore))
            due += reply->pauseMs * NsPerMs;
        due += ch;
        m_out.append({due, bytes[i]});
    }
    // Where a character is short beside the interval time-out (4800 baud and
    // up), bytes that follow each other without a pause arrive together at the
    // time the last of them is complete, as from a UART's FIFO or a USB
    // adapter's packet: the total time is the same, and a busy machine cannot
    // open a false gap between them. Slower lines deliver byte by byte.
    const qint64 intervalNs = tvx::ReadTimeoutsAt(baud).interval * NsPerMs;
    if (2 * ch < intervalNs && int(m_out.size()) > first) {
        qint64 groupEnd = m_out.back().dueNs;
        qint64 next = groupEnd;
        for (int i = int(m_out.size()) - 2; i >= first; --i) {
            const qint64 own = m_out[i].dueNs;
            if (next - own > ch)
                groupEnd = own; // a pause: an earlier group ends here
            m_out[i].dueNs = groupEnd;
            next = own;
        }
    }
}

void DeviceSimulator::run()
{
    RequestParser parser;
    qint64 lastRxNs = 0;
    char buffer[512];
    for (;;) {
        qint64 now = nowNs();
        // Put every byte whose time has come on the line.
        QByteArray dueBytes;
        while (!m_out.isEmpty() && m_out.front().dueNs <= now)
            dueBytes += m_out.takeFirst().byte;
        if (!dueBytes.isEmpty())
            (void)!::write(m_master, dueBytes.constData(), size_t(dueBytes.size()));
        const int chatterRate = m_chatterRate;
        if (chatterRate > 0 && m_out.isEmpty()) {
            // Whatever time has passed since the last chatter, capped so that
            // a stalled thread does not burst.
            m_chatterSentNs = qMax(m_chatterSentNs, now - 100 * NsPerMs);
            const qint64 count = (now - m_chatterSentNs) * chatterRate / 1000000000LL;
            if (count > 0) {
                const QByteArray noise(int(count), char(0x55));
                const ssize_t taken = ::write(m_master, noise.constData(), size_t(noise.size()));
                if (taken > 0)
                    m_chatterDelivered += taken;
                m_chatterSentNs += count * 1000000000LL / chatterRate;
            }
        }

        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        timespec timeout{0, 100 * NsPerMs};
        if (!m_out.isEmpty()) {
            const qint64 wait = qMax<qint64>(0, m_out.front().dueNs - now);
            timeout = {time_t(wait / 1000000000LL), long(wait % 1000000000LL)};
        } else if (chatterRate > 0) {
            timeout = {0, 5 * NsPerMs};
        }
        if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                now = nowNs();
                if (now - lastRxNs > FrameGapResetNs)
                    parser.reset();
                lastRxNs = now;
                m_bytesReceived += n;
                parser.feed(QByteArray(buffer, int(n)));
                QByteArray frame;
                while (parser.next(frame))
                    handleFrame(frame, now);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody holds the terminal; wait a little rather than spin.
            timespec pause{0, 5 * NsPerMs};
            nanosleep(&pause, nullptr);
        }
    }
}
