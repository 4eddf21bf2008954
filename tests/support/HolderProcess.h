#pragma once

// Another program that holds a terminal open, in one of the ways a program
// can (tests/helpers/tx8_holder.cpp names them: plain, own-table,
// leader-gone, threads, leader, high-fd, among-many). Killed when it goes.

#include <QProcess>
#include <QString>

class HolderProcess
{
public:
    HolderProcess() = default;
    ~HolderProcess();
    HolderProcess(const HolderProcess &) = delete;
    HolderProcess &operator=(const HolderProcess &) = delete;

    // Starts it on path and waits until it holds the terminal (for
    // leader-gone: until its first thread has ended, too). False with the
    // reason in error() when it did not get there.
    bool start(const QString &path, const QString &mode = QStringLiteral("plain"));
    void stop();
    qint64 pid() const { return m_process.processId(); }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
};
