#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdio>

#include "DeviceLink.h"

// What a command found, as one document: printed as JSON (--json) or as
// "name: value" lines for people and for grep. Errors go to standard error
// as well, so that a script reading only the exit code still leaves a trace.
class Report
{
public:
    Report(const QString &command, bool json, bool showPassword);

    // fixedRate: a raw TCP port, whose rate only sets the time-outs; the
    // document says so beside the rate.
    void setConnection(const QString &port, qint32 baud, int channels, bool fixedRate = false);
    void setParams(const TTVXParam &param);
    void setStates(const ChannelMap &channels);
    void addSwitch(int channel, bool on, bool confirmed);
    // cycle: how long the channel was to stay off, and the signal that
    // ended the cycle ("SIGTERM"), if one did.
    void setOffMs(int ms);
    void setInterrupted(const QString &signal);

    // Prints the document with the exit code and an error message (if any)
    // and returns the code.
    int finish(int exitCode, const QString &error = QString());

    // One line of a stream (watch): the object in JSON, or the text. False
    // once standard output fails (StandardOutput), when the stream should end.
    bool streamLine(const QJsonObject &object, const QString &text);

    static QString modelName(int channels);
    // The help as a JSON document ({"command", "help", "exit": 0}); returns 0.
    static int printHelp(const QString &command, const QString &text);
    static void printError(const QString &message);

private:
    QString passwordText(const TTVXParam &param) const;
    QString text() const;

    QJsonObject m_doc;
    bool m_json;
    bool m_showPassword;
};
