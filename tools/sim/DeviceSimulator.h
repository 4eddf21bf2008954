#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "DeviceModel.h"
#include "VirtualPortLink.h"

// A simulated device behind a pseudo-terminal. It answers only while the line
// settings that the program set on the port match its own rate (8 data bits,
// no parity), and it paces its reply bytes as a real line at that rate would.
// It runs on a thread of its own; every public call is thread-safe.
class DeviceSimulator
{
public:
    struct Options
    {
        int channels = 16;
        qint32 baud = 38400;
        QString linkName;     // ttyV0..ttyV3 to publish a virtual port, or empty
        bool verbose = false; // every frame in and out in hex on standard output
    };

    explicit DeviceSimulator(const Options &options);
    ~DeviceSimulator();
    DeviceSimulator(const DeviceSimulator &) = delete;
    DeviceSimulator &operator=(const DeviceSimulator &) = delete;

    bool start(QString *error = nullptr);
    // Ends the device: the pseudo-terminal closes, as a pulled cable would.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    QString devicePath() const { return m_devicePath; } // the terminal the program opens
    QString linkPath() const { return m_link ? m_link->path() : QString(); } // the virtual port link, if any

    // Reads or changes the device under its lock.
    void edit(const std::function<void(DeviceModel &)> &change);
    DeviceModel model() const;

    // The well-formed request frames that arrived, in order, answered or not.
    QList<QByteArray> receivedFrames() const;
    // The rate the line was set to when each of those frames came in.
    QList<qint32> receivedLineBauds() const;
    void clearReceived();
    // Every byte that came in off the line, frames or not.
    qint64 bytesReceived() const { return m_bytesReceived; }

    // Bytes nobody asked for, sent at this many per second while no reply is
    // on its way (0: none), as from line noise or a talkative device on the
    // wrong port. Bytes the line cannot take are lost, as on a real line.
    void setChatter(int bytesPerSecond);
    // How many chatter bytes the line has taken so far.
    qint64 chatterDelivered() const { return m_chatterDelivered; }
    // The rate the program last set on the line (0 if unknown), and its
    // character format such as "8N1".
    qint32 lineBaud() const;
    QString lineFormat() const;

private:
    void run();
    void handleFrame(const QByteArray &frame, qint64 arrivalNs);
    bool lineMatches(qint32 *lineBaud = nullptr) const;
    int settingsFd() const; // where the port side's line settings are read
    bool openUnlockedTerminal(char *name, size_t size);

    Options m_options;
    mutable std::mutex m_mutex;
    DeviceModel m_model;
    QList<QByteArray> m_received;
    QList<qint32> m_receivedBauds;

    int m_master = -1;
    // The port side is the program's alone: on Linux the simulator holds only
    // the master, so that no other process is seen holding the port (the
    // device link refuses terminals that someone else holds open). Elsewhere
    // it keeps the port side open as well, to read its settings.
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QString m_devicePath;
    std::unique_ptr<VirtualPortLink> m_link; // while the virtual port is published

    struct OutByte
    {
        qint64 dueNs;
        char byte;
    };
    QList<OutByte> m_out; // reply bytes waiting for their time on the line
    QByteArray m_held;    // the rest of a reply that waits for the next request
    std::atomic<int> m_chatterRate{0};
    qint64 m_chatterSentNs = 0; // time up to which chatter has been sent
    std::atomic<qint64> m_chatterDelivered{0};
    std::atomic<qint64> m_bytesReceived{0};
};
